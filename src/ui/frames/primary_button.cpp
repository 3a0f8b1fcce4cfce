/*
 * Builds an AdvancedButton with an empty label, then sets its text and takes the background, text
 * and hover colours from the theme's primary set.
 */
#include "ui/frames/primary_button.h"

#include "core/theme.h"
#include "ui/advanced_button.h"

AdvancedButton* MakePrimaryButton(wxWindow* parent, const wxString& label) {
  auto* button = new AdvancedButton(parent, wxID_ANY, "");
  button->SetText(label);
  button->SetBackgroundColour(Theme::GetColour(UI_PRIMARY));
  button->SetTextColour(Theme::GetColour(UI_PRIMARY_TEXT));
  button->SetHoverColor(Theme::GetColour(UI_PRIMARY_HOVER));
  return button;
}
