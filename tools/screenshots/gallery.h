#ifndef SCREENSHOTS_GALLERY_H_
#define SCREENSHOTS_GALLERY_H_

#include <wx/frame.h>
#include <wx/toplevel.h>

#include <functional>
#include <string>
#include <vector>

class LocaleServiceImpl;
class wxFlexGridSizer;
class wxPanel;

namespace gallery {

// One picture: `make` builds a top-level window, hidden, with sample data in the state to show;
// the tool shows it, waits until it is painted and saves it as <name>.png.
struct picture {
  std::string name;
  std::function<wxTopLevelWindow*()> make;
};

// Every picture, in the order they are taken (pictures.cpp).
std::vector<picture> all_pictures();

// The language the pictures are taken in: each picture sets the one it shows, since the
// catalogues stay as the previous picture left them.
LocaleServiceImpl& locale();

// The widgets of the toolkit in their typical states (widget_pictures.cpp).
std::vector<picture> widget_pictures();
// The preferences window in each language (settings_pictures.cpp).
std::vector<picture> settings_pictures();
// The update dialog in its states (update_pictures.cpp).
std::vector<picture> update_pictures();
// The restore window (restore_pictures.cpp).
std::vector<picture> restore_pictures();

// The login window and the tray menu (shell_pictures.cpp).
std::vector<picture> shell_pictures();
// The transfer-queue window in each state and the folder selection window
// (backup_windows_pictures.cpp).
std::vector<picture> backup_windows_pictures();

// The web-application window with its splash, the help and the about window
// (webapp_pictures.cpp).
std::vector<picture> webapp_pictures();

// A frame that shows widgets in rows, each with a caption at its left.
class sheet {
 public:
  explicit sheet(const wxString& title);

  // The parent for the widgets of the rows.
  wxWindow* parent();
  void add(const wxString& caption, wxWindow* widget);
  // A row of several widgets side by side.
  void add(const wxString& caption, const std::vector<wxWindow*>& widgets);
  // Sizes the frame to its rows.
  wxFrame* done();

 private:
  wxFrame* frame_;
  wxPanel* panel_;
  wxFlexGridSizer* rows_;
};

}  // namespace gallery

#endif  // SCREENSHOTS_GALLERY_H_
