// The update dialog: offered, forced, downloading with a known length, pulsing without one,
// verifying the finished download, and the error after a download.
#include "gallery.h"
#include "testing/gui/find.h"
#include "testing/gui/input.h"
#include "ui/advanced_button.h"
#include "ui/dialog_frame.h"
#include "ui/frames/update/update_frame.h"

namespace gallery {
namespace {

class sample_presenter : public update::Presenter {
 public:
  explicit sample_presenter(bool forced) : forced_(forced) {}
  void SetView(update::View*) override {}
  bool IsForcedUpdate() override { return forced_; }
  void StartUpdate() override {}
  void CancelUpdate() override {}

 private:
  bool forced_;
};

sample_presenter offered(false);
sample_presenter forced(true);

// The dialog after its Update button was clicked, at this progress.
UpdateFrame* downloading(uint64_t done, uint64_t total) {
  auto* dialog = new UpdateFrame(offered, nullptr, [] {});
  dialog->OnDownloadUpdate(done, total);
  testing_support::click(*testing_support::find_child<AdvancedButton>(
      *dialog, [](AdvancedButton& b) { return b.GetText() == wxGetTranslation("Update"); }));
  return dialog;
}

}  // namespace

std::vector<picture> update_pictures() {
  return {
      {"update_offer",
       []() -> wxTopLevelWindow* { return new UpdateFrame(offered, nullptr, [] {}); }},
      {"update_forced",
       []() -> wxTopLevelWindow* { return new UpdateFrame(forced, nullptr, [] {}); }},
      {"update_progress", [] { return downloading(1048576, 3145728); }},
      {"update_pulse", [] { return downloading(1572864, 0); }},
      {"update_verifying",
       [] {
         UpdateFrame* dialog = downloading(3145728, 3145728);
         dialog->OnDownloadComplete();
         return dialog;
       }},
      {"update_error_after_download",
       []() -> wxTopLevelWindow* {
         return new DialogFrame(wxGetTranslation("Error. Updater checksum doesnt match."),
                                wxGetTranslation("Error!"), DIALOG_OK | DIALOG_OK_DEFAULT);
       }},
  };
}

}  // namespace gallery
