#include "ui/dialog_frame.h"

#include <wx/checkbox.h>
#include <wx/display.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>

#include "core/theme.h"
#include "ui/advanced_button.h"

namespace {

constexpr int kEnter = 13;
const wxSize kButtonSize(80, 30);
constexpr int kButtonBorder = 2;
constexpr int kButtonRowBorder = 3;  // beside the check box

struct button_spec {
  int flag;
  int default_flag;
  const char* label;
};

constexpr button_spec kButtons[] = {
    {DIALOG_OK, DIALOG_OK_DEFAULT, "OK"},
    {DIALOG_YES, DIALOG_YES_DEFAULT, "Yes"},
    {DIALOG_NO, DIALOG_NO_DEFAULT, "No"},
    {DIALOG_CANCEL, DIALOG_CANCEL_DEFAULT, "Cancel"},
};

// Enter picks the first default in this order, whether or not its button is shown.
constexpr button_spec kEnterPriority[] = {kButtons[2], kButtons[3], kButtons[1], kButtons[0]};

wxFont message_font() { return wxFont(wxFontInfo(11).AntiAliased()); }

int text_width(const wxWindow& window, const wxString& text, const wxFont& font) {
  int widest = 0;
  for (const wxString& line : wxSplit(text, '\n', '\0')) {
    int w = 0;
    window.GetTextExtent(line, &w, nullptr, nullptr, nullptr, &font);
    widest = std::max(widest, w);
  }
  return widest;
}

// The widest a message box may grow: three quarters of the screen, so a long server error
// neither leaves the screen nor makes lines too long to read.
int widest_dialog(const wxWindow& window) {
  const int index = wxDisplay::GetFromWindow(&window);
  return wxDisplay(index == wxNOT_FOUND ? 0u : static_cast<unsigned>(index))
             .GetClientArea()
             .GetWidth() *
         3 / 4;
}

// The message text; one wider than the screen allows is wrapped, and the width it then takes
// is returned through `width`.
wxStaticText* make_message(wxDialog& dialog, const wxString& message, int margin, int& width) {
  const wxFont font = message_font();
  auto* text = new wxStaticText(&dialog, wxID_ANY, message, wxDefaultPosition, wxDefaultSize,
                                wxALIGN_CENTRE_HORIZONTAL);
  text->SetFont(font);
  width = text_width(dialog, message, font);
  const int widest = widest_dialog(dialog) - margin;
  if (width > widest && widest > 0) {
    text->Wrap(widest);
    width = std::min(widest, text_width(dialog, text->GetLabel(), font));
  }
  return text;
}

AdvancedButton* make_button(wxDialog& dialog, const wxString& label) {
  auto* button = new AdvancedButton(&dialog, wxID_ANY, label);
  button->SetBackgroundColour(Theme::GetColour(UI_PRIMARY));
  button->SetHoverColor(Theme::GetColour(UI_PRIMARY_HOVER));
  button->SetTextColour(Theme::GetColour(UI_PRIMARY_TEXT));
  return button;
}

// Fixes the button's size to `size`, widened where the label would not fit: GTK renders the
// label font at 96 DPI, about a third larger than the sizes were chosen for.
void fix_size(AdvancedButton& button, wxSize size) {
  int label_width = 0;
  button.GetTextExtent(button.GetText(), &label_width, nullptr, nullptr, nullptr,
                       &button.GetTextFont());
  size.SetWidth(std::max(size.GetWidth(), label_width + 15));
  button.SetSize(size);
  button.SetMinSize(size);
  button.SetMaxSize(size);
}

// What the rows of a vertical sizer need at the least, stacked. The sizer's own minimum is
// larger: it scales every row up to keep the rows' proportions.
wxSize stacked_minimum(wxSizer& rows) {
  rows.CalcMin();
  wxSize needed(0, 0);
  for (const wxSizerItem* row : rows.GetChildren()) {
    const wxSize min = row->GetMinSizeWithBorder();
    needed.SetWidth(std::max(needed.GetWidth(), min.GetWidth()));
    needed.IncBy(0, min.GetHeight());
  }
  return needed;
}

// Sizes the dialog to `size`, or larger where its content needs it, and centres it.
void place(wxDialog& dialog, const wxSize& size) {
  dialog.SetSize(size);
  const wxSize needed = stacked_minimum(*dialog.GetSizer());
  const wxSize client = dialog.GetClientSize();
  if (client.GetWidth() < needed.GetWidth() || client.GetHeight() < needed.GetHeight())
    dialog.SetClientSize(std::max(client.GetWidth(), needed.GetWidth()),
                         std::max(client.GetHeight(), needed.GetHeight()));
  dialog.Layout();
  dialog.CentreOnScreen(wxBOTH);
}

}  // namespace

DialogFrame::DialogFrame(const wxString& message, const wxString& title, int flags)
    : wxDialog(nullptr, -1, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE,
               "dialog"),
      flags_(flags) {
  SetBackgroundColour(Theme::GetColour(UI_BACKGROUND));
  int message_width = 0;
  wxStaticText* text = make_message(*this, message, 40, message_width);
  text->SetForegroundColour(Theme::GetColour(UI_TEXT));

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  for (const button_spec& spec : kButtons) {
    if ((flags & spec.flag) == 0) continue;
    AdvancedButton* button = make_button(*this, wxGetTranslation(spec.label));
    fix_size(*button, kButtonSize);
    button->SetUnderlined((flags & spec.default_flag) != 0);
    const int result = spec.flag;
    button->Bind(wxEVT_BUTTON, [this, result](wxCommandEvent&) { EndWith(result); });
    buttons->Add(button, 0, wxALL, kButtonBorder);
  }
  if (flags & DIALOG_DONT_ASK) {
    check_box_ = new wxCheckBox(this, wxID_ANY, _("Dont ask me again"));
    check_box_->SetForegroundColour(Theme::GetColour(UI_TEXT));
  }

  auto* message_row = new wxBoxSizer(wxHORIZONTAL);
  // The margin below only counts where a message of many lines makes the dialog grow: it
  // keeps the text off the buttons.
  message_row->Add(text, 1, wxALL, 10);
  auto* bottom_row = new wxBoxSizer(wxHORIZONTAL);
  if (check_box_ != nullptr) {
    // Level with the buttons' labels, however tall the platform draws a check box.
    const int box_top = kButtonRowBorder + kButtonBorder +
                        (kButtonSize.GetHeight() - check_box_->GetBestSize().GetHeight()) / 2;
    bottom_row->AddSpacer(15);
    bottom_row->Add(check_box_, 0, wxTOP, std::max(0, box_top));
    bottom_row->AddStretchSpacer(1);
    bottom_row->Add(buttons, 0, wxALL | wxEXPAND, kButtonRowBorder);
  } else {
    bottom_row->AddStretchSpacer(1);
    bottom_row->Add(buttons, 0, wxALL, 5);
    bottom_row->AddStretchSpacer(1);
  }
  auto* main = new wxBoxSizer(wxVERTICAL);
  main->Add(message_row, 2, wxEXPAND);
  main->Add(bottom_row, 1, wxEXPAND);
  SetSizer(main);
  place(*this, wxSize(message_width + 40, 110));

  Bind(wxEVT_CHAR, &DialogFrame::OnKey, this);
  Bind(wxEVT_CHAR_HOOK, &DialogFrame::OnKey, this);
}

DialogFrame::DialogFrame(const wxString& message, const wxString& title,
                         const std::vector<wxString>& labels)
    : wxDialog(nullptr, -1, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE,
               "dialog") {
  SetBackgroundColour(Theme::GetColour(UI_BACKGROUND));
  int message_width = 0;
  wxStaticText* text = make_message(*this, message, 20, message_width);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  int total = 0;
  for (size_t i = 0; i < labels.size(); ++i) {
    AdvancedButton* button = make_button(*this, labels[i]);
    int label_width = 0;
    button->GetTextExtent(labels[i], &label_width, nullptr);  // the window font, as sized
    fix_size(*button, wxSize(label_width + 25, 35));
    button->SetRadius(0);
    const int result = static_cast<int>(i);
    button->Bind(wxEVT_BUTTON, [this, result](wxCommandEvent&) { EndWith(result); });
    buttons->Add(button, 0, wxALL, 2);
    total += button->GetSize().GetWidth() + 4;
  }

  auto* main = new wxBoxSizer(wxVERTICAL);
  main->Add(text, 0, wxEXPAND | wxTOP, 10);
  main->AddStretchSpacer(1);
  main->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 10);
  SetSizer(main);
  place(*this, wxSize(std::max(message_width, total) + 20, 120));
}

DialogFrame::~DialogFrame() = default;

bool DialogFrame::IsCheckBoxSelected() const {
  return check_box_ != nullptr && check_box_->GetValue();
}

// Never skipped: Tab, Escape and Space do nothing here.
void DialogFrame::OnKey(wxKeyEvent& event) {
  if (event.GetKeyCode() != kEnter) return;
  for (const button_spec& spec : kEnterPriority) {
    if (flags_ & spec.default_flag) {
      EndWith(spec.flag);
      return;
    }
  }
}

// A second click queued before the modal loop ended finds the dialog no longer modal.
void DialogFrame::EndWith(int result) {
  if (IsModal()) EndModal(result);
}
