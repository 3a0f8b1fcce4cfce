#ifndef APP_STAND_INS_H_
#define APP_STAND_INS_H_

// Stand-ins for the windows and presenters whose own builds come later: the web application,
// help and about windows. Each offers exactly what the application calls on the real one, so
// that the program runs end to end meanwhile; the application's accessors (Launcher::Get*Frame)
// are where the real windows replace them.

#include <wx/frame.h>

#include <string>

class AppFrames;
class wxStaticText;

// A plain window with a title and a line saying what it will hold.
class StandInFrame : public wxFrame {
 public:
  StandInFrame(wxWindow* parent, const wxString& title, const wxSize& size, const wxString& text);

 protected:
  wxStaticText* text_;
};

// The web-application window: shows whom the page would be logged in for. Closing it hides it;
// it is destroyed only at exit.
class WebAppStandInFrame : public StandInFrame {
 public:
  WebAppStandInFrame();

  void SetExiting(bool exiting) { exiting_ = exiting; }
  bool IsExiting() const { return exiting_; }
  void ShowState(const wxString& text);

 private:
  void OnClose(wxCloseEvent& event);

  bool exiting_ = false;
};

// The web-application presenter's operations the application calls.
class WebAppStandInPresenter {
 public:
  void SetView(WebAppStandInFrame* view) { view_ = view; }
  // The page would be logged in; `show` also shows the window.
  void WebLogin(const std::string& display_name, const std::string& password, bool show);
  void WebLogout();
  // Any thread: queues a reload of the page.
  void WebReload();
  int reloads() const { return reloads_; }

 private:
  WebAppStandInFrame* view_ = nullptr;
  int reloads_ = 0;
};

// The first-run help: one page whose button opens the web-application window.
class HelpStandInFrame : public StandInFrame {
 public:
  explicit HelpStandInFrame(AppFrames* app);
};

#endif  // APP_STAND_INS_H_
