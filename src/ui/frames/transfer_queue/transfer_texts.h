#ifndef UI_FRAMES_TRANSFER_QUEUE_TRANSFER_TEXTS_H_
#define UI_FRAMES_TRANSFER_QUEUE_TRANSFER_TEXTS_H_

#include <wx/string.h>

#include <cstdint>

namespace transfer_queue {

// A byte count as the user reads it ("1.50 MB").
wxString SizeText(uint64_t bytes);
// "done / total", both as byte counts.
wxString ProgressText(uint64_t done, uint64_t total);
// The bar's value, 0 to 1000, for `done` of `total`; 0 while the total is unknown (0).
int ProgressValue(uint64_t done, uint64_t total);
// "%d queued file(s)" in the current language.
wxString QueuedText(uint64_t count);

}  // namespace transfer_queue

#endif  // UI_FRAMES_TRANSFER_QUEUE_TRANSFER_TEXTS_H_
