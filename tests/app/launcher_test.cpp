// The program's life against the stand-in service: start-up, the automatic and the manual
// login, every session state, the windows and the exit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <wx/button.h>
#include <wx/eventfilter.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/app_events.h"
#include "app/task_bar_icon.h"
#include "app/tray_menu.h"
#include "cloud/session_state.h"
#include "frames/page_watch.h"
#include "frames/webapp_fakes.h"
#include "launcher_fixture.h"
#include "notification_center.h"
#include "service/io_status.h"
#include "service/user_database.h"
#include "testing/log_capture.h"
#include "testing/pseudo_random.h"
#include "ui/frames/login/login_frame.h"
#include "ui/frames/restore/restore_frame.h"
#include "ui/frames/settings/settings_frame.h"
#include "ui/frames/transfer_queue/view.h"
#include "ui/frames/update/update_frame.h"
#include "ui/frames/webapp/splash_frame.h"
#include "ui/frames/webapp/web_app_frame.h"
#include "ui/web/cef.h"

namespace {

using app_testing::kPassword;
using app_testing::LauncherTest;

// What the transfer-queue presenter holds of a window.
transfer_queue::View* AsView(wxFrame* frame) { return dynamic_cast<transfer_queue::View*>(frame); }
using app_testing::SettingsFile;
using app_testing::SettingsFolder;
using namespace std::chrono_literals;

// Pushes a state straight into the stream the session manager reports on, so every subscriber
// reacts without the service taking part. Only the state travels: the session's own data stays as
// it was, and a test that needs version details sets them first.
void Publish(Composition& c, qor::session_state state) {
  c.session_manager.on_state_change().get_subscriber().on_next(state);
}

TEST(LauncherArguments, OnlyHideExactlyAsTheFirstArgumentHides) {
  // Only the second element counts, as the first is the program's name, and it has to match to the
  // letter: "Hide" and "hide " do not hide, and neither does "hide" one place later. The empty
  // list checks that a missing argument is not read at all.
  const struct {
    std::vector<std::string> args;
    bool hide;
  } cases[] = {
      {{"tavrenholt", "hide"}, true},
      {{"tavrenholt", "hide", "x"}, true},
      {{"tavrenholt"}, false},
      {{"tavrenholt", "Hide"}, false},
      {{"tavrenholt", "hide "}, false},
      {{"tavrenholt", "x", "hide"}, false},
      {{}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Launcher::IsHideArgument(c.args), c.hide) << ::testing::PrintToString(c.args);
  }
}

TEST_F(LauncherTest, ConstructionMakesNoWindowAndStartsWithTheDefaultUser) {
  composition_ = std::make_unique<Composition>(wxTheApp, Options());
  Launcher launcher(*composition_, *wxTheApp, {});
  EXPECT_EQ(launcher.GetWebAppFrame(), nullptr);
  EXPECT_EQ(launcher.tray_icon(), nullptr);
  EXPECT_FALSE(composition_->session.is_logged_in());
  EXPECT_TRUE(composition_->session.GetUserSettings().GetFoldersToBackup().empty());
  EXPECT_TRUE(composition_->session.GetUserSettings().GetShowWebPrompt());
  EXPECT_FALSE(std::filesystem::exists(SettingsFile()));
  composition_.reset();
}

// Builds the composition and the launcher by hand, because the observer needs the composition's
// locale before OnInit runs and Start() does both in one step.
TEST_F(LauncherTest, FirstLaunchWritesDefaultsAndAutostartThenShowsTheLoginWindow) {
  std::vector<std::string> languages_posted;
  LocaleServiceImpl* locale = nullptr;
  int owner = 0;
  // The locale is read at the moment of the notification, so the list shows which language was
  // already in force when observers were told. A post made before the composition exists would be
  // recorded as "?" and fail the comparison below.
  qor::notification_center::def().add_observer("LANG_CHANGE", &owner, [&](int) {
    languages_posted.push_back(locale != nullptr ? locale->GetLang() : "?");
  });
  composition_ = std::make_unique<Composition>(wxTheApp, Options());
  locale = &composition_->locale;
  LauncherSeams seams;
  seams.leave_main_loop = [this] { ++main_loop_left_; };
  seams.end_process = [this](int status) { exit_status_ = status; };
  seams.detect_tray = [] { return TrayRoute::kXEmbed; };
  launcher_ = std::make_unique<Launcher>(*composition_, *wxTheApp, seams);
  ASSERT_TRUE(launcher_->OnInit({"tavrenholt"}));
  qor::notification_center::def().remove_observer("LANG_CHANGE", &owner);

  // One entry means one post for the whole start-up, with the language already switched when it
  // came.
  EXPECT_EQ(languages_posted, std::vector<std::string>{"fi"});
  const auto stored = Stored();
  // The hardware address is optional: six pairs of hex digits and five colons make the 17
  // characters. "aa:bb:cc:dd:ee:ff_host" matches and so does "_host", but a name with nothing
  // after the underscore does not.
  EXPECT_THAT(stored->GetDeviceName(), ::testing::MatchesRegex("([0-9a-f:]{17})?_.+"));
  std::string user, password;
  EXPECT_FALSE(stored->GetCredentials(user, password));
  EXPECT_TRUE(composition_->startup.IsStartupEnabled());
  EXPECT_TRUE(Shown(launcher_->GetLoginFrame()));
  EXPECT_FALSE(Shown(launcher_->GetWebAppFrame()));
  EXPECT_NE(launcher_->tray_icon(), nullptr);
  EXPECT_TRUE(launcher_->subscribed());
}

TEST_F(LauncherTest, UnreadableSettingsAreKeptAsideBeforeTheDefaultsAreWritten) {
  std::filesystem::create_directories(SettingsFolder());
  testing_support::write_file(SettingsFile(), "not a settings file");
  ASSERT_TRUE(Start());
  EXPECT_EQ(testing_support::read_file(SettingsFile() + ".bad"), "not a settings file");
  // Called for the check inside it: the file written in place of the unreadable one has to load.
  // The settings it returns are not needed.
  Stored();
}

TEST_F(LauncherTest, AutologinWithRememberedCredentialsOpensTheDatabaseAndShowsTheApplication) {
  Remember(user_, kPassword);
  ASSERT_TRUE(Start());
  ASSERT_TRUE(WaitFor([&] { return DatabaseOpen() && Shown(launcher_->GetWebAppFrame()); }));
  EXPECT_TRUE(launcher_->subscribed());
  EXPECT_TRUE(std::filesystem::exists(UserDatabasePath(user_)));
  // No login window and no help window after an automatic login.
  EXPECT_FALSE(Shown(launcher_->GetLoginFrame()));
}

TEST_F(LauncherTest, HideKeepsTheApplicationHiddenAfterTheAutomaticLogin) {
  Remember(user_, kPassword);
  ASSERT_TRUE(Start({"tavrenholt", "hide"}));
  // The window is fetched and watched right after the start, before any events are pumped here, so
  // that the page's report cannot go by unseen.
  auto* web_app = dynamic_cast<WebAppFrame*>(launcher_->GetWebAppFrame());
  ASSERT_NE(web_app, nullptr);
  frames_testing::PageWatch page;
  page.Watch(web_app->browser());
  // The window would show itself when the logged-in page reports its application page: the
  // same event has reached the window once the watch has seen it.
  ASSERT_TRUE(WaitFor([&] { return DatabaseOpen() && HasWebSession() && page.Saw("APP_PAGE"); },
                      frames_testing::PageWatch::kDeadline));
  // Handles what is still queued, so that a request to show the window posted along with the
  // page's report would have taken effect before the checks.
  testing_support::pump_pending();
  EXPECT_FALSE(Shown(launcher_->GetWebAppFrame())) << "shown though started with \"hide\"";
  EXPECT_FALSE(web_app->splash()->IsShown());
}

TEST_F(LauncherTest, WithoutATrayTheApplicationIsShownEvenWhenHidden) {
  Remember(user_, kPassword);
  ASSERT_TRUE(Start({"tavrenholt", "hide"}, TrayRoute::kNone));
  EXPECT_TRUE(WaitFor([&] { return DatabaseOpen() && Shown(launcher_->GetWebAppFrame()); }));
}

TEST_F(LauncherTest, HideWithoutCredentialsStillShowsTheLoginWindow) {
  ASSERT_TRUE(Start({"tavrenholt", "hide"}));
  EXPECT_TRUE(Shown(launcher_->GetLoginFrame()));
}

TEST_F(LauncherTest, RefusedAutologinShowsTheLoginWindowAndKeepsTheCredentials) {
  Remember(user_, "wrong");
  ASSERT_TRUE(Start());
  ASSERT_TRUE(WaitFor([&] { return Shown(launcher_->GetLoginFrame()); }));
  EXPECT_TRUE(launcher_->subscribed());
  // The database belongs to a logged-in user, so a refused login must leave the connection off the
  // user's file even though the name is known.
  EXPECT_FALSE(DatabaseOpen());
  std::string user, password;
  EXPECT_TRUE(Stored()->GetCredentials(user, password));
  EXPECT_EQ(user, user_);
}

TEST_F(LauncherTest, ManualLoginRemembersTheTypedNameAndShowsHelpNotTheApplication) {
  // The service answers another display name, and another user name, than the one typed.
  standin_.control("account", {{"username", user_},
                               {"password", kPassword},
                               {"display_username", "Anna V\xc3\xa4is\xc3\xa4nen"},
                               {"reply_username", user_}});
  ASSERT_TRUE(Start());
  auto* login = dynamic_cast<LoginFrame*>(launcher_->GetLoginFrame());
  ASSERT_NE(login, nullptr);
  // The window's own destroy event is the proof that it went; asking the launcher for the window
  // again could hand out a new one. Skipping the event lets the other handlers see it too.
  bool login_gone = false;
  login->Bind(wxEVT_DESTROY, [&login_gone](wxWindowDestroyEvent& event) {
    login_gone = true;
    event.Skip();
  });
  composition_->login_presenter.Login(user_, kPassword);
  ASSERT_TRUE(WaitFor([&] { return DatabaseOpen(); }));
  // These two checks have no wait of their own, so the windows must already be right when the
  // database is first seen open.
  EXPECT_TRUE(Shown(launcher_->GetHelpFrame()));
  EXPECT_FALSE(Shown(launcher_->GetWebAppFrame()));
  // The login window is closed and goes.
  EXPECT_TRUE(WaitFor([&] { return login_gone; }));
  std::string user, password;
  ASSERT_TRUE(Stored()->GetCredentials(user, password));
  EXPECT_EQ(user, user_);
  EXPECT_EQ(password, kPassword);
  // The backup has started: the cache refresh runs first.
  EXPECT_TRUE(WaitFor([&] { return composition_->cache.IsReady(); }));
}

TEST_F(LauncherTest, LogoutStopsTheEngineClearsEverythingAndShowsTheLoginWindow) {
  Remember(user_, kPassword);
  ASSERT_TRUE(Start());
  ASSERT_TRUE(WaitFor([&] { return DatabaseOpen(); }));
  // Gives the logout something to clear. The path does not exist, so no real file is involved.
  composition_->queue.add_to_upload_queue(qor::path("/nowhere/file"), 0);
  launcher_->ShowFrame(launcher_->GetTransferQueueFrame());
  launcher_->ShowFrame(launcher_->GetSettingsFrame());
  bool transfer_queue_gone = false;
  launcher_->GetTransferQueueFrame()->Bind(wxEVT_DESTROY,
                                           [&transfer_queue_gone](wxWindowDestroyEvent& event) {
                                             transfer_queue_gone = true;
                                             event.Skip();
                                           });

  const auto asked = std::chrono::steady_clock::now();
  launcher_->tray_icon()->OnMenuChoice(kTrayLogOut);
  ASSERT_TRUE(WaitFor([&] { return !DatabaseOpen(); }));
  // The lower bound is part of the expected behaviour: the database may not be closed sooner than
  // half a second after the logout was asked for. The clock starts before the menu choice, so time
  // spent inside that call counts as well.
  EXPECT_GE(std::chrono::steady_clock::now() - asked, 500ms);
  EXPECT_TRUE(Shown(launcher_->GetLoginFrame()));
  EXPECT_TRUE(WaitFor([&] { return transfer_queue_gone; }));
  EXPECT_EQ(composition_->transfer_queue_presenter.view(),
            AsView(launcher_->GetTransferQueueFrame()));
  EXPECT_FALSE(composition_->sync.IsEnabled());
  // Both connections are closed.
  EXPECT_FALSE(composition_->db.prepare("SELECT 1"));
  EXPECT_FALSE(composition_->restore_db.prepare("SELECT 1"));
  EXPECT_EQ(composition_->queue.get_upload_queue_count(), 0u);
  std::string user, password;
  EXPECT_FALSE(Stored()->GetCredentials(user, password));
  // The file keeps its cloud tree and no transfer tables.
  qor::sqlitedb file(UserDatabasePath(user_));
  // SQLite resolves table names while preparing a statement, so a successful prepare shows that
  // the table exists and a failed one that it is gone. No row needs to be read. The file is opened
  // on a connection of its own, since the program's two are closed by now.
  EXPECT_TRUE(file.prepare("SELECT count(*) FROM DirEntry"));
  EXPECT_FALSE(file.prepare("SELECT count(*) FROM UploadQueue"));
}

TEST_F(LauncherTest, LostAndRestoredConnectionsChangeNoWindowAndReloadThePageTwice) {
  // The recording browser must be set before Start(), because Options() hands it to the
  // composition there.
  auto browser = std::make_shared<frames_testing::BrowserRecord>();
  web_browser_ = frames_testing::RecordingBrowser(browser);
  ASSERT_TRUE(Start());
  // A second subscription would double every reaction; it is refused.
  launcher_->SubscribeToSessionState();
  Publish(*composition_, qor::session_state::connection_lost);
  Publish(*composition_, static_cast<qor::session_state>(7));
  // There is no event to wait for when nothing should happen, so the test gives a wrong reaction a
  // fixed time to appear.
  testing_support::pump_for(50ms);
  EXPECT_TRUE(Shown(launcher_->GetLoginFrame()));
  EXPECT_EQ(browser->reloads, 0);
  // Once by the application, once by the web-app presenter's own subscription.
  Publish(*composition_, qor::session_state::connection_restored);
  ASSERT_TRUE(WaitFor([&] { return browser->reloads == 2; }));
  // Reaching two is not enough. Had the second SubscribeToSessionState() taken effect, the
  // launcher would reload twice and the presenter once, making three, and the extra pumping gives
  // that third reload time to arrive.
  testing_support::pump_for(50ms);
  EXPECT_EQ(browser->reloads, 2);
}

TEST_F(LauncherTest, RefreshedSessionOffersAnUpdateAndEndsOnlyWhenItIsForced) {
  Remember(user_, kPassword);
  ASSERT_TRUE(Start());
  ASSERT_TRUE(WaitFor([&] { return DatabaseOpen(); }));
  // Takes care of the modal dialogs, which would otherwise hold the test inside their own event
  // loop. Its count runs over the whole test: 0 after the plain refresh, 1 after the optional
  // update, 2 after the forced one.
  testing_support::modal_driver dialogs;
  auto& session = composition_->session;

  Publish(*composition_, qor::session_state::session_refreshed);
  testing_support::pump_for(50ms);
  EXPECT_EQ(dialogs.shown(), 0);

  // Differs from the later call only in the second flag. With false the dialog is shown and the
  // run goes on, with tray icon and database intact; with true the same dialog is followed by the
  // end of the run.
  session.set_version_info(false, false, "https://example/u.zip", "AB");
  Publish(*composition_, qor::session_state::session_refreshed);
  ASSERT_TRUE(WaitFor([&] { return dialogs.shown() == 1; }));
  EXPECT_EQ(main_loop_left_, 0);
  EXPECT_TRUE(launcher_->tray_icon()->IsShown());
  EXPECT_TRUE(DatabaseOpen());

  session.set_version_info(false, true, "https://example/u.zip", "AB");
  Publish(*composition_, qor::session_state::session_refreshed);
  // The seam only counts the request to leave the main loop, so the test keeps running and can
  // look at what the launcher stopped.
  ASSERT_TRUE(WaitFor([&] { return main_loop_left_ == 1; }));
  EXPECT_EQ(dialogs.shown(), 2);
  EXPECT_FALSE(launcher_->tray_icon()->IsShown());
  EXPECT_FALSE(composition_->sync.IsEnabled());
}

TEST_F(LauncherTest, ForcedUpdateAtTheAutomaticLoginEndsWithoutOpeningTheDatabase) {
  // The account is set up before the start, because the automatic login fetches this reply as soon
  // as the program runs.
  standin_.control("account", {{"username", user_},
                               {"password", kPassword},
                               {"extra", R"({"version_ok": 1, "force_update_app": true,
                                             "version_from": "https://example/u.zip"})"}});
  Remember(user_, kPassword);
  testing_support::modal_driver dialogs;
  ASSERT_TRUE(Start());
  ASSERT_TRUE(WaitFor([&] { return main_loop_left_ == 1; }));
  EXPECT_EQ(dialogs.shown(), 1);
  EXPECT_FALSE(DatabaseOpen());
  EXPECT_FALSE(launcher_->tray_icon()->IsShown());
  EXPECT_FALSE(Shown(launcher_->GetWebAppFrame()));
}

TEST_F(LauncherTest, OptionalUpdateAtLoginOpensTheDatabaseBeforeTheDialog) {
  standin_.control("account", {{"username", user_},
                               {"password", kPassword},
                               {"extra", R"({"version_ok": 1, "force_update_app": false,
                                             "version_from": "https://example/u.zip"})"}});
  bool open_when_asked = false;
  testing_support::modal_driver dialogs;
  // The callback runs while the dialog is up, which is the only time the order can be seen:
  // afterwards the database would be open whichever came first.
  dialogs.answer(wxID_OK, [&](wxDialog& dialog) {
    open_when_asked = DatabaseOpen();
    // Over the web-application window, which it is not a child of.
    auto* update = dynamic_cast<UpdateFrame*>(&dialog);
    // A failed assertion returns from the callback only, not from the test.
    ASSERT_NE(update, nullptr);
    EXPECT_EQ(update->GetParentFrame(), launcher_->GetWebAppFrame());
    EXPECT_EQ(dialog.GetParent(), nullptr);
  });
  ASSERT_TRUE(Start());
  composition_->login_presenter.Login(user_, kPassword);
  ASSERT_TRUE(WaitFor([&] { return dialogs.shown() == 1; }));
  EXPECT_TRUE(open_when_asked);
  EXPECT_EQ(main_loop_left_, 0);
  // No help window when an update is offered.
  testing_support::pump_pending();
  EXPECT_FALSE(Shown(launcher_->GetHelpFrame()));
}

TEST_F(LauncherTest, ExitStopsEverythingAndEndsWithStatusZero) {
  Remember(user_, kPassword);
  ASSERT_TRUE(Start());
  ASSERT_TRUE(WaitFor([&] { return DatabaseOpen(); }));
  // Puts an empty file in the settings folder so that the exit has something to remove.
  const std::string leftover = qor::get_settings_path().str() + "/" + config::DB_TQ_PATH;
  testing_support::write_file(leftover, "");
  // The recorded status also tells the fixture that the exit has been done: Stop() calls OnExit()
  // only while the status is below zero, so the 0 set here keeps TearDown() from running it a
  // second time.
  launcher_->OnExit();
  EXPECT_EQ(exit_status_, 0);
  EXPECT_FALSE(std::filesystem::exists(leftover));
  EXPECT_FALSE(composition_->db.prepare("SELECT 1"));
  EXPECT_FALSE(composition_->restore_db.prepare("SELECT 1"));
  EXPECT_EQ(launcher_->tray_icon(), nullptr);
  // Once the run has ended, asking for the window must not make a new one.
  EXPECT_EQ(launcher_->GetWebAppFrame(), nullptr);
  // The session stays remembered for the next start.
  std::string user, password;
  EXPECT_TRUE(Stored()->GetCredentials(user, password));
}

// Quitting while an upload waits for the service's answer to its last chunk: the workers end
// before the database connections close, so none of their last writes meets a closed one.
TEST_F(LauncherTest, ExitDuringAnUploadStopsTheWorkersBeforeTheDatabaseCloses) {
  // Declared first and so destroyed last: the folder being backed up stays on disk until the
  // program has been stopped, also when an assertion ends the test early.
  testing_support::temp_dir folder;
  // One chunk and a little more.
  testing_support::write_file(folder.file("big.bin"),
                              testing_support::pseudo_random((20u << 20) + 4096, 27));
  // Holds back one answer, and must be set before the start, because the automatic login begins
  // the backup by itself.
  standin_.control("transfers/switch", {{"name", "final"}, {"value", "stall"}, {"times", "1"}});
  Remember(user_, kPassword, {folder.path()});
  // The capture outlives the program's threads: Stop() ends them first.
  testing_support::log_capture log;
  // Locals are destroyed in reverse order, so this one runs its function before the log capture
  // and the folder go, on every way out of the test, a failed assertion included. Stopping here
  // resets the launcher, and TearDown() then finds nothing left to do.
  struct AtEnd {
    std::function<void()> run;
    ~AtEnd() { run(); }
  } stop_first{[this] {
    // The launcher is still null if the test ended before Start() made it.
    if (launcher_ != nullptr) Stop();
  }};
  ASSERT_TRUE(Start());
  // Whether the connection the upload worker writes on was still open when the worker ended.
  auto open_at_worker_end = std::make_shared<std::atomic<int>>(-1);
  // Values of the stream are ignored; the second function runs when the stream completes. The
  // result has three meanings: -1 the stream never completed, 0 the connection was already closed,
  // 1 it was still open. It is shared and atomic because the completion may come on the worker's
  // thread, and the callback's own share keeps it alive whenever that happens.
  rx::composite_subscription worker_end = composition_->io.upload_status.get_observable().subscribe(
      [](const IOStatus&) {},
      [open_at_worker_end, db = &composition_->db] {
        open_at_worker_end->store(db->prepare("SELECT 1") ? 1 : 0);
      });
  // Asks the service itself whether it is holding an answer back, so the exit begins with the
  // upload in flight rather than after a guessed delay.
  auto stalled = [this] {
    rapidjson::Document reply;
    reply.Parse(standin_.control("transfers/partials").c_str());
    return reply.IsObject() && reply.HasMember("stalled") && reply["stalled"].GetInt() > 0;
  };
  ASSERT_TRUE(WaitFor(stalled, 60s));

  // The answer is released only after OnExit() has returned, so the exit cannot rely on the
  // service's reply to get the upload worker finished.
  launcher_->OnExit();
  standin_.control("transfers/release");

  worker_end.unsubscribe();

  EXPECT_EQ(exit_status_, 0);
  EXPECT_EQ(open_at_worker_end->load(), 1)
      << "the connection closed before the upload worker ended";
  // Comparing with an empty list, rather than checking a count, prints the offending log lines on
  // failure.
  EXPECT_EQ(log.with("database connection is closed"), std::vector<std::string>{});
  EXPECT_EQ(log.with("did not stop in time"), std::vector<std::string>{});
  EXPECT_FALSE(composition_->db.prepare("SELECT 1"));
}

TEST_F(LauncherTest, ExitWithoutALoginOrALeftoverFileIsClean) {
  ASSERT_TRUE(Start());
  launcher_->OnExit();
  EXPECT_EQ(exit_status_, 0);
}

TEST_F(LauncherTest, WindowsAreMadeOnceAndForgottenWhenTheyGo) {
  ASSERT_TRUE(Start());
  wxFrame* login = launcher_->GetLoginFrame();
  // Asking again while the window lives hands out the same one.
  EXPECT_EQ(launcher_->GetLoginFrame(), login);
  // A child's destruction is not the window's.
  auto* child = new wxButton(login, wxID_ANY, "child");
  child->Destroy();
  testing_support::pump_pending();
  EXPECT_EQ(launcher_->GetLoginFrame(), login);

  wxFrame* queue = launcher_->GetTransferQueueFrame();
  EXPECT_EQ(composition_->transfer_queue_presenter.view(), AsView(queue));
  queue->Close();
  // Checked without pumping in between: closing detaches the presenter at once, not when the
  // window is finally deleted. Otherwise the presenter could call a window that is on its way out.
  EXPECT_EQ(composition_->transfer_queue_presenter.view(), nullptr);
  wxFrame* reopened = launcher_->GetTransferQueueFrame();
  EXPECT_EQ(composition_->transfer_queue_presenter.view(), AsView(reopened));

  wxFrame* help = launcher_->GetHelpFrame();
  launcher_->ShowFrame(launcher_->GetWebAppFrame());
  launcher_->HideAllFrames();
  EXPECT_FALSE(Shown(launcher_->GetWebAppFrame()));
  // The application window is only hidden, while the others are given up and made anew on request.
  // The pointers can be compared here because nothing has been pumped since: wxWidgets deletes a
  // destroyed top-level window later, so the old addresses are still taken.
  EXPECT_NE(launcher_->GetHelpFrame(), help);
  EXPECT_NE(launcher_->GetLoginFrame(), login);
  testing_support::pump_pending();
  // The web-application window and the tray stay.
  EXPECT_NE(launcher_->GetWebAppFrame(), nullptr);
  EXPECT_NE(launcher_->tray_icon(), nullptr);

  wxFrame* about = launcher_->GetAboutFrame();
  about->Iconize(true);
  // Showing a window has to undo its minimised state too, or the user would be left with a taskbar
  // entry only.
  launcher_->ShowFrame(about);
  EXPECT_TRUE(about->IsShown());
  EXPECT_FALSE(about->IsIconized());

  launcher_->DestroyAllFrames();
  EXPECT_EQ(main_loop_left_, 1);
  EXPECT_EQ(launcher_->GetAboutFrame(), about);
}

TEST_F(LauncherTest, RestoreWindowFollowsTheCacheWhileOpenAndIsDetachedWhenClosed) {
  ASSERT_TRUE(Start());
  EXPECT_NE(dynamic_cast<SettingsFrame*>(launcher_->GetSettingsFrame()), nullptr);
  auto* restore = dynamic_cast<RestoreFrame*>(launcher_->GetRestoreFrame());
  ASSERT_NE(restore, nullptr);
  EXPECT_TRUE(restore->IsLoading());
  // Feeds the cache's state stream directly, so the window leaves its loading state without a
  // login or a real refresh.
  composition_->cache.state.get_subscriber().on_next(1);
  ASSERT_TRUE(WaitFor([&] { return !restore->IsLoading(); }));

  bool gone = false;
  restore->Bind(wxEVT_DESTROY, [&gone](wxWindowDestroyEvent& event) {
    gone = true;
    event.Skip();
  });
  restore->Close();
  ASSERT_TRUE(WaitFor([&] { return gone; }));
  // A state for the window that went reaches nobody.
  composition_->cache.state.get_subscriber().on_next(0);
  // Gives a subscription left behind time to deliver. It would then reach a window that has been
  // deleted.
  testing_support::pump_for(50ms);
  // The launcher forgot it: what it hands out now is a live window. (A new window may take the
  // old one's address, so the pointers say nothing.)
  EXPECT_NE(wxTopLevelWindows.Find(launcher_->GetRestoreFrame()), nullptr);
}

TEST_F(LauncherTest, ReopeningShowsTheLoginWindowOrTheApplication) {
  ASSERT_TRUE(Start());
  launcher_->HideAllFrames();
  testing_support::pump_pending();
  launcher_->MacReopenApp();
  EXPECT_TRUE(Shown(launcher_->GetLoginFrame()));

  // Makes the session logged in without the service or the login window, so that only the choice
  // made on reopening is tested.
  composition_->session.create_user(user_, "Anna", kPassword, qor::bytes(std::string(16, 'k')));
  launcher_->MacReopenApp();
  EXPECT_TRUE(Shown(launcher_->GetWebAppFrame()));

  launcher_->HideAllFrames();
  // With a forced update pending, reopening must not bring the application back, although the user
  // is still logged in.
  composition_->session.set_version_info(false, true, "https://example/u.zip", "AB");
  launcher_->MacReopenApp();
  EXPECT_FALSE(Shown(launcher_->GetWebAppFrame()));
  composition_->session.destroy_user();
}

// Records the threads on which events are handled, before any handler sees them.
class EventThreads : public wxEventFilter {
 public:
  // wxWidgets keeps only a pointer to the filter, in a list for the whole process. The object
  // therefore registers and removes itself, and copying is disabled: a copy would not be
  // registered, yet its destructor would remove a filter.
  EventThreads() { wxEvtHandler::AddFilter(this); }
  ~EventThreads() override { wxEvtHandler::RemoveFilter(this); }
  EventThreads(const EventThreads&) = delete;
  EventThreads& operator=(const EventThreads&) = delete;

  // Called on whichever thread is handling the event, hence the lock around the records. Returning
  // Event_Skip lets the event go on to its normal handlers, so watching changes nothing.
  int FilterEvent(wxEvent& event) override {
    std::lock_guard<std::mutex> lock(mutex_);
    const bool gui = std::this_thread::get_id() == gui_;
    if (!gui) off_gui_.push_back(event.GetEventType());
    if (event.GetEventType() == wxEVT_SHOW_MAIN_FRAME) (gui ? shown_on_gui_ : shown_off_gui_)++;
    return Event_Skip;
  }
  // The types of the events handled on another thread than the GUI thread.
  std::vector<wxEventType> OffGuiThread() {
    std::lock_guard<std::mutex> lock(mutex_);
    return off_gui_;
  }
  // How often the show-main-window request was handled on the GUI thread and on others.
  std::pair<int, int> MainWindowRequests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return {shown_on_gui_, shown_off_gui_};
  }

 private:
  // Whichever thread constructs the object is taken for the GUI thread, so it must be made in the
  // test's body and not on a helper thread.
  const std::thread::id gui_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::vector<wxEventType> off_gui_;
  int shown_on_gui_ = 0;
  int shown_off_gui_ = 0;
};

TEST_F(LauncherTest, SecondCopyAsksTheFirstForItsWindowAndEnds) {
  ASSERT_TRUE(Start());
  launcher_->HideAllFrames();
  testing_support::pump_pending();
  ASSERT_FALSE(Shown(launcher_->GetLoginFrame()));
  // The request arrives on the instance server's thread; windows are shown on the GUI thread.
  EventThreads threads;

  int second_status = -1;
  {
    // The second copy has its own composition and launcher in this same process. Its end is only
    // recorded, since really ending the process would take the test and the first copy with it.
    Composition second(wxTheApp, Options());
    LauncherSeams seams;
    seams.end_process = [&second_status](int status) { second_status = status; };
    Launcher copy(second, *wxTheApp, seams);
    EXPECT_FALSE(copy.OnInit({"tavrenholt"}));
  }
  EXPECT_EQ(second_status, 0);
  EXPECT_TRUE(WaitFor([&] { return Shown(launcher_->GetLoginFrame()); }));
  // Both numbers matter: exactly one request, and none of it handled elsewhere. A request handled
  // twice would give (2, 0), and one handled directly on the server's thread (0, 1).
  EXPECT_EQ(threads.MainWindowRequests(), std::make_pair(1, 0))
      << "(on the GUI thread, on another): the request was handled on the server's thread";
  EXPECT_EQ(threads.OffGuiThread(), std::vector<wxEventType>{})
      << "events handled off the GUI thread";
}

TEST_F(LauncherTest, ActivationSwitchesTheWebEnginesPace) {
  ASSERT_TRUE(Start());
  wxCef::Get()->Init();
  ASSERT_NE(wxCef::Get()->loop_timer(), nullptr);
  // The event is processed synchronously, so the timer's period can be read right after, without
  // pumping and without the desktop really changing the active application.
  auto activate = [](bool active) {
    wxActivateEvent event(wxEVT_ACTIVATE_APP, active);
    wxTheApp->ProcessEvent(event);
  };
  auto period = [] { return wxCef::Get()->loop_timer()->GetInterval(); };
  activate(false);
  EXPECT_EQ(period(), wxCef::kLowPowerPeriodMs);
  activate(true);
  EXPECT_EQ(period(), wxCef::kNormalPeriodMs);
  // While the web application is shown the engine keeps its pace, also after it is hidden.
  launcher_->ShowFrame(launcher_->GetWebAppFrame());
  // The same deactivation slowed the engine a moment ago; the window shown in between makes the
  // difference.
  activate(false);
  EXPECT_EQ(period(), wxCef::kNormalPeriodMs);
  launcher_->GetWebAppFrame()->Hide();
  EXPECT_EQ(period(), wxCef::kNormalPeriodMs);
}

TEST_F(LauncherTest, TerminationSignalLeavesTheMainLoop) {
  ASSERT_TRUE(Start());
  ::raise(SIGTERM);
  // The signal has been raised by now, but its effect is awaited through the event loop, so events
  // must be pumped until the seam has counted.
  ASSERT_TRUE(WaitFor([&] { return main_loop_left_ == 1; }, 10s));
  auto* web_app = dynamic_cast<WebAppFrame*>(launcher_->GetWebAppFrame());
  ASSERT_NE(web_app, nullptr);
  EXPECT_TRUE(web_app->IsExiting());
}

// The stand-in takes requests and never answers them, by its switch or stopped as a whole.
class FrozenService {
 public:
  // A stopped process can answer no control request either, so that mode has to be entered and
  // left by signals. The switch leaves the process running, and the control call that turns it off
  // again is still answered.
  FrozenService(testing_support::standin_service& service, bool stopped)
      : service_(service), stopped_(stopped) {
    if (stopped_) {
      EXPECT_EQ(::kill(service_.pid(), SIGSTOP), 0);
    } else {
      service_.control("freeze", {{"value", "1"}});
    }
  }
  // Thawing in the destructor also covers a failed assertion inside the frozen scope. The fixture
  // and the next round need a service that answers.
  ~FrozenService() {
    if (stopped_) {
      EXPECT_EQ(::kill(service_.pid(), SIGCONT), 0);
    } else {
      service_.control("freeze", {{"value", "0"}});
    }
  }
  FrozenService(const FrozenService&) = delete;
  FrozenService& operator=(const FrozenService&) = delete;

 private:
  testing_support::standin_service& service_;
  // Fixed for the object's life, so that the freeze is undone in the way it was made.
  const bool stopped_;
};

// Logout comes back to the login window, and Exit and a termination signal end the run with the
// settings written, each within 5 s, whatever the service does.
TEST_F(LauncherTest, ServiceThatNeverAnswersHoldsNeitherLogoutNorExit) {
  constexpr auto kPrompt = 5s;
  // Each way of freezing gets three separate runs of the program, one ended by logout, one by the
  // Exit item and one by the signal, six in all.
  for (const bool stopped : {false, true}) {
    SCOPED_TRACE(stopped ? "stopped" : "switch");
    Remember(user_, kPassword);
    ASSERT_TRUE(Start());
    ASSERT_TRUE(WaitFor([&] { return DatabaseOpen(); }));
    {
      FrozenService frozen(standin_, stopped);
      const auto asked = std::chrono::steady_clock::now();
      launcher_->tray_icon()->OnMenuChoice(kTrayLogOut);
      ASSERT_TRUE(WaitFor([&] { return Shown(launcher_->GetLoginFrame()); }, kPrompt));
      // The wait alone would not prove the limit, as its deadline starts only after the menu
      // choice returns. A choice that blocked for 4 s followed by a wait of 2 s would pass the
      // wait, but this check sees 6 s.
      EXPECT_LT(std::chrono::steady_clock::now() - asked, kPrompt);
      EXPECT_FALSE(LoggedIn());
    }
    // The service is thawed by now. The logout recorded no exit status, so Stop() runs OnExit()
    // here.
    Stop();

    for (const char* way : {"exit", "signal"}) {
      SCOPED_TRACE(way);
      // Needed each time: the logout has cleared the stored credentials, and writing the file
      // afresh puts its language back to "en". The "fi" found at the end can therefore come only
      // from this run, not from the round before.
      Remember(user_, kPassword);
      ASSERT_TRUE(Start());
      ASSERT_TRUE(WaitFor([&] { return DatabaseOpen(); }));
      // A change of this run that only the exit writes.
      composition_->session.GetSettings().SetSelectedLangauge("fi");
      {
        FrozenService frozen(standin_, stopped);
        const auto asked = std::chrono::steady_clock::now();
        if (std::string(way) == "exit") {
          launcher_->tray_icon()->OnMenuChoice(kTrayExit);
        } else {
          ::raise(SIGTERM);
        }
        ASSERT_TRUE(WaitFor([&] { return main_loop_left_ == 1; }, kPrompt));
        // What the toolkit calls once the main loop has ended.
        launcher_->OnExit();
        // Covers both halves of the exit, leaving the main loop and the stopping done in OnExit(),
        // under one limit.
        EXPECT_LT(std::chrono::steady_clock::now() - asked, kPrompt);
        EXPECT_EQ(exit_status_, 0);
      }
      std::string user, password;
      EXPECT_TRUE(Stored()->GetCredentials(user, password));
      EXPECT_EQ(Stored()->GetSelectedLanguage(), "fi");
      // Resets the exit status and the main-loop count, without which the next round would find
      // the count already at 1. OnExit() is not repeated, because its status of 0 is recorded.
      Stop();
    }
  }
}

}  // namespace
