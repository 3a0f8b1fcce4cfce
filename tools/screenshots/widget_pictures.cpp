// The toolkit's widgets in their typical states.
#include <wx/frame.h>

#include "core/asset_manager.h"
#include "core/theme.h"
#include "gallery.h"
#include "testing/gui/input.h"
#include "ui/advanced_button.h"
#include "ui/dialog_frame.h"
#include "ui/progress_bar.h"
#include "ui/pulse_animation.h"

namespace gallery {
namespace {

AdvancedButton* themed_button(wxWindow* parent, const wxString& label) {
  auto* button = new AdvancedButton(parent, wxID_ANY, label);
  button->SetBackgroundColour(Theme::GetColour(UI_PRIMARY));
  button->SetHoverColor(Theme::GetColour(UI_PRIMARY_HOVER));
  button->SetPressedColor(Theme::GetColour(UI_TEXT));
  button->SetTextColour(Theme::GetColour(UI_PRIMARY_TEXT));
  button->SetText(label);
  return button;
}

wxTopLevelWindow* buttons() {
  sheet page("Buttons");
  wxWindow* parent = page.parent();
  page.add("Normal", themed_button(parent, "Normal"));

  AdvancedButton* hovered = themed_button(parent, "Hover");
  testing_support::mouse_enter(*hovered);
  hovered->OnCalculate(250);  // the fade is over
  hovered->Stop(true);
  page.add("Hover (faded in)", hovered);

  AdvancedButton* fading = themed_button(parent, "Fading");
  testing_support::mouse_enter(*fading);
  fading->OnCalculate(100);  // half way
  fading->Stop(true);
  page.add("Hover, 100 ms in", fading);

  AdvancedButton* pressed = themed_button(parent, "Pressed");
  testing_support::mouse_enter(*pressed);
  testing_support::left_down(*pressed);
  page.add("Pressed", pressed);

  AdvancedButton* disabled = themed_button(parent, "Disabled");
  disabled->Disable();
  page.add("Disabled (no look of its own)", disabled);

  AdvancedButton* underlined = themed_button(parent, "Default");
  underlined->SetUnderlined(true);
  page.add("Underlined (default)", underlined);

  AdvancedButton* with_bitmap = themed_button(parent, "Restore");
  with_bitmap->SetBitmap(const_cast<wxBitmap&>(AssetManager::GetAsset(ASSET_CHECK)));
  with_bitmap->SetSize(140, 30);
  with_bitmap->SetMinSize(wxSize(140, 30));
  page.add("With a bitmap", with_bitmap);

  AdvancedButton* link = new AdvancedButton(parent, wxID_ANY, "");
  link->SetBackgroundColour(Theme::GetColour(UI_BACKGROUND));
  link->SetTextColour(Theme::GetColour(UI_PRIMARY));
  link->SetBorderWidth(0);
  link->SetUnderlined(true);
  link->SetWrapText(true);
  link->SetText("Forgot your password?");
  page.add("Link style, sized to its text", link);

  page.add("Auto-sized to a long label",
           themed_button(parent, wxString::FromUTF8("Välj mappar att säkerhetskopiera")));
  return page.done();
}

ui::ProgressBar* bar(wxWindow* parent, int value) {
  auto* bar = new ui::ProgressBar(parent, wxID_ANY, Theme::GetColour(UI_PROGRESS_TRACK),
                                  Theme::GetColour(UI_PRIMARY), ui::ProgressBar::kBar);
  bar->SetMinSize(wxSize(240, 10));
  bar->SetRadious(5);
  bar->SetMax(1000);
  bar->SetValue(value);
  return bar;
}

ui::ProgressBar* ring(wxWindow* parent, int value) {
  auto* ring = new ui::ProgressBar(parent, wxID_ANY, Theme::GetColour(UI_PROGRESS_TRACK),
                                   Theme::GetColour(UI_PRIMARY), ui::ProgressBar::kRing);
  ring->SetMinSize(wxSize(80, 80));
  ring->SetMax(1000);
  ring->SetCircleWidth(10);
  ring->SetDrawLabel(true);
  ring->SetForegroundColour(Theme::GetColour(UI_TEXT));
  ring->SetValue(value);
  return ring;
}

// A pulsing widget frozen `ms` into its pulse.
template <typename Widget>
Widget* frozen_at(Widget* widget, float ms) {
  widget->OnCalculate(ms);
  widget->Stop(true);
  return widget;
}

ui::PulseAnimation* pulse_ring(wxWindow* parent) {
  return new ui::PulseAnimation(parent, 25, 5, Theme::GetColour(UI_LOADER_RING),
                                Theme::GetColour(UI_LOADER_BACKGROUND), 1000, 5);
}

wxTopLevelWindow* progress() {
  sheet page("Progress");
  wxWindow* parent = page.parent();
  page.add("Bar at 0", bar(parent, 0));
  page.add("Bar at 250 of 1000", bar(parent, 250));
  page.add("Bar at 750 of 1000", bar(parent, 750));
  page.add("Bar at 1000", bar(parent, 1000));
  ui::ProgressBar* pulsing = bar(parent, 500);
  pulsing->Pulse(true);
  page.add("Bar pulsing, 1250 ms in", frozen_at(pulsing, 1250));
  ui::ProgressBar* ring_pulsing = ring(parent, 0);
  ring_pulsing->Pulse(true);
  page.add("Rings at 0, 420, 1000; pulsing",
           {ring(parent, 0), ring(parent, 420), ring(parent, 1000), frozen_at(ring_pulsing, 1250)});
  page.add("Pulse ring at 0, 150, 400, 800 ms",
           {pulse_ring(parent), frozen_at(pulse_ring(parent), 150),
            frozen_at(pulse_ring(parent), 400), frozen_at(pulse_ring(parent), 800)});
  return page.done();
}

}  // namespace

std::vector<picture> widget_pictures() {
  return {
      {"widget_buttons", buttons},
      {"widget_progress", progress},
      {"dialog_ok", [] { return new DialogFrame("The file could not be read.", "Error", 0x80); }},
      {"dialog_ok_default",
       [] { return new DialogFrame("Your backup is up to date.", "Backup", 0x84); }},
      {"dialog_yes_no",
       [] { return new DialogFrame("Do you want to quit completely?", "Quit", 0x31); }},
      {"dialog_yes_no_cancel_dont_ask",
       [] {
         return new DialogFrame("Stop backing up this folder and clear its queue?", "Folders",
                                0x172);
       }},
      {"dialog_cancel", [] { return new DialogFrame("Restoring 1 204 files", "Restore", 0x40); }},
      {"dialog_long_message",
       [] {
         wxString message;
         for (int i = 0; i < 12; ++i) message += "The storage quota of this account is full. ";
         return new DialogFrame(message, "Error", 0x80);
       }},
      {"dialog_labels",
       [] {
         return new DialogFrame("A file with this name already exists.", "Restore",
                                std::vector<wxString>{"Keep both", "Replace", "Skip"});
       }},
  };
}

}  // namespace gallery
