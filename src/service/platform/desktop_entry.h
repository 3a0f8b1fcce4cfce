#ifndef QOR_DESKTOP_ENTRY_H_
#define QOR_DESKTOP_ENTRY_H_

#include <optional>
#include <string>

namespace platform {

// The text of an XDG autostart desktop entry that starts `executable` (a UTF-8 path) with the
// single argument "hide". Nothing when the path is empty or holds a line break or another
// control character, which no quoting can carry in an entry's one-line values.
std::optional<std::string> autostart_desktop_entry(const std::string& name,
                                                   const std::string& executable);

// `argument` as one literal word of an Exec value, as the entry file holds it: in double
// quotes with " ` $ \ escaped, then the string escape of backslashes, and '%' as "%%".
// Control characters must have been refused before.
std::string exec_argument(const std::string& argument);

}  // namespace platform

#endif  // QOR_DESKTOP_ENTRY_H_
