#ifndef UI_RECYCLE_MODEL_H_
#define UI_RECYCLE_MODEL_H_

class wxPanel;
class wxWindow;

namespace ui {

// The rows of a RecyclePanel: how many there are, the row windows, and what each shows. Called
// on the GUI thread.
class RecycleModel {
 public:
  virtual ~RecycleModel() = default;

  // Asked at every placement, so an implementation may cache or cap it.
  virtual unsigned GetCount() = 0;
  // Fills `panel`, a window this model created, with row `row`.
  virtual void SetDataForRow(unsigned row, wxPanel* panel) = 0;
  // A new row window, a child of `parent`; the window tree owns it.
  virtual wxPanel* CreatePanel(wxWindow* parent) = 0;
};

}  // namespace ui

#endif  // UI_RECYCLE_MODEL_H_
