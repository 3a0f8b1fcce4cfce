/*
 * Gives the declared event types their single definition, which the linker needs.
 */
#include "ui/web/cef_events.h"

wxDEFINE_EVENT(wxEVT_CEF_LOAD_START, wxCommandEvent);
wxDEFINE_EVENT(wxEVT_CEF_LOAD_END, wxCommandEvent);
wxDEFINE_EVENT(wxEVT_CEF_TITLE_CHANGED, wxCommandEvent);
wxDEFINE_EVENT(wxEVT_CEF_ERROR, wxCommandEvent);
