/*
 * Draws a rounded button by hand and fades its fill between a normal and a hover colour. The mouse
 * handlers set the hover, press and armed flags and restart or finish the fade; OnCalculate
 * advances it, and FillBrush turns flags and progress into the colour OnRender paints. A click is
 * sent as an ordinary wxEVT_BUTTON with the button's id.
 */
#include "ui/advanced_button.h"

#include <wx/dc.h>

#include "ui/utils.h"

namespace {

const wxColour kDefaultFill(71, 76, 89);
constexpr double kFadePerMs = 0.005;  // 200 ms from one colour to the other

}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(AdvancedButton, Animation)
  EVT_ENTER_WINDOW(AdvancedButton::OnMouseEnter)
  EVT_LEAVE_WINDOW(AdvancedButton::OnMouseExit)
  EVT_LEFT_DOWN(AdvancedButton::OnMouseDown)
  EVT_LEFT_UP(AdvancedButton::OnMouseClick)
wxEND_EVENT_TABLE()
    // clang-format on

    AdvancedButton::AdvancedButton(wxWindow* parent, int id, wxString label, const wxPoint& pos,
                                   const wxSize& size)
    : Animation(parent, 60, id, pos, size),
      font_(wxFontInfo(12)),
      normal_brush_(kDefaultFill),
      hover_brush_(kDefaultFill),
      pressed_brush_(kDefaultFill),
      surround_brush_(*wxWHITE),
      border_brush_(wxColour(0, 0, 0, 0)),
      label_(std::move(label)),
      text_colour_(*wxBLACK),
      hover_colour_(kDefaultFill),
      normal_colour_(kDefaultFill) {
  SetSize(-1, -1, 75, 25, wxSIZE_USE_EXISTING);
  // OnRender covers the whole area itself, so the system need not erase the background first,
  // which would flicker.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
}

AdvancedButton::~AdvancedButton() = default;

void AdvancedButton::SetText(wxString label) {
  label_ = std::move(label);
  if (auto_resize_ || wrap_text_) {
    // Measured through the window with the label font: a client DC on a window GTK has not
    // realised yet measures with the wrong font.
    const wxSize text = GetLabelExtent();
    const int width = text.GetWidth() + kLabelMargin;
    // Auto-resize only grows the button: a shorter label keeps the width reached before. Wrapping,
    // below, sets the exact size and so can shrink it again.
    if (auto_resize_) {
      const int height = GetSize().GetHeight();
      if (GetMinWidth() < width) SetMinSize(wxSize(width, height));
      if (GetSize().GetWidth() < width) SetSize(-1, -1, width, height, wxSIZE_USE_EXISTING);
    }
    if (wrap_text_) {
      const wxSize wrapped(width, text.GetHeight() + kLabelMargin);
      SetSize(-1, -1, wrapped.GetWidth(), wrapped.GetHeight(), wxSIZE_USE_EXISTING);
      SetMinSize(wrapped);
    }
  }
  Repaint();
}

wxSize AdvancedButton::GetLabelExtent() const {
  int tw = 0;
  int th = 0;
  GetTextExtent(label_, &tw, &th, nullptr, nullptr, &font_);
  return wxSize(tw, th);
}

void AdvancedButton::SetTextFont(wxFont& font) { font_ = font; }

void AdvancedButton::SetTextColour(wxColour colour) {
  text_colour_ = colour;
  Repaint();
}

bool AdvancedButton::SetBackgroundColour(const wxColour& colour) {
  // Kept apart from the brush, because FillBrush overwrites the brush with blended colours during
  // a fade.
  normal_colour_ = colour;
  normal_brush_.SetColour(colour);
  Repaint();
  return true;
}

void AdvancedButton::SetHoverColor(wxColour colour) {
  hover_colour_ = colour;
  hover_brush_.SetColour(colour);
  hover_enabled_ = true;
  Repaint();
}

void AdvancedButton::SetPressedColor(wxColour colour) {
  pressed_brush_.SetColour(colour);
  pressed_enabled_ = true;
  Repaint();
}

void AdvancedButton::SetBorderColor(wxColour colour) {
  border_colour_ = colour;
  border_brush_.SetColour(colour);
}

void AdvancedButton::SetBorderWidth(int width) { border_width_ = width; }

void AdvancedButton::SetRadius(int radius) { radius_ = radius; }

void AdvancedButton::SetUnderlined(bool underlined) { underlined_ = underlined; }

void AdvancedButton::EnableAutoResize(bool on) { auto_resize_ = on; }

void AdvancedButton::SetWrapText(bool on) { wrap_text_ = on; }

// Only the pointer is kept, so the caller's bitmap must outlive its use by the button.
void AdvancedButton::SetBitmap(wxBitmap& bitmap) { bitmap_ = &bitmap; }

void AdvancedButton::OnMouseEnter(wxMouseEvent&) {
  hovered_ = true;
  fade_progress_ = 0;
  Start();
  Repaint();
}

void AdvancedButton::OnMouseExit(wxMouseEvent&) {
  hovered_ = false;
  pressed_ = false;
  // A press that leaves the button is forgotten, so releasing the mouse after coming back sends no
  // click.
  armed_ = false;
  fade_progress_ = 0;
  Start();
  Repaint();
}

void AdvancedButton::OnMouseDown(wxMouseEvent&) {
  pressed_ = true;
  armed_ = true;
  // Ends a running fade, so the press shows its final colour at once.
  fade_progress_ = 1;
  Stop(true);
  Repaint();
}

void AdvancedButton::OnMouseClick(wxMouseEvent&) {
  if (armed_) {
    armed_ = false;
    // Queued, not handled on the spot, so this method has finished with the button before a
    // handler runs. The queue takes ownership of the event.
    QueueEvent(new wxCommandEvent(wxEVT_BUTTON, GetId()));
  }
  hovered_ = false;
  pressed_ = false;
  fade_progress_ = 1;
  Stop(true);
  Repaint();
}

// At 16 ms a step the progress grows by 0.08 and passes 1 on the 13th; the next call stops the
// animation. The overshoot does no harm, since FillBrush uses the plain target colour from 1 on.
void AdvancedButton::OnCalculate(float elapsedMs) {
  if (fade_progress_ >= 1) {
    Stop(true);
    return;
  }
  fade_progress_ += elapsedMs * kFadePerMs;
}

// Pressed wins over hovered, and hovered over normal. One progress value serves both directions:
// 0.25 means a quarter of the way towards whichever colour the pointer's last move chose.
const wxBrush& AdvancedButton::FillBrush() {
  if (pressed_ && pressed_enabled_) return pressed_brush_;
  if (hovered_ && hover_enabled_) {
    hover_brush_.SetColour(
        fade_progress_ < 1 ? ui::Utils::TransistTo(normal_colour_, hover_colour_, fade_progress_)
                           : hover_colour_);
    return hover_brush_;
  }
  // Without a hover colour set there is nothing to fade back from, so the normal colour is used
  // directly.
  normal_brush_.SetColour(fade_progress_ < 1 && hover_enabled_
                              ? ui::Utils::TransistTo(hover_colour_, normal_colour_, fade_progress_)
                              : normal_colour_);
  return normal_brush_;
}

void AdvancedButton::OnRender(wxDC& dc) {
  const wxSize size = GetSize();
  const int w = size.GetWidth();
  const int h = size.GetHeight();
  const int b = border_width_;

  dc.SetPen(*wxTRANSPARENT_PEN);
  // Read at each paint, so the corners outside the rounded shape follow the parent's current
  // colour.
  surround_brush_.SetColour(GetParent()->GetBackgroundColour());
  dc.SetBrush(surround_brush_);
  dc.DrawRectangle(0, 0, w, h);
  if (b >= 1) {
    dc.SetBrush(border_brush_);
    // The border is a full-size shape that the fill then covers except for its rim: at 75 by 25
    // with width 2, the fill is 71 by 21 at (2, 2).
    dc.DrawRoundedRectangle(0, 0, w, h, radius_);
  }
  dc.SetBrush(FillBrush());
  dc.DrawRoundedRectangle(b, b, w - 2 * b, h - 2 * b, radius_);

  dc.SetTextForeground(text_colour_);
  // A copy, so underlining does not alter the font used for measuring.
  wxFont font = font_;
  font.SetUnderlined(underlined_);
  dc.SetFont(font);
  wxCoord tw = 0;
  wxCoord th = 0;
  dc.GetTextExtent(label_, &tw, &th);
  if (bitmap_ == nullptr || !bitmap_->IsOk()) {
    dc.DrawText(label_, (w - tw) / 2, (h - th) / 2);
    return;
  }
  const int bw = bitmap_->GetWidth();
  const int bh = bitmap_->GetHeight();
  // With a width of 200 and a 16-pixel bitmap, the bitmap starts at 174 and the label ends at 164,
  // leaving 10 pixels on either side of the bitmap.
  dc.DrawBitmap(*bitmap_, w - bw - 10, (h - bh) / 2, false);
  dc.DrawText(label_, w - tw - bw - 20, (h - th) / 2);
}

void AdvancedButton::Repaint() {
  // Refresh only marks the window as dirty; Update then paints it before returning.
  Refresh();
  Update();
}
