/*
 * Takes the program from start-up through login and logout to its exit. OnInit prepares the web
 * engine, settings, tray and web window, then tries the stored credentials. Later session states
 * arrive on the publishing thread, and Post hands the work on to GUI-thread steps that open or
 * close the user's database, start the backup and switch windows. Windows are raw pointers, nulled
 * when the window closes or is destroyed. A logout stops the engine on its own thread, and exit
 * joins that thread before it closes the database.
 */
#include "app/launcher.h"

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/image.h>

#include <cstdlib>
#include <exception>
#include <thread>
#include <utility>

#include "app/app_events.h"
#include "app/composition.h"
#include "app/platform/termination_signals.h"
#include "app/task_bar_icon.h"
#include "app/tray_menu_bar.h"
#include "cloud/session_state.h"
#include "core/config.h"
#include "log.h"
#include "platform_paths.h"
#include "rx/error.h"
#include "service/engine_stop.h"
#include "service/user_database.h"
#include "ui/frames/about/about_frame.h"
#include "ui/frames/folder_selection/folder_selection_frame.h"
#include "ui/frames/help/help_frame.h"
#include "ui/frames/login/login_frame.h"
#include "ui/frames/restore/restore_frame.h"
#include "ui/frames/settings/settings_frame.h"
#include "ui/frames/transfer_queue/transfer_queue_frame.h"
#include "ui/frames/update/update_frame.h"
#include "ui/frames/webapp/web_app_frame.h"
#include "ui/main_thread.h"
#include "ui/utils.h"
#include "ui/web/cef.h"

// The two waiting times keep their defaults, 500 ms and 30 s, and the folder chooser stays empty,
// which selects the toolkit's own dialog.
LauncherSeams LauncherSeams::Program() {
  LauncherSeams seams;
  seams.leave_main_loop = [] { wxExit(); };
  seams.end_process = [](int status) { std::_Exit(status); };
  seams.detect_tray = [] { return DetectTrayRoute(); };
  return seams;
}

// Both references are kept, so the composition and the event target must outlive the launcher.
// Nothing starts before OnInit.
Launcher::Launcher(Composition& composition, wxEvtHandler& app_events, LauncherSeams seams)
    : c_(composition), app_events_(app_events), seams_(std::move(seams)) {}

Launcher::~Launcher() {
  // The thread uses `this` and the services, and destroying a std::thread that is still joinable
  // would terminate the process.
  if (engine_stop_wait_.joinable()) engine_stop_wait_.join();
  session_states_.unsubscribe();
  // After an OnInit that returned early these handlers were never bound; Unbind then only returns
  // false.
  app_events_.Unbind(wxEVT_SHOW_MAIN_FRAME, &Launcher::OnShowMainFrame, this);
  app_events_.Unbind(wxEVT_ACTIVATE_APP, &Launcher::OnActivateApp, this);
  app_events_.Unbind(wxEVT_END_SESSION, &Launcher::OnEndSession, this);
  app_events_.Unbind(wxEVT_QUERY_END_SESSION, &Launcher::OnQueryEndSession, this);
}

// The weak pointer expires with the launcher. Check and step run together on the GUI thread, so
// the launcher has to be destroyed on that thread too.
void Launcher::Post(std::function<void()> step) {
  std::weak_ptr<int> alive = alive_;
  dispatch_async_main([alive, step = std::move(step)] {
    if (!alive.expired()) step();
  });
}

// Start-up and exit.

bool Launcher::OnInit(const std::vector<std::string>& args) {
  // A copy, because argv needs writable characters. The pointers go into these strings, so the
  // vector must not change once argv is filled.
  std::vector<std::string> arguments = args;
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  // The closing null that C programs expect; it is not part of the count passed below.
  argv.push_back(nullptr);
  // A result of zero or more ends start-up here, before the single-instance check and any window;
  // only a negative one goes on.
  if (wxCef::Get()->StartProcesses(static_cast<int>(args.size()), argv.data()) >= 0) return false;
  QOR_LOG_INFO("============================================");
  QOR_LOG_INFO("============================================");
  QOR_LOG_INFO("App launch \"{}\"", config::APP_NAME);
  QOR_LOG_INFO("Version {}, Commit {}", config::APP_VERSION, config::GIT_SHA1);
  // The program lives in the tray, not in its windows.
  wxTheApp->SetExitOnFrameDelete(false);
  // Two copies would share the settings and the database, and each would drop the other's
  // transfer tables.
  if (c_.single_instance.TerminateIfRunning()) {
    QOR_LOG_INFO("The program is running already; its window is shown instead");
    seams_.end_process(0);
    // Reached only when the seam's end_process returns, as one put in by a test may.
    return false;
  }
  // Set before the server starts, so that the server never runs without a handler. Post brings the
  // request to the GUI thread, where the event has to be raised.
  c_.single_instance.SetShowMainWindowHandler([this] { Post([this] { MacReopenApp(); }); });
  c_.single_instance.StartServer();
  const bool hide = IsHideArgument(args);
  wxInitAllImageHandlers();
  MainThread::Get().SetEvtHandler(&app_events_);
  // This platform's requests to quit take the way of the tray's Exit. Installed this early, so
  // that one arriving during start-up is handled once the main loop runs.
  signals_ = std::make_unique<TerminationSignals>([this](int signal) {
    QOR_LOG_INFO("Signal {} received", signal);
    OSXOnShouldTerminate();
  });
  ApplySettingsOrWriteDefaults();
  // The language comes from the settings, so they are loaded first; the tray and the windows are
  // built after this.
  c_.locale.SetLocale(c_.session.GetSettings().GetSelectedLanguage(), true);

  // Kept for the whole run: it also decides in ShowAfterLogin whether a login may leave the main
  // window hidden.
  tray_route_ = seams_.detect_tray();
  if (tray_route_ == TrayRoute::kNone) {
    QOR_LOG_WARN("No tray on this desktop: the main window is shown after each login");
  } else {
    QOR_LOG_INFO("Tray icon as a {} item", TrayRouteName(tray_route_));
  }
  // Made even when there is no tray: the menu bar below passes its choices to this object, and the
  // forced-update steps call it without a null check.
  tray_ = new TaskBarIcon(c_.tray_presenter, this, tray_route_);
  // Before the first web view: its pages are checked against the service's authorities.
  if (!c_.ca_file.empty() && !wxCef::Get()->SetCaFile(c_.ca_file)) {
    QOR_LOG_WARN("The service's certificate authorities could not be read");
  }
  WebAppFrameOptions web_options;
  web_options.start_url = c_.webview_url;
  web_options.browser = c_.web_browser;
  web_app_ = new WebAppFrame(
      c_.web_app_presenter,
      [this](const wxCefDownloadItem& item) { c_.transfer_queue_presenter.OnWebDownload(item); },
      this, web_options);
  c_.web_app_presenter.SetView(web_app_);
  // Without a tray its menu has no other place.
  if (tray_route_ == TrayRoute::kNone) {
    // The weak pointer covers a launcher that is gone, the null check a tray icon that OnExit has
    // already destroyed.
    AttachTrayMenuBar(*web_app_, c_.tray_presenter,
                      [this, alive = std::weak_ptr<int>(alive_)](int id) {
                        if (!alive.expired() && tray_ != nullptr) tray_->OnMenuChoice(id);
                      });
  }

  // Needs the tray icon and the web window made above, because a forced update found at login uses
  // both unchecked.
  Autologin(hide);

  // Bound last, when the windows these handlers work on exist. Each holds a raw `this` and needs
  // its Unbind in the destructor.
  app_events_.Bind(wxEVT_SHOW_MAIN_FRAME, &Launcher::OnShowMainFrame, this);
  app_events_.Bind(wxEVT_ACTIVATE_APP, &Launcher::OnActivateApp, this);
  app_events_.Bind(wxEVT_END_SESSION, &Launcher::OnEndSession, this);
  app_events_.Bind(wxEVT_QUERY_END_SESSION, &Launcher::OnQueryEndSession, this);
  return true;
}

// Only the second element counts: {"prog", "hide"} gives true, while {"prog", "x", "hide"} and
// {"hide"} give false.
bool Launcher::IsHideArgument(const std::vector<std::string>& args) {
  return args.size() >= 2 && args[1] == "hide";
}

// Every failed load is treated as a first launch: the device is named, the defaults are written
// and EnableStartup is called. Launches that can load the file do not repeat this.
void Launcher::ApplySettingsOrWriteDefaults() {
  Settings& settings = c_.session.GetSettings();
  // A file that cannot be read is kept aside by the store before it reports failure.
  if (c_.settings_io.Load(c_.fs, settings)) {
    c_.http.set_max_recv_speed(settings.GetDownloadLimit());
    c_.http.set_max_send_speed(settings.GetUploadLimit());
    return;
  }
  QOR_LOG_INFO("First launch, writing default settings");
  settings.SetDeviceName(qor::get_device_name().str());
  c_.settings_io.Write(c_.fs, settings);
  c_.startup.EnableStartup();
}

int Launcher::OnExit() {
  QOR_LOG_INFO("On Exit");
  // Done here because the windows' own handlers will not do it: Destroy sends no close request,
  // and the members are nulled before it, so a destroy handler finds no match.
  c_.login_presenter.SetView(nullptr);
  c_.transfer_queue_presenter.SetView(nullptr);
  for (wxFrame** frame :
       {&login_, &restore_, &transfer_queue_, &about_, &folder_selection_, &settings_, &help_}) {
    // Nulled before Destroy, so that a late handler or a second OnExit does not touch the window
    // again.
    if (*frame != nullptr) std::exchange(*frame, nullptr)->Destroy();
  }
  if (web_app_ != nullptr) {
    c_.web_app_presenter.SetView(nullptr);
    web_app_->SetExiting(true);
    std::exchange(web_app_, nullptr)->Destroy();
  }
  // The run's website data stays on disk until removed.
  wxCef::Get()->Shutdown();
  if (tray_ != nullptr) {
    tray_->HideSelf();
    std::exchange(tray_, nullptr)->Destroy();
  }
  QOR_LOG_INFO("OnExit procedure, terminating services");
  c_.session_manager.silent_logout();
  c_.session_manager.terminate_requests();
  TerminateEngine({c_.backup, c_.sync, c_.io, c_.cache}, seams_.stop_patience);
  // A logout's wait ends with the engine; its step is not taken any more.
  exited_ = true;
  // That thread works on the same services, and the database is closed next, so it must have ended
  // by then.
  if (engine_stop_wait_.joinable()) engine_stop_wait_.join();
  CloseUserDatabase(c_.keys, c_.db, c_.restore_db);
  // Whatever the last minutes changed in memory reaches the file before the process ends.
  c_.settings_io.Write(c_.fs, c_.session.GetSettings());
  // No part of the program makes this file; a missing one is no error.
  c_.fs.rm(qor::get_settings_path().str() + "/" + config::DB_TQ_PATH);
  QOR_LOG_INFO("Terminated");
  // The signal handler holds a raw `this`. It goes now because a test's end_process may return and
  // the launcher be destroyed afterwards.
  signals_.reset();
  MainThread::Get().SetEvtHandler(nullptr);
  seams_.end_process(0);
  return 0;
}

// Logging in.

bool Launcher::ShowAfterLogin(bool asked) const { return asked || tray_route_ == TrayRoute::kNone; }

// Subscribes to session states only once the result is known. A `logged_in` published during the
// automatic login therefore does not reach OnLoggedIn, which would finish the same login a second
// time.
void Launcher::Autologin(bool hide) {
  std::string user;
  std::string password;
  // Without stored credentials the login window is shown even when the start asked to hide.
  if (!c_.session.GetSettings().GetCredentials(user, password)) {
    ShowFrame(GetLoginFrame());
    SubscribeToSessionState();
    return;
  }
  QOR_LOG_INFO("Run autologin");
  c_.logins.login(
      user, password,
      [this](std::exception_ptr error) {
        // Runs on the thread that reports the error, hence the atomic flag behind it; the window
        // has to wait for the GUI thread. The stored credentials are not forgotten here.
        SubscribeToSessionState();
        QOR_LOG_ERROR("Autologin failed ({}). Showing login frame.", rx::what(error));
        Post([this] { ShowFrame(GetLoginFrame()); });
      },
      [this, hide] {
        QOR_LOG_INFO("Autologin completed");
        Post([this, hide] {
          HideAllFrames();
          SubscribeToSessionState();
          // A forced update turns the login away: no database is opened and no backup started
          // before the program ends.
          if (!c_.session.is_version_ok() && c_.session.is_force_update()) {
            QOR_LOG_INFO("Force update occurred");
            c_.session_manager.silent_logout();
            tray_->HideSelf();
            EndForUpdate();
            return;
          }
          // Started with `hide`, the window appears only if there is no tray; started without it,
          // it always appears. The help window is left out, since nobody has just typed a login.
          FinishLogin(ShowAfterLogin(!hide), false);
        });
      });
}

// Callers have already dealt with a forced update, so a version that is not ok means an optional
// one here. The session must have a user; the pointer is not checked.
void Launcher::FinishLogin(bool show, bool help) {
  const std::shared_ptr<qor::user> user = c_.session.get_user();
  if (c_.session.is_version_ok()) {
    c_.web_app_presenter.WebLogin(user->get_display_username(), user->get_password(), show);
    if (help) ShowFrame(GetHelpFrame());
    OnLoginInit();
    return;
  }
  QOR_LOG_INFO("Optional update occurred");
  // `show` and `help` are not used on this path: the main window comes up only when there is no
  // tray.
  c_.web_app_presenter.WebLogin(user->get_display_username(), user->get_password(),
                                ShowAfterLogin(false));
  OnLoginInit();
  // Last, because the dialog blocks until it is closed; the backup is already started by then.
  RunUpdateDialog(web_app_);
}

void Launcher::OnLoginInit() {
  // Failures are logged there; the services then find no tables and do nothing.
  OpenUserDatabase(c_.session, c_.fs, c_.keys, c_.db, c_.restore_db);
  c_.backup.StartBackup();
}

// Session states.

void Launcher::SubscribeToSessionState() {
  // A second observer would do every reaction twice.
  if (subscribed_.exchange(true)) {
    QOR_LOG_ERROR("Session states are followed already");
    return;
  }
  session_states_ = c_.session_manager.on_state_change().get_observable().subscribe(
      [this](qor::session_state state) { OnSessionState(state); });
}

// Runs on whichever thread publishes the state, so the steps that need windows or settings are
// posted.
void Launcher::OnSessionState(qor::session_state state) {
  switch (state) {
    case qor::session_state::logged_in: {
      QOR_LOG_INFO("User has logged in. New session has been recreated");
      // Name and password are copied now, as a logout may end the session before the posted step
      // runs.
      const std::shared_ptr<qor::user> user = c_.session.get_user();
      // Empty if no login has gone through the tracker; the session's user name then takes its
      // place.
      std::string name = c_.logins.last_login_name();
      if (name.empty()) name = user->get_username();
      // Stored on the GUI thread, which is the one that reads the settings.
      Post([this, name, password = user->get_password()] { OnLoggedIn(name, password); });
      break;
    }
    case qor::session_state::logged_out: {
      // Taken before the services are stopped, so their time counts. With a floor of 500 ms, stops
      // that take 200 ms leave a sleep of 300 ms, and stops that take 600 ms leave none.
      const auto floor = std::chrono::steady_clock::now() + seams_.logout_floor;
      // What stops without a lock stops now. The transfers' interrupt takes the connection a
      // running scan holds while it digests a file, so it comes with the wait, off this thread.
      c_.backup.CancelOngoingBackup();
      c_.sync.Stop();
      std::this_thread::sleep_until(floor);
      Post([this] { OnLoggedOut(); });
      break;
    }
    case qor::session_state::connection_lost:
      QOR_LOG_INFO("Connection to the server has been lost");
      break;
    case qor::session_state::connection_restored:
      QOR_LOG_INFO("Connection to the server has been restored");
      c_.web_app_presenter.WebReload();
      break;
    case qor::session_state::session_refreshed:
      QOR_LOG_INFO("Session has been refreshed");
      Post([this] { OnSessionRefreshed(); });
      break;
    default:
      break;
  }
}

void Launcher::OnLoggedIn(const std::string& login_name, const std::string& password) {
  // A logout that came first has ended this session; its own step follows.
  if (!c_.session.is_logged_in()) return;
  Settings& settings = c_.session.GetSettings();
  // Saved before the version is checked, so a forced update does not skip it.
  settings.StoreCredentials(login_name, password);
  c_.settings_io.Write(c_.fs, settings);
  HideAllFrames();
  if (!c_.session.is_version_ok() && c_.session.is_force_update()) {
    QOR_LOG_INFO("Forced update occurred");
    c_.session_manager.silent_logout();
    tray_->HideSelf();
    EndForUpdate();
    return;
  }
  // With a tray this opens the help window and leaves the main window hidden; without one both are
  // shown. An optional update shows its dialog instead of the help window.
  FinishLogin(ShowAfterLogin(false), true);
}

void Launcher::OnLoggedOut() {
  if (logging_out_) return;
  // Set before GetLoginFrame is called below, which reads it to put the new window into its
  // waiting state.
  logging_out_ = true;
  QOR_LOG_INFO("User has logged out. Session is destroyed");
  c_.web_app_presenter.WebLogout();
  Settings& settings = c_.session.GetSettings();
  // Forgotten on disk as well, so that the next launch asks for a login instead of repeating this
  // one.
  settings.ForgetCredentials();
  c_.settings_io.Write(c_.fs, settings);
  HideAllFrames();
  c_.transfer_queue_presenter.ResetCachedData();
  ShowFrame(GetLoginFrame());
  // The engine's work in flight (a large file being digested, say) ends before the connection
  // is touched; the GUI thread answers meanwhile.
  if (engine_stop_wait_.joinable()) engine_stop_wait_.join();
  // Holds a raw `this`; OnExit and the destructor join the thread, so it cannot outlive the
  // launcher.
  engine_stop_wait_ = std::thread([this] {
    StopEngine({c_.backup, c_.sync, c_.io, c_.cache});
    WaitForEngineStop({c_.backup, c_.sync, c_.io, c_.cache}, seams_.stop_patience);
    Post([this] { OnEngineStopped(); });
  });
}

void Launcher::OnEngineStopped() {
  logging_out_ = false;
  if (exited_) return;
  c_.history.clear_downloads();
  c_.history.clear_uploads();
  c_.keys.remove_keys();
  c_.cache.Reset();
  CloseUserDatabase(c_.keys, c_.db, c_.restore_db);
  // After the clean-up, so that the form is not offered while the last user's data is still being
  // removed. The window may have been closed in the meantime.
  if (IsLive(login_)) static_cast<LoginFrame*>(login_)->Reset();
}

void Launcher::OnSessionRefreshed() {
  if (c_.session.is_version_ok()) return;
  if (c_.session.is_force_update()) {
    QOR_LOG_INFO("Force update occurred");
    HideAllFrames();
    tray_->HideSelf();
    c_.session_manager.silent_logout();
    // Unlike at login, the engine may be at work here. It is told to stop before the dialog, which
    // can stay open for as long as the user likes.
    c_.io.Interrupt();
    c_.sync.Stop();
    EndForUpdate();
    return;
  }
  QOR_LOG_INFO("Optional update occurred");
  RunUpdateDialog(nullptr);
}

void Launcher::EndForUpdate() {
  // Whether the user updated or cancelled, a forced update ends the program.
  RunUpdateDialog(nullptr);
  web_app_->SetExiting(true);
  seams_.leave_main_loop();
}

void Launcher::RunUpdateDialog(wxFrame* parent) {
  // The callback ends the process directly, without passing through OnExit.
  UpdateFrame dialog(c_.update_presenter, parent, [this] { seams_.end_process(0); });
  // Runs an event loop of its own: posted steps and events are still handled while this call
  // waits.
  dialog.ShowModal();
}

// Application-level events.

void Launcher::MacReopenApp() {
  wxCommandEvent event(wxEVT_SHOW_MAIN_FRAME, 0);
  app_events_.ProcessEvent(event);
}

bool Launcher::OSXOnShouldTerminate() {
  if (web_app_ != nullptr) web_app_->SetExiting(true);
  seams_.leave_main_loop();
  return true;
}

void Launcher::OnShowMainFrame(wxCommandEvent&) {
  // While an update is forced, neither the main window nor the login window is offered.
  if (c_.session.is_force_update()) return;
  ShowFrame(c_.session.is_logged_in() ? GetWebAppFrame() : GetLoginFrame());
}

// Low power is left on activation and entered on deactivation, but only if the web window is
// hidden. While it is shown, losing the focus changes nothing.
void Launcher::OnActivateApp(wxActivateEvent& event) {
  QOR_LOG_DEBUG("Activate {}", event.GetActive());
  if (event.GetActive()) {
    QOR_LOG_DEBUG("Chrome leave low power");
    wxCef::Get()->DisableLowPower();
  } else if (web_app_ != nullptr && web_app_->IsShown()) {
    QOR_LOG_DEBUG("Cant go idle");
  } else {
    QOR_LOG_DEBUG("Chrome enter low power");
    wxCef::Get()->EnableLowPower();
  }
}

void Launcher::OnEndSession(wxCloseEvent&) {
  QOR_LOG_INFO("End session received");
  // Runs the exit here instead of leaving the main loop, as the session may not wait for the loop
  // to unwind.
  OnExit();
}

void Launcher::OnQueryEndSession(wxCloseEvent&) {
  QOR_LOG_INFO("query_end_session received");
  // With the program's own end_process the call does not return, so whichever session event comes
  // first does the whole exit.
  OnExit();
}

// Windows.

bool Launcher::IsLive(wxFrame* frame) {
  // The toolkit deletes a destroyed top-level window later, in idle time. Until then the pointer
  // is still set, and reusing it would show a window about to vanish.
  return frame != nullptr && !wxTheApp->IsScheduledForDestruction(frame);
}

void Launcher::ForgetOnDestroy(wxFrame* frame, std::function<void()> forget) {
  std::weak_ptr<int> alive = alive_;
  frame->Bind(wxEVT_DESTROY, [frame, alive, forget](wxWindowDestroyEvent& event) {
    if (event.GetEventObject() == frame && !alive.expired()) forget();
    event.Skip();
  });
}

void Launcher::ForgetOnClose(wxFrame* frame, std::function<void()> forget) {
  std::weak_ptr<int> alive = alive_;
  frame->Bind(wxEVT_CLOSE_WINDOW, [frame, alive, forget](wxCloseEvent& event) {
    if (event.GetEventObject() == frame && !alive.expired()) forget();
    // Without this the close request would stop here, leaving a window open that no member points
    // to.
    event.Skip();
  });
}

void Launcher::ShowFrame(wxFrame* frame) {
  // GetWebAppFrame can return null, before OnInit has made the window or after OnExit.
  if (frame == nullptr) return;
  frame->Show(true);
  ui::Utils::BringToFront(frame);
}

wxFrame* Launcher::GetLoginFrame() {
  if (!IsLive(login_)) {
    auto* frame = new LoginFrame(c_.login_presenter);
    ForgetOnDestroy(frame, [this, frame] {
      // A replacement may exist before the old window's destroy event arrives. Without this check
      // the old one would clear the new pointer and take the presenter's new view away.
      if (login_ != frame) return;
      login_ = nullptr;
      c_.login_presenter.SetView(nullptr);
    });
    c_.login_presenter.SetView(frame);
    login_ = frame;
  }
  // No new login before the last session's engine has stopped.
  if (logging_out_) static_cast<LoginFrame*>(login_)->ShowWaiting();
  return login_;
}

// A window waiting for deletion is replaced, not revived, so two may exist for a moment; the
// comparison in the handler keeps the newer one's pointer.
wxFrame* Launcher::GetFolderSelectionFrame() {
  if (IsLive(folder_selection_)) return folder_selection_;
  auto* frame =
      new FolderSelectionFrame(nullptr, c_.folder_selection_presenter, seams_.choose_backup_folder);
  ForgetOnDestroy(frame, [this, frame] {
    if (folder_selection_ == frame) folder_selection_ = nullptr;
  });
  folder_selection_ = frame;
  return folder_selection_;
}

wxFrame* Launcher::GetAboutFrame() {
  if (IsLive(about_)) return about_;
  auto* frame = new AboutFrame();
  ForgetOnDestroy(frame, [this, frame] {
    if (about_ == frame) about_ = nullptr;
  });
  about_ = frame;
  return about_;
}

wxFrame* Launcher::GetSettingsFrame() {
  if (IsLive(settings_)) return settings_;
  auto* frame = new SettingsFrame(nullptr, c_.settings_presenter);
  ForgetOnDestroy(frame, [this, frame] {
    if (settings_ == frame) settings_ = nullptr;
  });
  settings_ = frame;
  return settings_;
}

wxFrame* Launcher::GetTransferQueueFrame() {
  if (IsLive(transfer_queue_)) return transfer_queue_;
  auto* frame = new TransferQueueFrame(c_.transfer_queue_presenter);
  c_.transfer_queue_presenter.SetView(frame);
  // Bound to the close request, so the presenter lets go of the window before its destruction
  // begins.
  ForgetOnClose(frame, [this, frame] {
    if (transfer_queue_ != frame) return;
    transfer_queue_ = nullptr;
    c_.transfer_queue_presenter.SetView(nullptr);
  });
  transfer_queue_ = frame;
  return transfer_queue_;
}

wxFrame* Launcher::GetRestoreFrame() {
  if (IsLive(restore_)) return restore_;
  RestoreFrame::Options options;
  // A restore was queued: its downloads show in the transfer queue, on its download tab.
  options.show_download_queue = [this] {
    // The cast holds because the getter stores no other type. The window may be new or already
    // open.
    auto* queue = static_cast<TransferQueueFrame*>(GetTransferQueueFrame());
    ShowFrame(queue);
    queue->ShowDownloadTab();
  };
  auto* frame = new RestoreFrame(c_.restore_presenter, options);
  c_.restore_presenter.SetView(frame);
  // Can run twice for one window, on its close and on its destruction; the second run finds
  // another value in restore_ and returns.
  const auto forget = [this, frame] {
    if (restore_ != frame) return;
    restore_ = nullptr;
    c_.restore_presenter.SetView(nullptr);
  };
  ForgetOnClose(frame, forget);
  // Also when it is destroyed without a close request, at exit.
  ForgetOnDestroy(frame, forget);
  restore_ = frame;
  return restore_;
}

wxFrame* Launcher::GetHelpFrame() {
  if (IsLive(help_)) return help_;
  auto* frame = new HelpFrame(c_.login_presenter, this);
  help_ = frame;
  // Only a close request clears the pointer here. HideAllFrames and OnExit, which destroy the
  // window directly, null it themselves.
  ForgetOnClose(frame, [this, frame] {
    if (help_ == frame) help_ = nullptr;
  });
  return help_;
}

// Unlike the other getters this one never makes a window: OnInit does so once.
wxFrame* Launcher::GetWebAppFrame() { return web_app_; }

void Launcher::ShowUpdateDialog() { RunUpdateDialog(nullptr); }

void Launcher::HideAllFrames() {
  // Goes over copies of the pointers, so the close handlers may null the members meanwhile.
  // Close(true) gives a window no right to refuse.
  for (wxFrame* frame : {login_, restore_, transfer_queue_, about_, folder_selection_, settings_}) {
    if (IsLive(frame)) frame->Close(true);
  }
  // No close request reaches the help window's handler this way.
  if (help_ != nullptr) std::exchange(help_, nullptr)->Destroy();
  // Only hidden, because no later step would make it again.
  if (web_app_ != nullptr) web_app_->Show(false);
}

// Destroys nothing itself: leaving the main loop leads to OnExit, which takes the windows down.
void Launcher::DestroyAllFrames() {
  if (web_app_ != nullptr) web_app_->SetExiting(true);
  seams_.leave_main_loop();
}
