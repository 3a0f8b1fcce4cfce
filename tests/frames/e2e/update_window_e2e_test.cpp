// End to end under the display: the update dialog over the real presenter, HTTPS client and
// extractor against the stand-in's packages; the installer only records what it is given.
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "cloud/session_api_impl.h"
#include "cloud/updater.h"
#include "core/session/app_session.h"
#include "curl_http.h"
#include "fs_impl.h"
#include "testing/gui/find.h"
#include "testing/gui/input.h"
#include "testing/gui/modal_driver.h"
#include "testing/gui/pump.h"
#include "testing/standin.h"
#include "testing/temp_dir.h"
#include "thread_pool_impl.h"
#include "ui/advanced_button.h"
#include "ui/dialog_frame.h"
#include "ui/frames/update/update_frame.h"
#include "ui/frames/update/update_presenter.h"
#include "ui/frames/update/zip_extractor_impl.h"

namespace {

using namespace std::chrono_literals;

// Records the folder it is asked to install from and what that folder held.
class recording_updater : public qor::updater {
 public:
  // The folder is listed during the call, so the checks do not depend on it still being there
  // afterwards. Paths are stored relative to the folder, because its own name differs from run to
  // run.
  bool update_with_zip(qor::fs&, const qor::path& unpacked, const qor::path&) override {
    folders.push_back(unpacked.str());
    for (const auto& item : std::filesystem::recursive_directory_iterator(unpacked.str())) {
      if (item.is_regular_file()) {
        names.insert(std::filesystem::relative(item.path(), unpacked.str()).string());
      }
    }
    return true;
  }
  bool update_with_exe(qor::fs&, const qor::path&) override { return false; }
  std::vector<std::string> folders;
  std::set<std::string> names;
};

// Each test announces a package through log_in_with_update, opens an UpdateFrame over presenter_
// and lets driver_ work the dialog while ShowModal blocks. What reached the installer is then read
// from updater_, and what is left on disk from work_root_.
class UpdateWindowEndToEnd : public ::testing::Test {
 protected:
  UpdateWindowEndToEnd() {
    UpdatePresenter::Options options;
    // Short, so that a failing download is retried several times within a test.
    options.retry_delay = 20ms;
    options.work_root = qor::path(work_root_);
    options.app_path = qor::path(dir_.file("app/tavrenholt"));
    presenter_ = std::make_unique<UpdatePresenter>(session_, http_, fs_, pool_, updater_,
                                                   extractor_, options);
  }
  ~UpdateWindowEndToEnd() override {
    // Downloads run in the background on members of this fixture, so they must have ended before
    // those members are destroyed. A download that hangs fails the test here.
    EXPECT_TRUE(presenter_->WaitForDownloads(20s));
    EXPECT_EQ(driver_.unexpected(), 0);
    EXPECT_EQ(driver_.timed_out(), 0);
  }

  // The login reply of an account announces the package; returns its index.
  int log_in_with_update(std::vector<std::pair<std::string, std::string>> fields) {
    rapidjson::Document reply;
    reply.Parse(standin_.control("update_package", fields).c_str());
    rapidjson::StringBuffer extra;
    rapidjson::Writer<rapidjson::StringBuffer> writer(extra);
    reply["login_fields"].Accept(writer);
    standin_.control("account",
                     {{"username", "anna"}, {"password", "pw"}, {"extra", extra.GetString()}});
    std::string base = standin_.base_url();
    base.pop_back();
    qor::session_api_impl api(session_, http_, base);
    api.login("anna", "pw", 7, false);
    // Shows that the announcement arrived: without it the session would still count its version as
    // current and there would be no update to offer.
    EXPECT_FALSE(session_.is_version_ok());
    return reply["index"].GetInt();
  }
  int requests(int index) {
    rapidjson::Document reply;
    reply.Parse(standin_.control("update_requests", {{"index", std::to_string(index)}}).c_str());
    return reply["requests"].GetInt();
  }
  bool work_root_empty() {
    // The folder may never have been created, which counts as empty too; is_empty alone would
    // throw on a missing path.
    return !std::filesystem::exists(work_root_) || std::filesystem::is_empty(work_root_);
  }
  static AdvancedButton& button(wxWindow& dialog, const char* label) {
    return *testing_support::find_child<AdvancedButton>(
        dialog, [label](AdvancedButton& b) { return b.GetText() == label; });
  }

  // Members are built in this order: http_ needs standin_ and fs_, and work_root_ needs dir_.
  // Destruction runs backwards, so presenter_ goes before the pool, the client and the session it
  // refers to.
  testing_support::standin_service standin_;
  testing_support::temp_dir dir_;
  Session session_;
  qor::fs_impl fs_;
  qor::curl_http http_{"tavrenholt-test", fs_, standin_.ca_file()};
  qor::thread_pool_impl pool_{2};
  recording_updater updater_;
  ZipExtractorImpl extractor_;
  const std::string work_root_ = dir_.file("work");
  std::unique_ptr<UpdatePresenter> presenter_;
  testing_support::modal_driver driver_{-1};
};

TEST_F(UpdateWindowEndToEnd, OfferedUpdateIsDownloadedWithProgressCheckedAndHandedOver) {
  log_in_with_update(
      {{"files", R"({"tavrenholt/tavrenholt": "#!/bin/sh\necho new\n"})"}, {"slow", "1"}});
  bool ended = false;
  std::set<std::string> labels;
  wxTimer watch;
  // The callback refers to the dialog it is passed to, which works because it runs only after
  // construction. It ends the dialog with 7, a value that cannot be confused with the 0 the other
  // tests get when no update is installed.
  UpdateFrame dialog(*presenter_, nullptr, [&] {
    ended = true;
    dialog.EndModal(7);
  });
  // Samples the dialog's second static text every 20 ms. The set keeps each distinct text once, so
  // passing progress can be checked after the dialog has ended.
  watch.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    labels.insert(
        testing_support::find_children<wxStaticText>(dialog)[1]->GetLabel().utf8_string());
  });
  // Registered before ShowModal, which does not return until the dialog ends; a click placed after
  // it would come too late.
  driver_.interact(
      [&](wxDialog& d) {
        testing_support::click(button(d, "Update"));
        watch.Start(20);
      },
      60s);

  EXPECT_EQ(dialog.ShowModal(), 7);
  watch.Stop();

  EXPECT_TRUE(ended);
  ASSERT_EQ(updater_.folders.size(), 1u);
  EXPECT_EQ(updater_.names, (std::set<std::string>{"tavrenholt/tavrenholt", "updater.sh"}));
  // "/update-" is 8 characters long, so the comparison covers the work root and this prefix and
  // leaves the rest of the folder's name open.
  EXPECT_EQ(updater_.folders[0].substr(0, work_root_.size() + 8), work_root_ + "/update-");
  // Progress was shown as received of total on the way.
  bool saw_progress = false;
  for (const std::string& label : labels) saw_progress |= label.find(" / ") != std::string::npos;
  EXPECT_TRUE(saw_progress);
}

TEST_F(UpdateWindowEndToEnd, WrongDigestShowsTheErrorAndLeavesNothingBehind) {
  // A SHA-512 digest has 128 hex digits, so this one has the right length and fails on its value,
  // not on its form.
  log_in_with_update({{"sha512", std::string(128, 'A')}});
  std::string shown;
  UpdateFrame dialog(*presenter_, nullptr, [] { ADD_FAILURE() << "installed"; });
  driver_.interact([&](wxDialog& d) { testing_support::click(button(d, "Update")); }, 60s);
  // Second in line: the first handler clicks Update in the dialog, this one answers the error box
  // that follows. `shown` joins title and text, "Error!" and "Error. Updater checksum doesnt
  // match."
  driver_.answer(DIALOG_OK, [&](wxDialog& box) {
    shown = box.GetTitle().utf8_string() + ": " +
            testing_support::find_child<wxStaticText>(box)->GetLabel().utf8_string();
  });

  EXPECT_EQ(dialog.ShowModal(), 0);

  EXPECT_EQ(shown, "Error!: Error. Updater checksum doesnt match.");
  EXPECT_TRUE(updater_.folders.empty());
  EXPECT_TRUE(work_root_empty());
}

TEST_F(UpdateWindowEndToEnd, ClosingTheDialogOfAFailingDownloadStopsTheRetries) {
  const int index = log_in_with_update({{"cut_first", "100000"}});
  wxTimer watch;
  UpdateFrame dialog(*presenter_, nullptr, [] { ADD_FAILURE() << "installed"; });
  watch.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    // Three requests mean at least two retries, so the dialog is closed while retrying is under
    // way and not before it began.
    if (requests(index) >= 3) {
      watch.Stop();
      dialog.Close();
    }
  });
  driver_.interact(
      [&](wxDialog& d) {
        testing_support::click(button(d, "Update"));
        // Asking the stand-in blocks this thread: leave the loop time for the posted retries.
        watch.Start(200);
      },
      60s);

  EXPECT_EQ(dialog.ShowModal(), 0);
  // The count is taken only after the background work has ended; a request still on its way could
  // otherwise raise it later and fail the comparison.
  ASSERT_TRUE(presenter_->WaitForDownloads(20s));
  const int after_close = requests(index);
  // 300 ms is fifteen times the retry delay of 20 ms, so a retry that survived the closing would
  // have time to show up.
  testing_support::pump_for(300ms);

  EXPECT_EQ(requests(index), after_close);
  EXPECT_TRUE(work_root_empty());
}

}  // namespace
