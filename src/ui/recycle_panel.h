#ifndef UI_RECYCLE_PANEL_H_
#define UI_RECYCLE_PANEL_H_

#include <wx/window.h>

#include <deque>

#include "ui/recycle_model.h"

class wxKeyEvent;
class wxMouseEvent;
class wxPanel;
class wxScrollEvent;
class wxSizeEvent;

namespace ui {

class Scrollbar;

// A list of any length shown with a small, fixed pool of row windows: as many as fit, and two
// more. Scrolling moves the pooled windows and re-binds only those that scrolled into view, so a
// list of a hundred thousand rows costs a handful of windows. Scrolled in pixels by its own
// scroll bar, the wheel (its raw rotation: 120 a notch on GTK), the cursor keys (40 pixels) and
// the page keys (the visible height). A mere hover gives the rows the keyboard focus, and while
// they have it every other key is swallowed, Tab and Escape included.
class RecyclePanel : public wxWindow {
 public:
  static constexpr int kKeyStep = 40;

  // `rowHeight` must be positive (a smaller one counts as 1); `spare` is kept and not used. The
  // model must outlive the panel.
  RecyclePanel(wxWindow* parent, RecycleModel& model, int rowHeight, int spare);
  ~RecyclePanel() override;

  // After the row count or the size changed: the pool, the scroll bar, then every row bound.
  void RefreshView();
  // Places the pool for the scroll position; re-binds every visible row with `force`, else
  // only the rows that scrolled into view.
  void RefreshData(bool force);
  // The colour of the rows' area and of the panel.
  bool SetBackgroundColour(const wxColour& colour) override;

  Scrollbar* GetScrollbar() const { return scrollbar_; }
  wxPanel* GetRowArea() const { return row_area_; }
  // The pooled row windows, topmost first.
  const std::deque<wxPanel*>& GetRows() const { return rows_; }

 private:
  void Scroll(int by);
  void OnScrolled(wxScrollEvent& event);
  void OnWheel(wxMouseEvent& event);
  void OnKey(wxKeyEvent& event);
  void OnEnter(wxMouseEvent& event);
  void OnSize(wxSizeEvent& event);
  void OnRowMotion(wxMouseEvent& event, wxWindow* row);
  void OnMotion(wxMouseEvent& event);
  void AddRowWindow();

  Scrollbar* scrollbar_;
  wxPanel* row_area_;
  std::deque<wxPanel*> rows_;
  int row_height_;
  RecycleModel& model_;
  int spare_;
  int first_visible_ = -1;
};

}  // namespace ui

#endif  // UI_RECYCLE_PANEL_H_
