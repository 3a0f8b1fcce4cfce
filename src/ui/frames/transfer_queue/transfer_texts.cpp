/*
 * Formats byte counts, queue lengths and bar positions for the transfer-queue window; plain
 * functions without state of their own.
 */
#include "ui/frames/transfer_queue/transfer_texts.h"

#include <wx/intl.h>

#include <limits>

#include "string_utils.h"
#include "ui/progress_panel.h"

namespace transfer_queue {

wxString SizeText(uint64_t bytes) { return wxString::FromUTF8(qor::to_byte_size_str(bytes)); }

wxString ProgressText(uint64_t done, uint64_t total) {
  return SizeText(done) + " / " + SizeText(total);
}

int ProgressValue(uint64_t done, uint64_t total) {
  if (total == 0) return 0;
  // More than the total is a full bar.
  if (done >= total) return ProgressPanel::kProgressRange;
  // done is below total here, so the value stays short of a full bar: 1 of 4 on the 1000-step
  // range gives 250.
  return static_cast<int>(done * ProgressPanel::kProgressRange / total);
}

wxString QueuedText(uint64_t count) {
  const unsigned n = count > std::numeric_limits<unsigned>::max()
                         ? std::numeric_limits<unsigned>::max()
                         : static_cast<unsigned>(count);
  return wxString::Format(wxGetTranslation("%d queued file", "%d queued files", n),
                          static_cast<int>(n));
}

}  // namespace transfer_queue
