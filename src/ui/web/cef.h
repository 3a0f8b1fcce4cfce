#ifndef UI_WEB_CEF_H_
#define UI_WEB_CEF_H_

#include <wx/string.h>
#include <wx/timer.h>

#include <memory>
#include <string>
#include <vector>

#include "ui/web/download_updates.h"

namespace ui::web::platform {
class TrustedAuthorities;
}

// The web engine's loop timer on the GUI thread. WebKit runs on the GLib loop the toolkit
// already drives, so a tick has nothing to do; it must never run a nested loop either. The
// timer keeps its periods (10 ms, 2000 ms in low power) so the application's switching holds.
class wxCefLoopTimer : public wxTimer {
 public:
  wxCefLoopTimer();
  void Notify() override;
};

// The process-wide web engine: keeps the process arguments, starts the engine once (when the
// first web view is built), owns the loop timer and switches its period, and leaves no website
// data behind. GUI thread only.
class wxCef {
 public:
  static constexpr int kNormalPeriodMs = 10;
  static constexpr int kLowPowerPeriodMs = 2000;

  static wxCef* Get();

  // Keeps the arguments (the last ones count) and answers -1: this process is the browser
  // process, never one of the engine's own.
  int StartProcesses(int argc, char** argv);
  // First call: checks for the engine, printing "CEF FAILED TO START" when there is none (the
  // views then stay blank), and starts the loop timer at 10 ms. Later calls do nothing.
  void Init();
  // The first web view's browser exists: the engine's shared context is readied for this run,
  // and "On context initialized" is printed once it is. Later calls do nothing.
  void OnBrowserCreated();
  // The loop timer at 2000 ms or at 10 ms; nothing before Init.
  void EnableLowPower();
  void DisableLowPower();
  // Stops the loop timer and, once a view was made, removes the website data of the run from
  // disk, waiting for that at most 2 s. The program calls it at its end.
  void Shutdown();

  // Trusts the authorities of a PEM file for the certificates of web views made from now on,
  // beside the system's (the service's own authority when it has one); "" trusts the system's
  // only. False, and the system's only, when the file cannot be read.
  bool SetCaFile(const std::string& pem_file);
  const std::shared_ptr<const ui::web::platform::TrustedAuthorities>& authorities() const {
    return authorities_;
  }

  // After Init: whether web views get a browser.
  bool IsAvailable() const { return available_; }
  // Prints "CEF FAILED TO START" unless it has been printed already.
  void ReportStartFailure();
  // The engine's few diagnostics go to standard output, a line each, flushed; not to the log.
  static void PrintDiagnostic(const char* line);
  const wxString& backend() const { return backend_; }
  // The engine behind the views; before Init only. Tests name a missing one.
  void SetBackendForTesting(const wxString& backend) { backend_ = backend; }

  const std::vector<std::string>& arguments() const { return arguments_; }
  // Null until Init.
  const wxCefLoopTimer* loop_timer() const { return timer_.get(); }
  // The download ids of every view.
  ui::web::DownloadIds& download_ids() { return download_ids_; }

 private:
  wxCef();
  ~wxCef() = delete;  // lives as long as the process

  void RestartTimer(int period_ms);

  // Made by Init: a timer needs the application object, which may not exist before.
  std::unique_ptr<wxCefLoopTimer> timer_;
  std::vector<std::string> arguments_;
  bool initialised_ = false;
  bool context_started_ = false;
  bool available_ = false;
  bool failure_reported_ = false;
  wxString backend_;
  std::shared_ptr<const ui::web::platform::TrustedAuthorities> authorities_;
  ui::web::DownloadIds download_ids_;
};

#endif  // UI_WEB_CEF_H_
