// The folder selection window with a fake presenter: the list's containment rules, the buttons,
// drops of folders and files, and a language switch that finds the window gone.
#include "ui/frames/folder_selection/folder_selection_frame.h"

#include <gtest/gtest.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>
#include <wx/weakref.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/config.h"
#include "path.h"
#include "service/locale_service_impl.h"
#include "testing/gui/find.h"
#include "testing/gui/input.h"
#include "testing/gui/modal_driver.h"
#include "testing/gui/pump.h"
#include "testing/temp_dir.h"
#include "ui/advanced_button.h"
#include "ui/dialog_frame.h"

namespace {

using folders = std::unordered_set<std::string>;
using testing_support::pump_pending;

// `stored` is what the window loads when it opens. `selected` and `queued` gain one entry per
// call, so a call with an empty set can be told from no call.
class fake_folder_presenter : public folder_selection::Presenter {
 public:
  void SelectFoldersForBackup(const folders& set) override { selected.push_back(set); }
  void QueueFilesForUpload(const std::vector<std::wstring>& files) override {
    queued.push_back(files);
  }
  folders GetSelectedFolders() override { return stored; }

  folders stored;
  std::vector<folders> selected;
  std::vector<std::vector<std::wstring>> queued;
};

// Joins the texts without separators, which is enough for searching a phrase within one of them.
std::string texts_of(wxDialog& dialog) {
  std::string texts;
  for (wxStaticText* text : testing_support::find_children<wxStaticText>(dialog)) {
    texts += text->GetLabel().utf8_string();
  }
  return texts;
}

class FolderSelectionFrameTest : public ::testing::Test {
 protected:
  ~FolderSelectionFrameTest() override {
    // The weak reference is null once the window has been freed, so it is not destroyed twice.
    // Pumping then completes the deferred deletion while presenter_, which the window refers to,
    // still exists.
    if (frame_) frame_->Destroy();
    pump_pending();
  }
  FolderSelectionFrame& open() {
    // The lambda replaces the system's folder chooser. It reads chosen_ at the time of the click,
    // so a test can change the answer while the window is open; an empty optional stands for a
    // cancelled choice.
    frame_ = new FolderSelectionFrame(nullptr, presenter_, [this]() -> std::optional<wxString> {
      ++choices_;
      return chosen_;
    });
    return *frame_;
  }
  std::vector<std::string> rows() const {
    std::vector<std::string> out;
    for (const wxString& row : frame_->GetFolders()) out.push_back(row.utf8_string());
    return out;
  }
  // Pumps after the click, so that events it posted are handled before the test looks at the
  // result.
  void click(AdvancedButton* button) {
    testing_support::click(*button);
    pump_pending();
  }
  // Calls the list's drop target directly, without a real drag. OnDropFiles runs only if OnDrop
  // accepts the position.
  bool drop(const std::vector<std::string>& paths) {
    wxArrayString names;
    for (const std::string& path : paths) names.Add(wxString::FromUTF8(path));
    auto* target = dynamic_cast<FolderDragNDropTarget*>(frame_->GetList()->GetDropTarget());
    EXPECT_NE(target, nullptr);
    return target->OnDrop(10, 10) && target->OnDropFiles(10, 10, names);
  }
  // A destroyed window counts as gone at once; the toolkit frees it later.
  bool closed() const { return !frame_ || frame_->IsBeingDeleted(); }

  // Declared before frame_ because the window keeps using the presenter and the chooser's state
  // through its callbacks.
  fake_folder_presenter presenter_;
  wxWeakRef<FolderSelectionFrame> frame_;
  std::optional<wxString> chosen_;
  int choices_ = 0;
};

TEST_F(FolderSelectionFrameTest, TheListKeepsNoFolderTwiceNorOneInsideAnother) {
  presenter_.stored = {"/a/b/c", "/a/b/d"};
  open();
  EXPECT_EQ(frame_->GetTitle(), "Automatic Backup Selection");
  EXPECT_EQ(frame_->GetSize(), wxSize(600, 400));
  // Only the number is checked: the folders come from an unordered set, so their order in the list
  // is not fixed.
  ASSERT_EQ(rows().size(), 2u);

  struct step {
    const char* add;
    std::vector<std::string> rows;
  };
  // The steps build on one another. "/a/b" replaces both stored folders inside it, and adding
  // "/a/b/c" again changes nothing. "/a/bc" merely shares the leading characters and stays,
  // "/x/a/b" contains the same text further in, and "/A/b" differs by case, so containment has to
  // compare whole path parts from the start.
  const std::vector<step> steps = {
      {"/a/b", {"/a/b"}},
      {"/a/b/c", {"/a/b"}},
      {"/a/b", {"/a/b"}},
      {"/a/bc", {"/a/b", "/a/bc"}},
      {"/x/a/b", {"/a/b", "/a/bc", "/x/a/b"}},
      {"/A/b", {"/a/b", "/a/bc", "/x/a/b", "/A/b"}},
      // The root holds everything.
      {"/", {"/"}},
      {"/home", {"/"}},
  };
  for (const step& s : steps) {
    SCOPED_TRACE(s.add);
    frame_->AddFolderToList(wxString::FromUTF8(s.add));
    EXPECT_EQ(rows(), s.rows);
  }
}

TEST_F(FolderSelectionFrameTest, AnInconsistentStoredSetShowsOnlyTheOuterFolder) {
  // The set has no fixed order, so "/a/b/c" may reach the list before or after "/a/b"; the result
  // must be the same. For the same reason the rows are sorted before they are compared.
  presenter_.stored = {"/a/b", "/a/b/c", "/m\xc3\xbcsik"};
  open();
  std::vector<std::string> shown = rows();
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, (std::vector<std::string>{"/a/b", "/m\xc3\xbcsik"}));
}

TEST_F(FolderSelectionFrameTest, AddAsksTheChooserAndCancellingAddsNothing) {
  open();
  click(frame_->GetAddButton());
  // The chooser was asked, but chosen_ is still empty, so the list must stay as it was.
  EXPECT_EQ(choices_, 1);
  EXPECT_TRUE(rows().empty());
  chosen_ = wxString::FromUTF8("/home/anna/Bilder \xc3\xa5r");
  click(frame_->GetAddButton());
  EXPECT_EQ(rows(), std::vector<std::string>{"/home/anna/Bilder \xc3\xa5r"});
}

TEST_F(FolderSelectionFrameTest, RemoveTakesEverySelectedRowAndNothingWithoutSelection) {
  presenter_.stored = {"/one"};
  open();
  for (const char* folder : {"/two", "/three", "/four"}) frame_->AddFolderToList(folder);
  click(frame_->GetRemoveButton());
  EXPECT_EQ(rows().size(), 4u);
  // Rows 1 and 3 are "/two" and "/four". They are chosen apart on purpose of the check: once row 1
  // is gone, "/four" sits at row 2, so removing by the old numbers in ascending order would miss
  // it.
  frame_->GetList()->SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  frame_->GetList()->SetItemState(3, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  click(frame_->GetRemoveButton());
  EXPECT_EQ(rows(), (std::vector<std::string>{"/one", "/three"}));
}

TEST_F(FolderSelectionFrameTest, OkHandsTheWholeListOverAndCloses) {
  presenter_.stored = {"/keep", "/drop"};
  open();
  // Looked up by text, since the two stored folders can appear in either order.
  const long drop_row = frame_->GetList()->FindItem(-1, "/drop");
  frame_->GetList()->SetItemState(drop_row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  click(frame_->GetRemoveButton());
  frame_->AddFolderToList(wxString::FromUTF8("/n\xc3\xa4w"));
  click(frame_->GetOkButton());
  ASSERT_EQ(presenter_.selected.size(), 1u);
  EXPECT_EQ(presenter_.selected[0], (folders{"/keep", "/n\xc3\xa4w"}));
  EXPECT_TRUE(closed());
}

TEST_F(FolderSelectionFrameTest, OkOnAnEmptyListPassesAnEmptySetAndCancelPassesNothing) {
  open();
  click(frame_->GetOkButton());
  ASSERT_EQ(presenter_.selected.size(), 1u);
  EXPECT_TRUE(presenter_.selected[0].empty());
  EXPECT_TRUE(closed());
  // Lets go of the closed window, so that closed() and the fixture's destructor deal with the next
  // one.
  frame_ = nullptr;

  presenter_.stored = {"/a"};
  open();
  frame_->AddFolderToList("/b");
  click(frame_->GetCancelButton());
  EXPECT_TRUE(closed());
  // Still the one call made by OK in the first half; cancelling added none.
  EXPECT_EQ(presenter_.selected.size(), 1u);
  frame_ = nullptr;
  // Opened again, it shows the stored choice.
  open();
  EXPECT_EQ(rows(), std::vector<std::string>{"/a"});
}

TEST_F(FolderSelectionFrameTest, DroppedFoldersJoinTheListAndDroppedFilesAreOfferedOnce) {
  testing_support::temp_dir dir;
  std::filesystem::create_directories(dir.file("Fotos"));
  std::filesystem::create_directories(dir.file("Musik"));
  for (const char* name : {"a.txt", "b.txt", "\xc3\xa5.txt"}) {
    testing_support::write_file(dir.file(name), "x");
  }
  open();
  // Two folders, three files and one path that does not exist. The question must speak of 3 files,
  // so the missing path is neither counted as a file nor added as a folder.
  const std::vector<std::string> dropped = {dir.file("Fotos"),   dir.file("a.txt"),
                                            dir.file("missing"), dir.file("Musik"),
                                            dir.file("b.txt"),   dir.file("\xc3\xa5.txt")};
  testing_support::modal_driver dialogs;
  std::string message;
  // The answer has to be in place before the drop, because the question is modal and blocks inside
  // OnDropFiles. Its text is copied while the dialog still exists.
  dialogs.answer(DIALOG_NO, [&message](wxDialog& dialog) { message = texts_of(dialog); });
  EXPECT_TRUE(drop(dropped));
  EXPECT_EQ(dialogs.shown(), 1);
  EXPECT_EQ(dialogs.titles()[0], config::APP_NAME);
  EXPECT_NE(message.find("You have dropped 3 file(s)"), std::string::npos) << message;
  EXPECT_TRUE(presenter_.queued.empty());
  EXPECT_EQ(rows(), (std::vector<std::string>{dir.file("Fotos"), dir.file("Musik")}));
  // A drop changes the list in the window only; the presenter hears of folders when OK is pressed.
  EXPECT_TRUE(presenter_.selected.empty());

  dialogs.answer(DIALOG_YES);
  EXPECT_TRUE(drop({dir.file("\xc3\xa5.txt"), dir.file("a.txt")}));
  ASSERT_EQ(presenter_.queued.size(), 1u);
  ASSERT_EQ(presenter_.queued[0].size(), 2u);
  // The queue holds wide strings; going through qor::path gives UTF-8 text that can be compared
  // with the dropped name. It also shows that the files keep the order of the drop.
  EXPECT_EQ(qor::path(presenter_.queued[0][0]).str(), dir.file("\xc3\xa5.txt"));

  // Folders alone ask nothing.
  EXPECT_TRUE(drop({dir.file("Fotos")}));
  // Two questions for three drops: the last one held a folder and no files.
  EXPECT_EQ(dialogs.shown(), 2);
  EXPECT_EQ(dialogs.unexpected(), 0);
}

TEST_F(FolderSelectionFrameTest, ALanguageSwitchRelabelsLaterAndNotAtAllOnceTheWindowIsGone) {
  open();
  LocaleServiceImpl locale;
  locale.SetLocale("sv", true);
  // The relabelling is posted.
  EXPECT_EQ(frame_->GetOkButton()->GetText(), "OK");
  // Nothing has been pumped since the switch, so the old label must still be there.
  EXPECT_EQ(frame_->GetRemoveButton()->GetText(), "Remove");
  ASSERT_TRUE(testing_support::pump_until(
      [&] { return frame_->GetRemoveButton()->GetText() == wxGetTranslation("Remove"); }));
  // Without a Swedish translation the wait above would end at once on the unchanged English text.
  EXPECT_NE(wxGetTranslation("Remove"), "Remove");
  EXPECT_EQ(frame_->GetTitle(), wxGetTranslation("Automatic Backup Selection"));

  locale.SetLocale("en", true);
  // Deleted outright, not through Destroy(), so the window is gone while the relabelling posted by
  // the switch may still be waiting. The pumping that follows gives it the chance to run and touch
  // the freed window.
  delete frame_.get();
  testing_support::pump_for(std::chrono::milliseconds(50));
  // And a window built now is in English.
  open();
  EXPECT_EQ(frame_->GetRemoveButton()->GetText(), "Remove");
}

}  // namespace
