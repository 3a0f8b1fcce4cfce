#ifndef APP_APP_EVENTS_H_
#define APP_APP_EVENTS_H_

#include <wx/event.h>

// Raised on the application object when the user asks for the running program again (here a
// second launch): shows the web-application window when logged in, else the login window.
wxDECLARE_EVENT(wxEVT_SHOW_MAIN_FRAME, wxCommandEvent);

#endif  // APP_APP_EVENTS_H_
