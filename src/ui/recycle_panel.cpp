/*
 * Shows a long list through a few row windows that are reused as it scrolls. The scroll bar holds
 * the scroll position in pixels; the wheel and the keys change it there too, and RefreshData turns
 * it into a first row and an offset, rotates rows_ and has the model fill the rows that came into
 * view. RefreshView must run first, and again after the row count changes, because it sets the
 * pool and the range. Mouse motion goes from the rows up to the panel and into the scroll bar.
 */
#include "ui/recycle_panel.h"

#include <wx/panel.h>
#include <wx/sizer.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "ui/scrollbar.h"
#include "ui/utils.h"

namespace ui {
namespace {

const wxColour kThumb(75, 86, 104);

}  // namespace

// The row height is at least 1 because the row arithmetic divides by it.
RecyclePanel::RecyclePanel(wxWindow* parent, RecycleModel& model, int rowHeight, int spare)
    : wxWindow(parent, -1, wxDefaultPosition, wxDefaultSize, 0, "panel"),
      row_height_(std::max(1, rowHeight)),
      model_(model),
      spare_(spare) {
  // Qualified, because this class's override also colours row_area_, which does not exist yet.
  wxWindow::SetBackgroundColour(parent->GetBackgroundColour());
  scrollbar_ = new Scrollbar(this, kThumb);
  row_area_ = new wxPanel(this, -1, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER,
                          "panel");
  row_area_->SetBackgroundColour(GetBackgroundColour());
  Utils::SetDoubleBuffered(row_area_);

  auto* sizer = new wxBoxSizer(wxHORIZONTAL);
  sizer->Add(row_area_, 1, wxEXPAND);
  sizer->Add(scrollbar_, 0, wxEXPAND);
  SetSizer(sizer);

  scrollbar_->Bind(wxEVT_SCROLL_CHANGED, &RecyclePanel::OnScrolled, this);
  scrollbar_->Bind(wxEVT_SCROLL_THUMBTRACK, &RecyclePanel::OnScrolled, this);
  // The wheel is taken wherever it turns over the list: GTK passes an unhandled wheel up to the
  // parents, but a row window may take it first.
  Bind(wxEVT_MOUSEWHEEL, &RecyclePanel::OnWheel, this);
  row_area_->Bind(wxEVT_MOUSEWHEEL, &RecyclePanel::OnWheel, this);
  row_area_->Bind(wxEVT_CHAR_HOOK, &RecyclePanel::OnKey, this);
  Bind(wxEVT_ENTER_WINDOW, &RecyclePanel::OnEnter, this);
  row_area_->Bind(wxEVT_ENTER_WINDOW, &RecyclePanel::OnEnter, this);
  Bind(wxEVT_SIZE, &RecyclePanel::OnSize, this);
  row_area_->Bind(wxEVT_MOTION, [this](wxMouseEvent& event) { OnRowMotion(event, row_area_); });
  Bind(wxEVT_MOTION, &RecyclePanel::OnMotion, this);
}

// Only the pointers go; the windows are children of row_area_ and are destroyed with it.
RecyclePanel::~RecyclePanel() { rows_.clear(); }

bool RecyclePanel::SetBackgroundColour(const wxColour& colour) {
  row_area_->SetBackgroundColour(colour);
  return wxWindow::SetBackgroundColour(colour);
}

void RecyclePanel::RefreshView() {
  const int height = GetClientSize().GetHeight();
  // A row cut off at the top uncovers another at the bottom, hence the extra windows: 100 pixels
  // of 30-pixel rows give 4 + 2 = 6.
  const auto pool = static_cast<size_t>(std::ceil(static_cast<double>(height) / row_height_)) + 2;
  const unsigned count = model_.GetCount();
  // A range past 32 bits is capped: its last rows cannot be scrolled to, nothing else breaks.
  const int64_t extent = int64_t{count} * row_height_;
  const int range = static_cast<int>(std::min<int64_t>(extent, INT_MAX));
  // This also limits the position again, so a list that became shorter is not left scrolled past
  // its end.
  scrollbar_->SetScrollbarSize(scrollbar_->GetThumbPosition(),
                               row_area_->GetClientSize().GetHeight(), range);
  scrollbar_->Show(extent >= height);
  // Showing or hiding the scroll bar changes the width left for the rows, so the layout comes
  // before they are sized.
  Layout();

  while (rows_.size() > pool) {
    rows_.back()->Destroy();
    rows_.pop_back();
  }
  while (rows_.size() < pool) AddRowWindow();
  RefreshData(true);
}

void RecyclePanel::AddRowWindow() {
  wxPanel* row = model_.CreatePanel(row_area_);
  Utils::SetDoubleBuffered(row);
  row->SetSize(row_area_->GetClientSize().GetWidth(), row_height_);
  row->Hide();
  row->Bind(wxEVT_MOTION, [this, row](wxMouseEvent& event) { OnRowMotion(event, row); });
  row->Bind(wxEVT_MOUSEWHEEL, &RecyclePanel::OnWheel, this);
  rows_.push_back(row);
}

void RecyclePanel::RefreshData(bool force) {
  const int thumb = scrollbar_->GetThumbPosition();
  // Position 95 with 30-pixel rows: row 3 is first and sits at −5, the next one at 25.
  const int first = thumb / row_height_;
  int offset = -(thumb % row_height_);
  if (offset == -1) offset = -2;  // Move(x, −1) would keep the old position
  const int last = first_visible_;
  const int64_t count = model_.GetCount();
  const int width = row_area_->GetClientSize().GetWidth();
  const auto pool = static_cast<int64_t>(rows_.size());
  const auto place = [this, offset](wxPanel* row, int64_t slot) {
    row->Move(0, static_cast<int>(slot * row_height_ + offset));
  };

  // After a move by the whole pool or more no window keeps its row, so every slot is handled
  // afresh.
  if (force || last == -1 || std::llabs(int64_t{first} - last) >= pool) {
    first_visible_ = first;
    for (int64_t slot = 0; slot < pool; ++slot) {
      wxPanel* row = rows_[slot];
      const int64_t index = first + slot;
      row->SetSize(width, row_height_);
      if (index < count) {
        model_.SetDataForRow(static_cast<unsigned>(index), row);
        place(row, slot);
        row->Show();
      } else {
        row->Hide();
      }
    }
    return;
  }

  const int64_t moved = int64_t{first} - last;
  // Windows leaving at one end are reused at the other. With 6 in the pool, going from row 3 to
  // row 5 takes the front two to slots 4 and 5; going back brings the last two to slots 0 and 1.
  if (moved > 0) std::rotate(rows_.begin(), rows_.begin() + moved, rows_.end());
  if (moved < 0) std::rotate(rows_.begin(), rows_.end() + moved, rows_.end());
  first_visible_ = first;
  for (int64_t slot = 0; slot < pool; ++slot) {
    wxPanel* row = rows_[slot];
    const int64_t index = first + slot;
    if (index >= count) {
      row->Hide();
      continue;
    }
    // The other slots still hold the rows they were bound to and only change place.
    const bool wrapped = (moved > 0 && slot >= pool - moved) || (moved < 0 && slot < -moved);
    if (wrapped) model_.SetDataForRow(static_cast<unsigned>(index), row);
    row->Show();
    place(row, slot);
  }
}

void RecyclePanel::Scroll(int by) {
  // Added in 64 bits so that the sum cannot overflow; SetThumbPosition applies the real upper
  // limit.
  const int64_t wanted = int64_t{scrollbar_->GetThumbPosition()} + by;
  scrollbar_->SetThumbPosition(static_cast<int>(std::clamp<int64_t>(wanted, 0, INT_MAX)));
  RefreshData(false);
}

void RecyclePanel::OnScrolled(wxScrollEvent&) { RefreshData(false); }

// Positive rotation means up, hence the minus: a notch of 120 takes position 300 to 180.
void RecyclePanel::OnWheel(wxMouseEvent& event) { Scroll(-event.GetWheelRotation()); }

// Never skipped: the keys that do not scroll are swallowed.
void RecyclePanel::OnKey(wxKeyEvent& event) {
  const int page = row_area_->GetClientSize().GetHeight();
  switch (event.GetKeyCode()) {
    case WXK_UP:
      Scroll(-kKeyStep);
      break;
    case WXK_DOWN:
      Scroll(kKeyStep);
      break;
    case WXK_PAGEUP:
      Scroll(-page);
      break;
    case WXK_PAGEDOWN:
      Scroll(page);
      break;
    default:
      break;
  }
}

void RecyclePanel::OnEnter(wxMouseEvent& event) {
  row_area_->SetFocus();
  event.Skip();
}

void RecyclePanel::OnSize(wxSizeEvent& event) {
  Layout();
  RefreshView();
  event.Skip();
}

// Motion over the rows goes up to the panel in screen coordinates, so that a thumb drag under
// way follows the pointer while it moves over the rows.
void RecyclePanel::OnRowMotion(wxMouseEvent& event, wxWindow* row) {
  // Converted once, by the window under the pointer: at row_area_, on the way up, the event object
  // is still the row, so the position stays as it is.
  if (event.GetEventObject() == row) event.SetPosition(row->ClientToScreen(event.GetPosition()));
  // Mouse events do not propagate to parents by default.
  event.ResumePropagation(wxEVENT_PROPAGATE_MAX);
  event.Skip();
}

void RecyclePanel::OnMotion(wxMouseEvent& event) {
  wxPoint at = event.GetPosition();
  if (event.GetEventObject() == this) at = ClientToScreen(at);
  wxMouseEvent forwarded(event);
  // The scroll bar is a child of this panel, so a copy that propagated could come back to this
  // handler.
  forwarded.StopPropagation();
  forwarded.SetEventObject(scrollbar_);
  forwarded.SetPosition(wxPoint(-100, scrollbar_->ScreenToClient(at).y));
  scrollbar_->GetEventHandler()->ProcessEvent(forwarded);
}

}  // namespace ui
