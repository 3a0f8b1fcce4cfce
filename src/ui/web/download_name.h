#ifndef UI_WEB_DOWNLOAD_NAME_H_
#define UI_WEB_DOWNLOAD_NAME_H_

#include <functional>
#include <string>

namespace ui::web {

// The name a download is saved under, from the name the page suggests (UTF-8): only the part
// after the last '/' or '\', without control characters, without leading and trailing dots and
// spaces (no hidden files, no "." or ".."); "download" when nothing is left.
std::string SafeDownloadName(const std::string& suggested);

// The file a download named `name` (already safe) is written to: `folder`, "/", then the name;
// `fallback_folder` when `folder` is empty. When `taken` says the path is in use, the first free
// "stem (n).ext" (n = 1, 2, ...) instead, so no existing file is ever overwritten.
std::string DownloadTarget(const std::string& folder, const std::string& name,
                           const std::string& fallback_folder,
                           const std::function<bool(const std::string&)>& taken);

// The file name a Content-Disposition header value gives: the UTF-8 "filename*" parameter
// (percent-decoded) when there is one, else "filename" (quotes and escapes removed); "" when it
// names none. Not sanitised.
std::string DispositionFileName(const std::string& header);

// True when a file name the header value could give names a folder too: it holds a '/', plain
// or percent-encoded, anywhere.
bool DispositionHoldsPath(const std::string& header);

// True when the header value's disposition type is "attachment", in any case.
bool IsAttachmentDisposition(const std::string& header);

}  // namespace ui::web

#endif  // UI_WEB_DOWNLOAD_NAME_H_
