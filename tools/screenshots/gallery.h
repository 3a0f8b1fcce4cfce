#ifndef SCREENSHOTS_GALLERY_H_
#define SCREENSHOTS_GALLERY_H_

#include <wx/frame.h>
#include <wx/toplevel.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

class LocaleServiceImpl;
class wxFlexGridSizer;
class wxPanel;

namespace gallery {

// One picture: `make` builds a top-level window, hidden, with sample data in the state to show;
// the tool shows it, waits until it is painted and saves it as <name>_<language>.png. A
// window's pictures are taken in every language; the toolkit's widget sheets only in English.
struct picture {
  picture(std::string picture_name, std::function<wxTopLevelWindow*()> maker,
          bool in_every_language = true)
      : name(std::move(picture_name)), make(std::move(maker)), every_language(in_every_language) {}

  std::string name;
  std::function<wxTopLevelWindow*()> make;
  bool every_language = true;
  // Set by all_pictures: the language `make` runs in.
  std::string language;

  std::string file_name() const { return name + "_" + language; }
};

// The languages of the program.
const std::vector<std::string>& languages();

// Every picture in each of its languages, in the order they are taken (pictures.cpp); `make`
// sets the picture's language first.
std::vector<picture> all_pictures();

// The program's catalogues: set to the picture's language before its window is built.
LocaleServiceImpl& locale();

// The widgets of the toolkit in their typical states (widget_pictures.cpp).
std::vector<picture> widget_pictures();
// The preferences window (settings_pictures.cpp).
std::vector<picture> settings_pictures();
// The update dialog in its states (update_pictures.cpp).
std::vector<picture> update_pictures();
// The restore window (restore_pictures.cpp).
std::vector<picture> restore_pictures();

// The login window, the message dialogs and the tray menu (shell_pictures.cpp).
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
