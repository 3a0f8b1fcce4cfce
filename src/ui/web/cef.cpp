/*
 * Keeps the process-wide state of the web view, which runs on wxWebView's WebKit backend.
 * StartProcesses takes the command line, Init checks the backend and starts a periodic timer, and
 * OnBrowserCreated prepares the engine at the first browser. Shutdown stops the timer and forgets
 * website data if a browser was ever reported. Init and OnBrowserCreated do their work once; later
 * calls return at once.
 */
#include "ui/web/cef.h"

#include <wx/webview.h>

#include <cstdio>
#include <stdexcept>

#include "log.h"
#include "ui/web/platform/web_engine.h"
#include "ui/web/platform/web_process.h"

wxCefLoopTimer::wxCefLoopTimer() : wxTimer() {}

void wxCefLoopTimer::Notify() {}

wxCef* wxCef::Get() {
  // Never deleted, so its destructor does not run during the teardown of statics at exit.
  static wxCef* const instance = new wxCef;
  return instance;
}

wxCef::wxCef() : backend_(wxWebViewBackendWebKit) {}

int wxCef::StartProcesses(int argc, char** argv) {
  arguments_.assign(argv, argv + argc);
  return ui::web::platform::ExecuteProcess(argc, argv);
}

void wxCef::Init() {
  if (initialised_) return;
  initialised_ = true;
  available_ = ui::web::platform::BackendAvailable(backend_);
  if (!available_) ReportStartFailure();
  timer_ = std::make_unique<wxCefLoopTimer>();
  RestartTimer(kNormalPeriodMs);
}

void wxCef::OnBrowserCreated() {
  if (context_started_) return;
  context_started_ = true;
  ui::web::platform::PrepareEngine([] { PrintDiagnostic("On context initialized"); });
}

void wxCef::EnableLowPower() { RestartTimer(kLowPowerPeriodMs); }

void wxCef::DisableLowPower() { RestartTimer(kNormalPeriodMs); }

void wxCef::Shutdown() {
  if (timer_) timer_->Stop();
  if (context_started_) ui::web::platform::ForgetWebsiteData(std::chrono::seconds(2));
}

bool wxCef::SetCaFile(const std::string& pem_file) {
  // Dropped before loading, so a file that fails does not leave the earlier authorities in place.
  authorities_.reset();
  if (pem_file.empty()) return true;
  try {
    authorities_ = std::make_shared<const ui::web::platform::TrustedAuthorities>(pem_file);
    return true;
  } catch (const std::runtime_error& error) {
    QOR_LOG_ERROR("Web view keeps the system's authorities only: {}", error.what());
    return false;
  }
}

void wxCef::ReportStartFailure() {
  available_ = false;
  if (failure_reported_) return;
  failure_reported_ = true;
  PrintDiagnostic("CEF FAILED TO START");
}

void wxCef::PrintDiagnostic(const char* line) {
  std::fputs(line, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void wxCef::RestartTimer(int period_ms) {
  // Before Init there is no timer and the request is lost: Init then starts at the normal period.
  if (timer_) timer_->Start(period_ms, wxTIMER_CONTINUOUS);
}
