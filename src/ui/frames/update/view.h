#ifndef UI_FRAMES_UPDATE_VIEW_H_
#define UI_FRAMES_UPDATE_VIEW_H_

#include <wx/string.h>

#include <cstdint>

namespace update {

// The update dialog as its presenter sees it. Called on the GUI thread only.
class View {
 public:
  virtual ~View() = default;

  // Bytes received so far; `total` is 0 while the server has sent no length.
  virtual void OnDownloadUpdate(uint64_t done, uint64_t total) = 0;
  // The transfer has ended and the package is being checked.
  virtual void OnDownloadComplete() = 0;
  // `message` is already translated.
  virtual void OnShowError(const wxString& message) = 0;
  // The installer runs: the program ends now.
  virtual void OnUpdateComplete() = 0;
};

}  // namespace update

#endif  // UI_FRAMES_UPDATE_VIEW_H_
