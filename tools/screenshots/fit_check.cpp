#include "fit_check.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/hyperlink.h>
#include <wx/radiobut.h>
#include <wx/scrolwin.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tokenzr.h>

#include <optional>
#include <sstream>

#include "ui/advanced_button.h"
#include "ui/animated_status_text.h"
#include "ui/progress_bar.h"
#include "ui/recycle_panel.h"

namespace gallery {
namespace {

// What a control shows and where: its text, the font it is drawn with, the room the text has
// and whether the toolkit's own best size for the control must fit too.
struct shown_text {
  std::string kind;
  wxString text;
  wxFont font;
  wxSize room;
  bool native = false;
  bool check_width = true;
};

// The toolkit's static texts draw "&&" as "&" and no mnemonics.
wxString LabelText(const wxWindow& window) { return wxControl::RemoveMnemonics(window.GetLabel()); }

std::optional<shown_text> ShownText(wxWindow& window) {
  const wxSize client = window.GetClientSize();
  if (auto* button = dynamic_cast<AdvancedButton*>(&window)) {
    wxFont font = button->GetTextFont();
    font.SetUnderlined(button->IsUnderlined());
    wxSize room = client;
    // The bitmap sits 10 px from the right edge, the text 10 px left of it.
    if (const wxBitmap* bitmap = button->GetBitmap(); bitmap != nullptr && bitmap->IsOk())
      room.x -= bitmap->GetWidth() + 20;
    return shown_text{"button", button->GetText(), font, room};
  }
  if (auto* status = dynamic_cast<ui::AnimatedStatusText*>(&window)) {
    wxString text = status->GetShownText();
    while (text.EndsWith(".")) text.RemoveLast();
    return shown_text{"status text", text + "....", status->GetFont(), client};
  }
  if (auto* bar = dynamic_cast<ui::ProgressBar*>(&window)) {
    if (!bar->IsLabelDrawn()) return std::nullopt;
    return shown_text{"ring label", bar->GetPercentLabel(), bar->GetFont(), client};
  }
  if (auto* label = dynamic_cast<wxStaticText*>(&window)) {
    shown_text shown{"label", LabelText(*label), label->GetFont(), client};
    // An ellipsizing label shortens a long text by design; it must still be tall enough.
    shown.check_width =
        !label->HasFlag(wxST_ELLIPSIZE_START | wxST_ELLIPSIZE_MIDDLE | wxST_ELLIPSIZE_END);
    return shown;
  }
  if (auto* link = dynamic_cast<wxHyperlinkCtrl*>(&window))
    return shown_text{"link", LabelText(*link), link->GetFont(), client, true};
  if (auto* box = dynamic_cast<wxCheckBox*>(&window))
    return shown_text{"check box", LabelText(*box), box->GetFont(), client, true};
  if (auto* radio = dynamic_cast<wxRadioButton*>(&window))
    return shown_text{"radio button", LabelText(*radio), radio->GetFont(), client, true};
  if (auto* button = dynamic_cast<wxButton*>(&window))
    return shown_text{"native button", LabelText(*button), button->GetFont(), client, true};
  if (auto* combo = dynamic_cast<wxComboBox*>(&window))
    return shown_text{"combo box", combo->GetValue(), combo->GetFont(), client, true};
  if (auto* field = dynamic_cast<wxTextCtrl*>(&window)) {
    // An editable field scrolls a long value sideways; its height must hold a line. GTK's best
    // height for an entry holds padding its text does not need, so only the text is measured.
    shown_text shown{"text field", field->GetValue(), field->GetFont(), client};
    shown.check_width = !field->IsEditable();
    return shown;
  }
  return std::nullopt;
}

// The extent of a possibly multi-line text, each line measured through the window with the
// font it is drawn with.
wxSize Extent(wxWindow& window, const wxString& text, const wxFont& font) {
  wxSize total;
  for (const wxString& line : wxSplit(text, '\n', '\0')) {
    int w = 0;
    int h = 0;
    window.GetTextExtent(line.empty() ? wxString("Xg") : line, &w, &h, nullptr, nullptr, &font);
    total.x = std::max(total.x, line.empty() ? 0 : w);
    total.y += h;
  }
  return total;
}

std::string Size(const wxSize& size) {
  return std::to_string(size.x) + "x" + std::to_string(size.y);
}

std::string Name(const shown_text& shown) {
  wxString text = shown.text;
  text.Replace("\n", " ");
  return shown.kind + " \"" + text.utf8_string() + "\"";
}

std::string Name(wxWindow& window) {
  if (std::optional<shown_text> shown = ShownText(window)) return Name(*shown);
  return wxString(window.GetClassInfo()->GetClassName()).utf8_string();
}

bool ScrollsItsContent(wxWindow* window) {
  return dynamic_cast<wxScrollHelperBase*>(window) != nullptr ||
         dynamic_cast<ui::RecyclePanel*>(window) != nullptr ||
         (window->GetParent() != nullptr &&
          dynamic_cast<ui::RecyclePanel*>(window->GetParent()) != nullptr);
}

wxRect ScreenClientRect(wxWindow* window) {
  return wxRect(window->ClientToScreen(wxPoint(0, 0)), window->GetClientSize());
}

// The ancestor (up to `root`) whose client area cuts `window`, if any.
wxWindow* Cutter(wxWindow& window, wxWindow& root) {
  const wxRect rect(window.GetScreenPosition(), window.GetSize());
  for (wxWindow* above = window.GetParent(); above != nullptr; above = above->GetParent()) {
    if (ScrollsItsContent(above)) return nullptr;
    if (!ScreenClientRect(above).Contains(rect)) return above;
    if (above == &root) break;
  }
  return nullptr;
}

bool Checked(wxWindow& window) {
  return !window.IsTopLevel() && window.IsShownOnScreen() && ShownText(window).has_value();
}

void Check(wxWindow& window, wxWindow& root, std::vector<misfit>& found) {
  std::optional<shown_text> shown = ShownText(window);
  if (!shown) return;
  const bool field = dynamic_cast<wxTextCtrl*>(&window) != nullptr;
  // An empty field must still hold a line of text.
  if (shown->text.empty() && !field) return;
  const std::string name = Name(*shown);
  const wxSize extent =
      Extent(window, shown->text.empty() ? wxString("Xg") : shown->text, shown->font);
  if ((shown->check_width && extent.x > shown->room.x) || extent.y > shown->room.y)
    found.push_back({name, "text " + Size(extent) + " in " + Size(shown->room)});
  if (shown->native) {
    window.InvalidateBestSize();
    const wxSize best = window.GetBestSize();
    const wxSize size = window.GetSize();
    if ((shown->check_width && size.x < best.x) || size.y < best.y)
      found.push_back({name, "size " + Size(size) + " below its best " + Size(best)});
  }
  if (wxWindow* cutter = Cutter(window, root))
    found.push_back({name, "reaches outside " + Name(*cutter)});
  // Each pair once: a checked sibling before this one has reported it already.
  bool before = true;
  for (wxWindow* sibling : window.GetParent()->GetChildren()) {
    if (sibling == &window) {
      before = false;
      continue;
    }
    if (sibling->IsTopLevel() || !sibling->IsShownOnScreen()) continue;
    if (before && Checked(*sibling)) continue;
    if (window.GetRect().Intersects(sibling->GetRect()))
      found.push_back({name, "overlaps " + Name(*sibling)});
  }
}

void Walk(wxWindow& window, wxWindow& root, std::vector<misfit>& found) {
  for (wxWindow* child : window.GetChildren()) {
    if (child->IsTopLevel() || !child->IsShownOnScreen()) continue;
    Check(*child, root, found);
    Walk(*child, root, found);
  }
}

std::string Trim(const wxString& text) {
  return wxString(text).Trim(true).Trim(false).utf8_string();
}

}  // namespace

std::vector<misfit> find_misfits(wxWindow& root) {
  std::vector<misfit> found;
  Walk(root, root, found);
  return found;
}

bool known_misfit::matches(const std::string& window_name, const std::string& lang,
                           const misfit& found) const {
  return (window == "*" || window == window_name) && (language == "*" || language == lang) &&
         control == found.control;
}

std::vector<known_misfit> read_known_misfits(const std::string& text, std::string* error) {
  std::vector<known_misfit> known;
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    const std::string trimmed = Trim(wxString::FromUTF8(line));
    if (trimmed.empty() || trimmed[0] == '#') continue;
    const wxArrayString fields = wxSplit(wxString::FromUTF8(trimmed), '|', '\0');
    if (fields.size() != 4) {
      if (error != nullptr)
        *error = "line " + std::to_string(number) + ": want window | control | language | reason";
      return known;
    }
    known.push_back({Trim(fields[0]), Trim(fields[1]), Trim(fields[2]), Trim(fields[3])});
  }
  return known;
}

}  // namespace gallery
