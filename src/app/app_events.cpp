/*
 * Gives the declared event type its one definition for the whole program.
 */
#include "app/app_events.h"

wxDEFINE_EVENT(wxEVT_SHOW_MAIN_FRAME, wxCommandEvent);
