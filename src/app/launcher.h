#ifndef APP_LAUNCHER_H_
#define APP_LAUNCHER_H_

#include <wx/event.h>
#include <wx/string.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/platform/tray_route.h"
#include "rx/subscription.h"
#include "ui/frames/app_frames.h"

class TaskBarIcon;
class TerminationSignals;
class WebAppFrame;
class wxActivateEvent;
class wxCloseEvent;
class wxFrame;
class wxWindow;
class wxWindowDestroyEvent;
struct Composition;

namespace qor {
enum class session_state;
}  // namespace qor

// What the launcher needs of the process and the desktop; tests put in their own, so that no
// test leaves the main loop, ends the process or depends on a tray.
struct LauncherSeams {
  // Asks the toolkit to leave its main loop; the application's exit follows (wxExit).
  std::function<void()> leave_main_loop;
  // Ends the process at once with the status, without static destructors (_Exit).
  std::function<void(int)> end_process;
  // Which tray the desktop offers (DetectTrayRoute).
  std::function<TrayRoute()> detect_tray;
  // The least time between a logout and its clean-up on the GUI thread.
  std::chrono::milliseconds logout_floor{500};
  // How long logout and exit wait for each service to stop.
  std::chrono::milliseconds stop_patience{30000};
  // Asks the user for a folder to back up; empty: the toolkit's directory dialog.
  std::function<std::optional<wxString>()> choose_backup_folder;

  // The program's own: the toolkit's exit, _Exit and the desktop's tray.
  static LauncherSeams Program();
};

// The life of the program on the GUI thread: start-up with the automatic login, the reaction to
// every session state, the windows it creates on demand, and the exit. The application object
// drives it from the toolkit's hooks; `app_events` is that object, the target of
// dispatch_async_main and of the application-level events. Log lines name this unit.
class Launcher : public AppFrames {
 public:
  Launcher(Composition& composition, wxEvtHandler& app_events, LauncherSeams seams);
  ~Launcher() override;
  Launcher(const Launcher&) = delete;
  Launcher& operator=(const Launcher&) = delete;

  // Whether the process arguments (the program path first) ask for a start without the main
  // window: the first argument after the path is exactly "hide".
  static bool IsHideArgument(const std::vector<std::string>& args);

  // The toolkit's start-up: `args` are the process arguments, the program path first. False
  // ends the program at once (another copy is running and has been asked to show itself).
  bool OnInit(const std::vector<std::string>& args);
  // The one way out: stops everything in order and ends the process. Returns only when the
  // seam's end_process does.
  int OnExit();
  void Autologin(bool hide);
  // After every login, on the GUI thread: opens the user's database and starts the backup.
  void OnLoginInit();
  // Once per run.
  void SubscribeToSessionState();
  // The user asks for the running program again: raises wxEVT_SHOW_MAIN_FRAME at once.
  void MacReopenApp();
  // The system or the session asks the program to end: it leaves its main loop and exits.
  bool OSXOnShouldTerminate();

  // AppFrames.
  void ShowFrame(wxFrame* frame) override;
  wxFrame* GetLoginFrame() override;
  wxFrame* GetFolderSelectionFrame() override;
  wxFrame* GetAboutFrame() override;
  wxFrame* GetSettingsFrame() override;
  wxFrame* GetTransferQueueFrame() override;
  wxFrame* GetRestoreFrame() override;
  wxFrame* GetHelpFrame() override;
  wxFrame* GetWebAppFrame() override;
  void ShowUpdateDialog() override;
  void HideAllFrames() override;
  void DestroyAllFrames() override;

  TaskBarIcon* tray_icon() const { return tray_; }
  bool subscribed() const { return subscribed_.load(); }

 private:
  // Runs `step` later on the GUI thread, unless this object is gone by then.
  void Post(std::function<void()> step);
  void ApplySettingsOrWriteDefaults();
  // Whether the web-application window is shown after a login: when asked for, and always
  // when no tray would let the user reach it.
  bool ShowAfterLogin(bool asked) const;
  void OnSessionState(qor::session_state state);
  // The GUI-thread steps of the session states.
  void OnLoggedIn(const std::string& login_name, const std::string& password);
  void OnLoggedOut();
  // The end of a logout once the engine has stopped: the user's data goes, and the login
  // window offers its form again.
  void OnEngineStopped();
  void OnSessionRefreshed();
  // The accepted and optional-update ends of a login, shared with the automatic login: the
  // page is logged in, the database opened and the backup started; `help` shows the help
  // window after an accepted login.
  void FinishLogin(bool show, bool help);
  // The end of a forced update: the dialog with no parent, then the end of the program.
  void EndForUpdate();
  void RunUpdateDialog(wxFrame* parent);

  void OnShowMainFrame(wxCommandEvent& event);
  void OnActivateApp(wxActivateEvent& event);
  void OnEndSession(wxCloseEvent& event);
  void OnQueryEndSession(wxCloseEvent& event);

  // Binds `forget` to the window's destroy notification, run only for the window itself: a
  // child's notification reaches the frame too.
  void ForgetOnDestroy(wxFrame* frame, std::function<void()> forget);
  // The same for the close request, which then goes on to destroy the window.
  void ForgetOnClose(wxFrame* frame, std::function<void()> forget);
  // A set pointer whose window is already scheduled for destruction counts as gone.
  static bool IsLive(wxFrame* frame);

  Composition& c_;
  wxEvtHandler& app_events_;
  LauncherSeams seams_;
  TrayRoute tray_route_ = TrayRoute::kNone;
  std::atomic<bool> subscribed_{false};
  rx::composite_subscription session_states_;
  // Steps posted to the GUI thread and window handlers check it, so none runs on a launcher
  // that is gone.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  std::unique_ptr<TerminationSignals> signals_;
  // From a logout until its engine has stopped (GUI thread): the login window waits, and a
  // second logout adds nothing. The wait itself runs on a thread of its own.
  bool logging_out_ = false;
  bool exited_ = false;
  std::thread engine_stop_wait_;

  TaskBarIcon* tray_ = nullptr;
  wxFrame* login_ = nullptr;
  wxFrame* about_ = nullptr;
  wxFrame* folder_selection_ = nullptr;
  wxFrame* settings_ = nullptr;
  wxFrame* transfer_queue_ = nullptr;
  wxFrame* restore_ = nullptr;
  WebAppFrame* web_app_ = nullptr;
  wxFrame* help_ = nullptr;
};

#endif  // APP_LAUNCHER_H_
