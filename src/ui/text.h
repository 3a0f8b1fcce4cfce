#ifndef UI_TEXT_H_
#define UI_TEXT_H_

#include <wx/string.h>

#include <string>

namespace ui {

// Text from the services into the toolkit. Both are lossy on purpose: a file name on disk may
// be any bytes, and the GUI thread must show it, never throw. Text out of the toolkit is UTF-8
// through wxString::utf8_string(), never the C locale's conversion.

// UTF-8 (or raw bytes): every malformed sequence shows as U+FFFD.
wxString FromUtf8Lossy(const std::string& text);
// UTF-16 code units, one per element (the services' wide strings): every unpaired surrogate
// shows as U+FFFD.
wxString FromUtf16Units(const std::wstring& units);

}  // namespace ui

#endif  // UI_TEXT_H_
