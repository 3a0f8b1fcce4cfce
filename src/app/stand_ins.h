#ifndef APP_STAND_INS_H_
#define APP_STAND_INS_H_

// Stand-ins for the windows and presenters whose own builds come later: the transfer queue and
// folder selection windows. Each offers exactly what the application calls on the real one, so
// that the program runs end to end meanwhile; the application's accessors (Launcher::Get*Frame)
// are where the real windows replace them.

#include <wx/frame.h>

#include <string>
#include <vector>

#include "ui/web/cef_download_item.h"

class wxStaticText;

// A plain window with a title and a line saying what it will hold.
class StandInFrame : public wxFrame {
 public:
  StandInFrame(wxWindow* parent, const wxString& title, const wxSize& size, const wxString& text);

 protected:
  wxStaticText* text_;
};

// The transfer-queue presenter's operations the application calls.
class TransferQueueStandInPresenter {
 public:
  void SetView(wxFrame* view) { view_ = view; }
  wxFrame* view() const { return view_; }
  void ResetCachedData() {}
  // The web view's download reports: the latest of each download, in the order they began.
  void OnWebDownload(const wxCefDownloadItem& item);
  const std::vector<wxCefDownloadItem>& web_downloads() const { return web_downloads_; }

 private:
  wxFrame* view_ = nullptr;
  std::vector<wxCefDownloadItem> web_downloads_;
};

#endif  // APP_STAND_INS_H_
