#ifndef UI_ADVANCED_BUTTON_H_
#define UI_ADVANCED_BUTTON_H_

#include <wx/bitmap.h>
#include <wx/brush.h>
#include <wx/font.h>

#include "ui/animation.h"

// The application's push button: a rounded rectangle with a label (optionally a bitmap at the
// right), cross-fading from its normal to its hover colour in 200 ms when the pointer enters and
// back when it leaves, with an optional pressed colour. A click (press and release on the
// button) queues a wxEVT_BUTTON command event with the button's id and no event object, so it
// is delivered later from the event loop and propagates to the parents. Starts at 75 x 25.
class AdvancedButton : public Animation {
 public:
  AdvancedButton(wxWindow* parent, int id, wxString label, const wxPoint& pos = wxDefaultPosition,
                 const wxSize& size = wxDefaultSize);
  ~AdvancedButton() override;

  // Stores the label and sizes the button to it (see EnableAutoResize and SetWrapText).
  void SetText(wxString label);
  wxString GetText() const { return label_; }
  // The label's extent in the label font, measured through this window.
  wxSize GetLabelExtent() const;
  // The room SetText leaves beside and, with wrap text, around the label.
  static constexpr int kLabelMargin = 15;
  void SetTextFont(wxFont& font);
  const wxFont& GetTextFont() const { return font_; }
  void SetTextColour(wxColour colour);
  // The normal fill colour; the window's own background colour is left as it is.
  bool SetBackgroundColour(const wxColour& colour) override;
  // The hover fill colour; turns the hover fade on.
  void SetHoverColor(wxColour colour);
  // The fill shown while the left button is held down on the button.
  void SetPressedColor(wxColour colour);
  void SetBorderColor(wxColour colour);
  void SetBorderWidth(int width);
  void SetRadius(int radius);
  void SetUnderlined(bool underlined);
  bool IsUnderlined() const { return underlined_; }
  // On (the default): SetText widens the button to label width + 15, never narrowing it.
  void EnableAutoResize(bool on);
  // On: SetText sizes the button to exactly label width + 15 by label height + 15.
  void SetWrapText(bool on);
  // Keeps a pointer, not a copy: the bitmap must outlive the button.
  void SetBitmap(wxBitmap& bitmap);
  const wxBitmap* GetBitmap() const { return bitmap_; }

  void OnRender(wxDC& dc) override;
  void OnCalculate(float elapsedMs) override;

 private:
  void OnMouseEnter(wxMouseEvent& event);
  void OnMouseExit(wxMouseEvent& event);
  void OnMouseDown(wxMouseEvent& event);
  void OnMouseClick(wxMouseEvent& event);
  void Repaint();
  const wxBrush& FillBrush();

  wxFont font_;
  wxBrush normal_brush_;
  wxBrush hover_brush_;
  wxBrush pressed_brush_;
  wxBrush surround_brush_;
  wxBrush border_brush_;
  wxString label_;
  // Until set, the label draws black and both fills draw the initial fill colour.
  wxColour text_colour_;
  wxColour hover_colour_;
  wxColour normal_colour_;
  wxColour border_colour_;
  wxBitmap* bitmap_ = nullptr;
  bool hover_enabled_ = false;
  bool pressed_enabled_ = false;
  bool hovered_ = false;
  bool pressed_ = false;
  double fade_progress_ = 1.0;
  int radius_ = 5;
  int border_width_ = 1;
  bool armed_ = false;
  bool auto_resize_ = true;
  bool underlined_ = false;
  bool wrap_text_ = false;

  wxDECLARE_EVENT_TABLE();
};

#endif  // UI_ADVANCED_BUTTON_H_
