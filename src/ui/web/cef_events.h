#ifndef UI_WEB_CEF_EVENTS_H_
#define UI_WEB_CEF_EVENTS_H_

#include <wx/event.h>

// What a web view (wxCefView) tells its window. Each is a command event queued on the view: its
// id is the view's, it has no event object, and its string is the address (load start and
// end), the new title, or the engine's error text. Unhandled, they travel up to the parents.
wxDECLARE_EVENT(wxEVT_CEF_LOAD_START, wxCommandEvent);
wxDECLARE_EVENT(wxEVT_CEF_LOAD_END, wxCommandEvent);
wxDECLARE_EVENT(wxEVT_CEF_TITLE_CHANGED, wxCommandEvent);
wxDECLARE_EVENT(wxEVT_CEF_ERROR, wxCommandEvent);

#endif  // UI_WEB_CEF_EVENTS_H_
