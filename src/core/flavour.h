#ifndef QOR_FLAVOUR_H_
#define QOR_FLAVOUR_H_

#include <wx/app.h>

// The product variant's hook into the GUI toolkit's start-up: registers `app_class` as the
// factory of the application object. Used once, in the application object's source file; the
// program's own main starts the toolkit. The rest of the flavour (colours, pictures, the
// language table) is built in and needs no set-up.
#define TAVRENHOLT_IMPLEMENT_FLAVOUR(app_class) wxIMPLEMENT_APP_NO_MAIN(app_class)

#endif  // QOR_FLAVOUR_H_
