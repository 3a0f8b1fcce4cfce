// The restore window and its column browser under the display, over a fake presenter that
// holds a small cloud tree in memory.
#include "ui/frames/restore/restore_frame.h"

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/menu.h>
#include <wx/stattext.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cache_presenter.h"
#include "notification_center.h"
#include "service/locale_service_impl.h"
#include "string_utils.h"
#include "testing/gui/find.h"
#include "testing/gui/host_frame.h"
#include "testing/gui/input.h"
#include "testing/gui/pump.h"
#include "tree_presenter.h"
#include "ui/advanced_button.h"
#include "ui/frames/restore/columns_view.h"
#include "ui/frames/restore/drawable.h"

namespace {

using namespace std::chrono_literals;
using testing_support::pump_until;

// "Ålice Ödberg"
constexpr char kUser[] =
    "\xc3\x85lice \xc3\x96"
    "dberg";

using frames_testing::tree_presenter;

// Takes the place of the window that holds the columns. It only appends what it is told, so a test
// can check that a folder click was reported once, with the right column, and that a file click
// was not reported.
class recording_manager : public FolderViewManager {
 public:
  void OnFolderSelected(long long id, unsigned column) override { opened.emplace_back(id, column); }
  std::vector<std::pair<long long, unsigned>> opened;
};

// Rows are read in shown order, so comparing the result checks the sorting as well as the content.
// The list is built afresh on each call, which lets pump_until poll it while a listing is still
// arriving.
std::vector<std::string> names(const ColumnsView& column) {
  std::vector<std::string> out;
  for (FolderViewRow* row : column.GetShownRows()) out.push_back(row->GetName().utf8_string());
  return out;
}

// Gives null when no shown row has that name. Some tests poll for that to end, so code that
// dereferences the result directly has to wait for the listing first.
FolderViewRow* row_named(const ColumnsView& column, const std::string& name) {
  for (FolderViewRow* row : column.GetShownRows()) {
    if (row->GetName().utf8_string() == name) return row;
  }
  return nullptr;
}

// Ticks or clears a row's box the way the toolkit reports a user's click.
void toggle(FolderViewRow& row, bool value) {
  // SetValue changes the box without sending wxEVT_CHECKBOX, so the event has to be built by hand,
  // with the new value also in its int.
  row.GetCheckBox()->SetValue(value);
  wxCommandEvent event(wxEVT_CHECKBOX, row.GetCheckBox()->GetId());
  event.SetEventObject(row.GetCheckBox());
  event.SetInt(value ? 1 : 0);
  // ProcessEvent runs the handlers before it returns, so a test can read the recorded marks
  // straight after toggle without pumping.
  row.GetCheckBox()->GetEventHandler()->ProcessEvent(event);
}

// Tests one column alone in a host window. Most tests use the small tree built here; those that
// depend on listing order or on marks deeper down pass a cache_presenter to column() instead.
class ColumnsViewTest : public ::testing::Test {
 protected:
  ColumnsViewTest() {
    locale_.SetLocale("en", false);
    // Parent -1 is the top level, the same id that SetFolderID(-1) opens as the device list. The
    // last argument is the device type that picks the icon.
    laptop_ = tree_.folder("alice/1_Laptop", -1, 2);
    docs_ = tree_.folder("alice/1_Laptop/Docs", laptop_);
    tree_.folder("alice/1_Laptop/Docs/B", docs_);
    tree_.folder("alice/1_Laptop/Docs/A", docs_);
    // The file gets the id of folder B: ids of two tables.
    tree_.file("elsewhere/1", 999);
    // Files and folders are numbered apart. B is the third folder and these two fillers are the
    // first two files, so empty.txt becomes file 3 beside folder 3. Adding a folder before B or a
    // file before empty.txt would undo the clash that the click test needs.
    tree_.file("elsewhere/2", 999);
    empty_file_ = tree_.file("alice/1_Laptop/Docs/empty.txt", docs_, 0);
    tree_.folder("alice/Phone", -1, 4);
    // Types 7 and 42 have no icon of their own: 7 lies between types that do, 42 far above them.
    tree_.folder("alice/7_Odd", -1, 7);
    tree_.folder("alice/9_Unknown", -1, 42);
    // 1610612736 bytes is 1.5 * 1024 * 1024 * 1024, hence the "1.50 GB" expected in the device
    // list.
    tree_.file("loose.bin", -1, 1610612736);
  }

  ColumnsView* column(int index, wxSize size = wxSize(350, 400)) {
    return column(tree_, index, size);
  }
  ColumnsView* column(restore::Presenter& presenter, int index, wxSize size = wxSize(350, 400)) {
    // The host's panel becomes the parent and so owns the view; tests must not delete it. The
    // index is what the view later hands to the manager as its column.
    auto* view = new ColumnsView(&host_.panel(), presenter, index, &manager_, wxDefaultPosition);
    view->SetSize(size);
    return view;
  }

  LocaleServiceImpl locale_;
  tree_presenter tree_;
  recording_manager manager_;
  // Members are destroyed in reverse order, so the host window goes before the tree and the
  // manager that its columns refer to. Keep it declared after them.
  testing_support::host_frame host_{wxSize(400, 450)};
  long long laptop_;
  long long docs_;
  long long empty_file_;
};

// The listing the cache gives, sub-folders first, each in byte order, is the one shown.
TEST_F(ColumnsViewTest, FolderListsItsFoldersFirstWithTheirCounts) {
  frames_testing::cache_presenter cache;
  // Entries are added in an order unlike the expected one, files before folders and "a" before
  // "B", so the test cannot pass by echoing insertion order.
  cache.file("alice/1_Laptop/Docs/empty.txt", 0);
  cache.file("alice/1_Laptop/Docs/Z.txt", 2048);
  const long long docs = cache.folder("alice/1_Laptop/Docs");
  cache.folder("alice/1_Laptop/Docs/a");
  cache.folder("alice/1_Laptop/Docs/B");
  ColumnsView* view = column(cache, 1);
  ASSERT_TRUE(host_.show());
  view->SetFolderID(docs);
  ASSERT_TRUE(pump_until([&] { return names(*view).size() == 4; }));

  // Byte order puts capitals first: "B" is 0x42 and "a" is 0x61. The same holds for "Z.txt" before
  // "empty.txt".
  EXPECT_EQ(names(*view), (std::vector<std::string>{"B", "a", "Z.txt", "empty.txt"}));
  EXPECT_EQ(view->GetCountText(), "2 files, 2 folders");
  FolderViewRow* file = row_named(*view, "empty.txt");
  ASSERT_NE(file, nullptr);
  // An empty file still shows a size, while a folder's size text is blank. 2048 bytes divided by
  // 1024 gives the "2.00 KB" below.
  EXPECT_EQ(file->GetSizeText(), "0.00 KB");
  EXPECT_EQ(row_named(*view, "Z.txt")->GetSizeText(), "2.00 KB");
  EXPECT_EQ(file->GetIcon(), ASSET_FILE);
  EXPECT_EQ(row_named(*view, "a")->GetSizeText(), "");
  EXPECT_EQ(row_named(*view, "a")->GetIcon(), ASSET_FOLDER_CLOSED);
  EXPECT_EQ(file->GetSize().GetHeight(), 30);

  view->SetFolderID(cache.folder("alice/1_Laptop/Docs/a"));
  ASSERT_TRUE(pump_until([&] { return names(*view).empty(); }));
  EXPECT_TRUE(names(*view).empty());
  // With nothing to count the text is blank, not a pair of zeros.
  EXPECT_EQ(view->GetCountText(), "");
}

TEST_F(ColumnsViewTest, DeviceListDropsThePrefixAndShowsEachDevicesIcon) {
  ColumnsView* view = column(0);
  ASSERT_TRUE(host_.show());
  view->SetFolderID(-1);
  ASSERT_TRUE(pump_until([&] { return names(*view).size() == 5; }));

  // Devices are ordered by their stored names, not the shown ones: 1_Laptop, 7_Odd, 9_Unknown,
  // Phone. That is why Phone comes after Unknown once the prefixes are dropped. The loose file
  // follows all the folders.
  EXPECT_EQ(names(*view),
            (std::vector<std::string>{"Laptop", "Odd", "Unknown", "Phone", "loose.bin"}));
  EXPECT_EQ(view->GetCountText(), "1 files, 4 folders");
  EXPECT_EQ(row_named(*view, "Laptop")->GetIcon(), ASSET_DEVICE_MAC);
  EXPECT_EQ(row_named(*view, "Phone")->GetIcon(), ASSET_DEVICE_ANDROID);
  // Types without an icon of their own get the folder, never a recycled row's icon.
  EXPECT_EQ(row_named(*view, "Odd")->GetIcon(), ASSET_FOLDER_CLOSED);
  EXPECT_EQ(row_named(*view, "Unknown")->GetIcon(), ASSET_FOLDER_CLOSED);
  EXPECT_EQ(row_named(*view, "loose.bin")->GetSizeText(), "1.50 GB");
  // Rows in the device column are 64 px high, against 30 px for the rows of a folder in column 1.
  EXPECT_EQ(row_named(*view, "Laptop")->GetSize().GetHeight(), 64);
}

TEST_F(ColumnsViewTest, DeviceIconsForEveryType) {
  // Types 0, 6 and 8 share the web icon. 7 is a gap inside the range, and -7, -1 and 9 lie outside
  // it; these must all fall back to the folder, so a plain range check before a table lookup would
  // not be enough.
  const std::pair<int, AssetID> cases[] = {
      {-1, ASSET_FOLDER_CLOSED}, {0, ASSET_DEVICE_WEB},    {1, ASSET_DEVICE_WIN},
      {2, ASSET_DEVICE_MAC},     {3, ASSET_DEVICE_IOS},    {4, ASSET_DEVICE_ANDROID},
      {5, ASSET_DEVICE_WINMOB},  {6, ASSET_DEVICE_WEB},    {7, ASSET_FOLDER_CLOSED},
      {8, ASSET_DEVICE_WEB},     {9, ASSET_FOLDER_CLOSED}, {-7, ASSET_FOLDER_CLOSED},
  };
  for (const auto& [type, icon] : cases) EXPECT_EQ(FolderViewRow::FolderIcon(type), icon) << type;
}

// C holds one marked file of two, deeper down: the cache lists it as marked, and it shows ticked.
TEST_F(ColumnsViewTest, MarksGoToThePresenterAndPartlyMarkedFoldersShowTicked) {
  frames_testing::cache_presenter cache;
  const long long empty_file = cache.file("alice/1_Laptop/Docs/empty.txt", 0);
  cache.file("alice/1_Laptop/Docs/A/plain.txt");
  cache.mark(cache.file("alice/1_Laptop/Docs/C/deeper/marked.txt"));
  // This unmarked file is what makes C only partly marked; without it the test could not tell
  // "some" from "all".
  cache.file("alice/1_Laptop/Docs/C/unmarked.txt");
  ColumnsView* view = column(cache, 1);
  ASSERT_TRUE(host_.show());
  view->SetFolderID(cache.folder("alice/1_Laptop/Docs"));
  ASSERT_TRUE(pump_until([&] { return names(*view).size() == 3; }));
  EXPECT_TRUE(row_named(*view, "C")->GetCheckBox()->GetValue()) << "one of its two files is marked";
  EXPECT_FALSE(row_named(*view, "A")->GetCheckBox()->GetValue());
  EXPECT_FALSE(row_named(*view, "empty.txt")->GetCheckBox()->GetValue());

  // C starts ticked, so it is cleared first and then ticked again; each step is a real change.
  toggle(*row_named(*view, "C"), false);
  toggle(*row_named(*view, "C"), true);
  toggle(*row_named(*view, "empty.txt"), true);

  // A folder's mark is recorded by path and a file's by id. The comparison is exact, so each
  // toggle must reach the presenter once, and the mark set up through cache.mark must not appear.
  EXPECT_EQ(cache.marks, (std::vector<std::string>{"folder alice/1_Laptop/Docs/C off",
                                                   "folder alice/1_Laptop/Docs/C on",
                                                   "file " + std::to_string(empty_file) + " on"}));
}

TEST_F(ColumnsViewTest, ClickOnAFileHighlightsItAndOnAFolderOpensIt) {
  ColumnsView* view = column(1);
  ASSERT_TRUE(host_.show());
  view->SetFolderID(docs_);
  ASSERT_TRUE(pump_until([&] { return names(*view).size() == 3; }));

  testing_support::left_down(*row_named(*view, "empty.txt"));
  ASSERT_TRUE(pump_until([&] { return row_named(*view, "empty.txt")->IsSelected(); }));
  EXPECT_TRUE(row_named(*view, "empty.txt")->IsSelected());
  // A click on a file only highlights it; the manager must not be asked to open anything.
  EXPECT_TRUE(manager_.opened.empty());
  // A folder that shares the file's id is not highlighted with it.
  EXPECT_FALSE(row_named(*view, "A")->IsSelected());
  EXPECT_FALSE(row_named(*view, "B")->IsSelected());

  testing_support::left_down(*row_named(*view, "B"));
  ASSERT_TRUE(pump_until([&] { return !manager_.opened.empty(); }));
  ASSERT_EQ(manager_.opened.size(), 1u);
  EXPECT_EQ(manager_.opened[0].first, tree_.find(3, true).id);
  EXPECT_EQ(manager_.opened[0].second, 1u);
  // The highlight moves to the opened folder. B and empty.txt have the same id, so the view has to
  // compare the kind as well as the id to light only one of them.
  EXPECT_TRUE(row_named(*view, "B")->IsSelected());
  EXPECT_FALSE(row_named(*view, "empty.txt")->IsSelected());
}

TEST_F(ColumnsViewTest, EventQueuedBeforeAReloadActsOnTheRowsOwnCopy) {
  ColumnsView* view = column(1);
  ASSERT_TRUE(host_.show());
  view->SetFolderID(docs_);
  ASSERT_TRUE(pump_until([&] { return names(*view).size() == 3; }));
  FolderViewRow* row = row_named(*view, "empty.txt");
  // toggle() would handle the event at once, so here it is queued instead. AddPendingEvent stores
  // a copy, and that copy is handled only when the test pumps.
  wxCommandEvent event(wxEVT_CHECKBOX, row->GetCheckBox()->GetId());
  event.SetEventObject(row->GetCheckBox());
  event.SetInt(1);
  row->GetCheckBox()->GetEventHandler()->AddPendingEvent(event);

  // The listing the row was bound to is gone before the event is handled.
  view->SetFolderID(tree_.folder("alice/1_Laptop/Docs/empty", docs_));
  testing_support::pump_pending();

  // The mark must name the file the row showed when the event was queued, though the new listing
  // is empty. wx discards the pending events of a destroyed handler, so the check box also has to
  // outlive the reload.
  EXPECT_EQ(tree_.marks, (std::vector<std::string>{"file " + std::to_string(empty_file_) + " on"}));
}

// 12 levels below the device, each named long enough that 900 px cannot show them all.
class RestoreFrameTest : public ::testing::Test {
 protected:
  RestoreFrameTest() {
    locale_.SetLocale("en", false);
    tree_.username = kUser;
    long long parent = tree_.folder("alice/1_Laptop", -1, 2);
    // levels_[0] is the device and levels_[i] is folder-level-i, 13 entries in all. Tests use
    // these positions as level numbers.
    levels_.push_back(parent);
    std::string path = "alice/1_Laptop";
    for (int i = 1; i <= 12; ++i) {
      path += "/folder-level-" + std::to_string(i);
      parent = tree_.folder(path, parent);
      levels_.push_back(parent);
      // Each level lists the next folder and this file, so an opened column has two rows; the
      // twelfth level has the file alone.
      tree_.file(path + "/notes.txt", parent);
    }
    other_device_ = tree_.folder("alice/Desktop", -1, 1);
    tree_.folder("alice/Desktop/Pictures", other_device_);
  }
  ~RestoreFrameTest() override {
    // Destroy only schedules a top-level window for deletion. Pumping afterwards lets the deletion
    // happen while tree_, which the window refers to, still exists.
    if (frame_) frame_->Destroy();
    testing_support::pump_pending();
  }

  // The patience is how long the window shows only its loading state before the header with the
  // Refresh button appears. Five seconds keeps that out of the way; the test that wants it passes
  // 50 ms.
  RestoreFrame& open(std::chrono::milliseconds patience = 5s) {
    RestoreFrame::Options options;
    options.show_download_queue = [this] { ++download_queue_shown_; };
    options.loading_patience = patience;
    frame_ = new RestoreFrame(tree_, options);
    tree_.view = frame_;
    frame_->Show();
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions that
    // return void.
    EXPECT_TRUE(pump_until([this] { return frame_->IsShownOnScreen(); }));
    return *frame_;
  }
  RestoreFrame& browsing() {
    RestoreFrame& frame = open();
    // The window stays in its loading state after open() until it is told that the cache is ready,
    // so the test says so itself.
    frame.OnCacheReady();
    testing_support::pump_pending();
    return frame;
  }
  // Opens levels 0 .. `depth` - 1 (level 0 is the device).
  void open_levels(RestoreFrame& frame, int depth) {
    // Level k is chosen in column k, so the levels have to be opened from left to right. Opening 3
    // levels gives depth 3 and 4 columns: the device list and one for each level.
    for (int k = 0; k < depth; ++k) frame.OnFolderSelected(levels_[k], static_cast<unsigned>(k));
    testing_support::pump_pending();
  }
  std::vector<AdvancedButton*> shown_crumbs(RestoreFrame& frame) {
    std::vector<AdvancedButton*> shown;
    for (AdvancedButton* crumb : frame.GetCrumbs()) {
      if (crumb->IsShown()) shown.push_back(crumb);
    }
    return shown;
  }
  size_t shown_separators(RestoreFrame& frame) {
    return std::count_if(frame.GetSeparators().begin(), frame.GetSeparators().end(),
                         [](Drawable* d) { return d->IsShown(); });
  }
  // The index of the "..." crumb, or 0 when none.
  size_t collapsed(RestoreFrame& frame) {
    // Crumb 0 is the user, which leaves 0 free to mean none. Crumb i stands for level i - 1.
    // Hidden crumbs are skipped, whatever text they still hold.
    for (size_t i = 0; i < frame.GetCrumbs().size(); ++i) {
      if (frame.GetCrumbs()[i]->IsShown() && frame.GetCrumbs()[i]->GetText() == "...") return i;
    }
    return 0;
  }

  LocaleServiceImpl locale_;
  tree_presenter tree_;
  std::vector<long long> levels_;
  long long other_device_;
  // A plain pointer that the destructor uses, so a test must not close this window itself or call
  // open() twice.
  RestoreFrame* frame_ = nullptr;
  int download_queue_shown_ = 0;
};

TEST_F(RestoreFrameTest, OpensLoadingAndRefreshesAReadyCacheThenBrowsesTheDevices) {
  RestoreFrame& frame = open();
  EXPECT_EQ(frame.GetTitle(), "Restore");
  EXPECT_EQ(frame.GetSize(), wxSize(900, 700));
  // The tree is ready from the start here, so the window asks for one refresh by itself; with
  // ready set to false the count stays at 0.
  EXPECT_EQ(tree_.refreshes, 1);
  EXPECT_TRUE(frame.IsLoading());
  EXPECT_FALSE(frame.GetHeader()->IsShown());

  frame.OnCacheReady();
  EXPECT_FALSE(frame.IsLoading());
  EXPECT_TRUE(frame.GetHeader()->IsShown());
  EXPECT_EQ(frame.GetDepth(), 0);
  // There is always one column more than the depth here: at depth 0 the device list is the only
  // one.
  ASSERT_EQ(frame.GetColumns().size(), 1u);
  EXPECT_EQ(frame.GetColumns()[0]->GetFolderId(), -1);
  ASSERT_TRUE(pump_until([&] { return names(*frame.GetColumns()[0]).size() == 2; }));
  // The order follows the stored names, and 1_Laptop sorts before Desktop because digits come
  // before letters.
  EXPECT_EQ(names(*frame.GetColumns()[0]), (std::vector<std::string>{"Laptop", "Desktop"}));
}

TEST_F(RestoreFrameTest, CacheThatIsNotReadyWaitsThenOffersRefresh) {
  tree_.ready = false;
  RestoreFrame& frame = open(50ms);
  EXPECT_EQ(tree_.refreshes, 0);
  ASSERT_TRUE(pump_until([&] { return frame.GetHeader()->IsShown(); }));
  // The header appears while loading goes on, so that Refresh can be reached. Neither the wait nor
  // the click ends the loading; only OnCacheReady does.
  EXPECT_TRUE(frame.IsLoading());

  testing_support::click(*frame.GetRefreshButton());
  ASSERT_TRUE(pump_until([&] { return tree_.refreshes == 1; }));
  EXPECT_TRUE(frame.IsLoading());
  frame.OnCacheReady();
  EXPECT_FALSE(frame.IsLoading());
}

TEST_F(RestoreFrameTest, RestoreShowsTheDownloadQueueOnlyWhenSomethingWasQueued) {
  RestoreFrame& frame = browsing();
  // Nothing is marked yet: the restore still reaches the presenter, but the queue must stay
  // closed.
  testing_support::click(*frame.GetRestoreButton());
  ASSERT_TRUE(pump_until([&] { return tree_.restores == 1; }));
  EXPECT_EQ(download_queue_shown_, 0);

  // The last node is the Pictures folder, added at the end of the constructor. Marking it gives
  // the second restore something to queue.
  tree_.nodes.back().marked = true;
  testing_support::click(*frame.GetRestoreButton());
  ASSERT_TRUE(pump_until([&] { return tree_.restores == 2; }));
  EXPECT_EQ(download_queue_shown_, 1);
}

TEST_F(RestoreFrameTest, ChoosingAnotherDeviceKeepsTheDeeperColumnsHidden) {
  RestoreFrame& frame = browsing();
  open_levels(frame, 3);
  EXPECT_EQ(frame.GetDepth(), 3);
  ASSERT_EQ(frame.GetColumns().size(), 4u);

  // A choice in column 0 cuts the path back to that one device. Columns 0 and 1 stay in use, while
  // columns 2 and 3 remain in the list but hidden, which is why the size is still 4.
  frame.OnFolderSelected(other_device_, 0);
  testing_support::pump_pending();

  EXPECT_EQ(frame.GetDepth(), 1);
  EXPECT_EQ(frame.GetPath(), (std::vector<long long>{other_device_}));
  ASSERT_EQ(frame.GetColumns().size(), 4u);
  EXPECT_TRUE(frame.GetColumns()[1]->IsShown());
  EXPECT_FALSE(frame.GetColumns()[2]->IsShown());
  EXPECT_FALSE(frame.GetColumns()[3]->IsShown());
  EXPECT_EQ(names(*frame.GetColumns()[1]), (std::vector<std::string>{"Pictures"}));

  // Back to the devices: only the device list.
  frame.OnFolderSelected(-1, 0);
  EXPECT_EQ(frame.GetDepth(), 0);
  EXPECT_FALSE(frame.GetColumns()[1]->IsShown());
}

TEST_F(RestoreFrameTest, ClickingFoldersOpensColumnsToTheRight) {
  RestoreFrame& frame = browsing();
  // The reference is to the view itself, not to its place in the vector, so it stays valid when
  // more columns are added.
  ColumnsView& devices = *frame.GetColumns()[0];
  ASSERT_TRUE(pump_until([&] { return row_named(devices, "Laptop") != nullptr; }));
  // Unlike open_levels, this goes through the rows, so it also covers the way from a click through
  // the view to OnFolderSelected.
  testing_support::left_down(*row_named(devices, "Laptop"));
  ASSERT_TRUE(pump_until([&] { return frame.GetColumns().size() == 2; }));
  ColumnsView& laptop = *frame.GetColumns()[1];
  ASSERT_TRUE(pump_until([&] { return row_named(laptop, "folder-level-1") != nullptr; }));
  testing_support::left_down(*row_named(laptop, "folder-level-1"));
  ASSERT_TRUE(pump_until([&] { return frame.GetDepth() == 2; }));
  EXPECT_EQ(frame.GetPath(), (std::vector<long long>{levels_[0], levels_[1]}));
  ASSERT_TRUE(pump_until([&] { return names(*frame.GetColumns()[2]).size() == 2; }));
  EXPECT_EQ(names(*frame.GetColumns()[2]),
            (std::vector<std::string>{"folder-level-2", "notes.txt"}));
}

TEST_F(RestoreFrameTest, AtTheDeviceListTheBreadcrumbIsTheUserAlone) {
  RestoreFrame& frame = browsing();
  ASSERT_EQ(shown_crumbs(frame).size(), 1u);
  EXPECT_EQ(shown_crumbs(frame)[0]->GetText().utf8_string(), kUser);
  EXPECT_EQ(shown_separators(frame), 0u);

  testing_support::click(*shown_crumbs(frame)[0]);
  // The click should change nothing, so there is no condition to wait for; a fixed time gives a
  // wrong reaction the chance to show.
  testing_support::pump_for(50ms);
  EXPECT_EQ(frame.GetDepth(), 0);

  open_levels(frame, 2);
  // Two levels make three crumbs, the user being first, with a separator between each pair.
  EXPECT_EQ(shown_crumbs(frame).size(), 3u);
  EXPECT_EQ(shown_crumbs(frame)[1]->GetText(), "Laptop");
  EXPECT_EQ(shown_crumbs(frame)[2]->GetText(), "folder-level-1");
  EXPECT_EQ(shown_separators(frame), 2u);
  testing_support::click(*shown_crumbs(frame)[0]);
  ASSERT_TRUE(pump_until([&] { return frame.GetDepth() == 0; }));
  EXPECT_EQ(shown_crumbs(frame).size(), 1u);
}

TEST_F(RestoreFrameTest, DeepPathCollapsesIntoDotsWithAMenuOfTheRest) {
  RestoreFrame& frame = browsing();
  // The device and its 12 folders, so 14 crumbs with the user if all of them fitted.
  open_levels(frame, 13);

  const size_t dots = collapsed(frame);
  ASSERT_GT(dots, 1u) << "12 levels should not fit in 900 px";
  // The dots are the last crumb; nothing deeper is shown.
  EXPECT_EQ(shown_crumbs(frame).size(), dots + 1);
  EXPECT_EQ(shown_separators(frame), dots);
  int right = 0;
  for (AdvancedButton* crumb : shown_crumbs(frame))
    right = std::max(right, crumb->GetRect().GetRight());
  EXPECT_LT(right, 900);

  // The menu starts at the level the dots stand for and runs to the deepest, level 12. With dots
  // at crumb 5, level is 4 and the menu has 13 - 4 = 9 items.
  const size_t level = dots - 1;
  std::unique_ptr<RestoreFrame::CrumbMenu> menu = frame.BuildCrumbMenu(level);
  ASSERT_EQ(menu->items().size(), 13 - level);
  for (size_t i = 0; i < menu->items().size(); ++i) {
    EXPECT_EQ(menu->items()[i].second, level + i);
    const wxString label = menu->menu().GetLabel(menu->items()[i].first);
    EXPECT_EQ(label.utf8_string(),
              level + i == 0 ? "1_Laptop" : "folder-level-" + std::to_string(level + i));
  }

  // Wider, the crumb gets its name back.
  frame.SetSize(wxSize(1270, 700));
  ASSERT_TRUE(pump_until([&] { return collapsed(frame) > dots || collapsed(frame) == 0; }));
  // The same button as before now shows the name: with dots at 5, crumb 5 reads "folder-level-4".
  EXPECT_EQ(frame.GetCrumbs()[dots]->GetText().utf8_string(),
            "folder-level-" + std::to_string(level));
}

// At every width a crumb that shows its name ends at least 50 px before the window's edge, the
// "..." crumb is inside the window, and the levels collapse into exactly one "..." that stands
// where the next name would have crossed that line.
TEST_F(RestoreFrameTest, BreadcrumbFitsAtEveryWidthAndCollapsesOnlyWhereTheNextNameWouldNot) {
  RestoreFrame& frame = browsing();
  open_levels(frame, 13);
  // The window's size reads as set at once, but the breadcrumb follows the size event, and the
  // X server's answers to earlier resizes may still come in between: the layout is checked at
  // the width of the last size event, once the window's own width agrees with it.
  auto sized_to = std::make_shared<int>(frame.GetSize().GetWidth());
  frame.Bind(wxEVT_SIZE, [sized_to](wxSizeEvent& event) {
    *sized_to = event.GetSize().GetWidth();
    // Without Skip the event would stop here and the window's own size handling would not run.
    event.Skip();
  });
  // From the window's least width to nearly the screen's.
  for (int asked = 900; asked <= 1270; asked += 5) {
    SCOPED_TRACE(::testing::Message() << asked << " px asked");
    frame.SetSize(wxSize(asked, 700));
    ASSERT_TRUE(pump_until([&] { return *sized_to == asked; }));
    testing_support::pump_pending();
    ASSERT_TRUE(pump_until([&] { return *sized_to == frame.GetSize().GetWidth(); }));
    // The width measured is used from here on, not the one asked for, as a late answer may have
    // changed it.
    const int width = *sized_to;
    SCOPED_TRACE(::testing::Message() << width << " px");
    const int line = width - 50;

    const std::vector<AdvancedButton*> shown = shown_crumbs(frame);
    ASSERT_FALSE(shown.empty());
    const auto dots = std::count_if(shown.begin(), shown.end(), [](AdvancedButton* crumb) {
      return crumb->GetText() == "...";
    });
    if (dots == 0) {
      // 14 is the user and 13 levels.
      EXPECT_EQ(shown.size(), 14u) << "levels are missing without a \"...\"";
    } else {
      ASSERT_EQ(dots, 1) << "one \"...\" at most";
      EXPECT_EQ(shown.back()->GetText(), "...") << "the \"...\" is the last crumb";
    }
    EXPECT_EQ(shown_separators(frame), shown.size() - 1);
    for (AdvancedButton* crumb : shown) {
      // Going through screen coordinates gives a position in the window whatever the crumb's
      // parent is.
      const int end =
          frame.ScreenToClient(crumb->GetScreenPosition()).x + crumb->GetSize().GetWidth();
      if (crumb->GetText() == "...") {
        EXPECT_LE(end, frame.GetClientSize().GetWidth()) << "the \"...\" is cut off";
      } else {
        EXPECT_LT(end, line) << crumb->GetText() << " ends " << end;
      }
    }
    if (dots == 1) {
      // The name the "..." stands for, at the width this crumb would have with it.
      AdvancedButton& last = *shown.back();
      // The last crumb has index size - 1 and stands for the level one below that: with 6 crumbs
      // shown, crumb 5 and level 4.
      const size_t level = shown.size() - 2;
      const wxString name = level == 0 ? "Laptop" : "folder-level-" + std::to_string(level);
      auto extent = [&last](const wxString& text) {
        int w = 0;
        last.GetTextExtent(text, &w, nullptr, nullptr, nullptr, &last.GetTextFont());
        return w;
      };
      // Taking the dots' text width off the button leaves its padding, to which the name's width
      // is added. A 40 px button with 12 px dots and a 90 px name would be 118 px wide.
      const int named = last.GetSize().GetWidth() - extent("...") + extent(name);
      const int start = frame.ScreenToClient(last.GetScreenPosition()).x;
      // The counterpart of the strict check above: a name ending exactly on the line counts as not
      // fitting. In a 900 px window the line is 850, so 849 fits and 850 collapses.
      EXPECT_GE(start + named, line) << name << " would have fitted";
    }
  }
}

TEST_F(RestoreFrameTest, ADeviceNamedWithoutPrefixKeepsItsWholeName) {
  const long long plain = tree_.folder("alice/Workstation", -1, 1);
  tree_.folder("alice/Workstation/Docs", plain);
  RestoreFrame& frame = browsing();
  frame.OnFolderSelected(plain, 0);
  // The prefix may be dropped only where there is one; cutting two characters blindly would leave
  // "rkstation".
  EXPECT_EQ(frame.GetCrumbs()[1]->GetText(), "Workstation");
}

TEST_F(RestoreFrameTest, StoredMarksShowInEveryOpenColumn) {
  RestoreFrame& frame = browsing();
  open_levels(frame, 2);
  ColumnsView& column = *frame.GetColumns()[2];
  ASSERT_TRUE(pump_until([&] { return row_named(column, "notes.txt") != nullptr; }));
  testing_support::left_down(*row_named(column, "notes.txt"));
  ASSERT_TRUE(pump_until([&] { return row_named(column, "notes.txt")->IsSelected(); }));
  for (auto& node : tree_.nodes) {
    // Every level has a notes.txt, so the full path is needed to mark the right one. The mark is
    // set behind the view's back and shows only if the list is read again.
    if (node.path == "alice/1_Laptop/folder-level-1/notes.txt") node.marked = true;
  }

  frame.RefreshLists();
  testing_support::pump_pending();

  EXPECT_TRUE(row_named(column, "notes.txt")->GetCheckBox()->GetValue());
  // A refresh rereads the marks and drops the highlight, but keeps the open path.
  EXPECT_FALSE(row_named(column, "notes.txt")->IsSelected());
  EXPECT_EQ(frame.GetDepth(), 2);
}

TEST_F(RestoreFrameTest, LanguageSwitchRelabelsTheHeader) {
  RestoreFrame& frame = browsing();
  locale_.SetLocale("fi", true);
  // Nothing is pumped after SetLocale, so the labels must already have changed when it returns.
  EXPECT_EQ(frame.GetTitle(), "Palauta");
  EXPECT_EQ(frame.GetRefreshButton()->GetText(), "Lataa uudelleen");
  EXPECT_EQ(frame.GetRestoreButton()->GetText(), "Palauta");
  EXPECT_EQ(testing_support::find_child<wxStaticText>(*frame.GetHeader())->GetLabel(),
            "Valitse palautettavat kansiot ja tiedostot.");
  locale_.SetLocale("en", false);
}

}  // namespace
