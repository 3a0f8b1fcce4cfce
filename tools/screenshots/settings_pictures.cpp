// The preferences window.
#include <string>

#include "gallery.h"
#include "service/locale_service_impl.h"
#include "ui/frames/settings/settings_frame.h"

namespace gallery {
namespace {

// Builds the one picture of the preferences window, on a presenter that gives fixed sample answers
// and saves nothing. The window receives the presenter by reference, so the builder keeps it in a
// static pointer that outlives the call.
class sample_presenter : public settings::Presenter {
 public:
  explicit sample_presenter(std::string language) : language_(std::move(language)) {}
  std::string GetActiveLanguage() override { return language_; }
  std::string GetDownloadPath() override { return "/home/anna/Lataukset/Palautetut"; }
  bool IsStartupEnabled() override { return true; }
  bool IsWebPromptEnabled() override { return false; }
  void SaveSettings(const std::string&, const std::string&, bool, bool) override {}

 private:
  std::string language_;
};

wxTopLevelWindow* Preferences() {
  static sample_presenter* presenter = nullptr;
  // Frees the presenter of the previous call, so a window from that call must no longer use it; on
  // the first call the pointer is null and delete does nothing.
  delete presenter;
  presenter = new sample_presenter(locale().GetLang());
  return new SettingsFrame(nullptr, *presenter);
}

}  // namespace

std::vector<picture> settings_pictures() { return {{"preferences", Preferences}}; }

}  // namespace gallery
