/*
 * Runs the restore window: a header with the actions, a breadcrumb, and a row of columns in which
 * each shows the folder picked to its left. `path_` holds the ids of the open folders from the
 * device down, and `depth_` is their number. Row clicks, crumbs and the crumb menu all lead to
 * OnFolderSelected, which updates the path first and then derives columns and breadcrumb from it.
 * Columns, crumbs and separators are created when first needed, then hidden and reused. A loader
 * replaces the contents until OnCacheReady, which starts again at the device list.
 */
#include "ui/frames/restore/restore_frame.h"

#include <wx/dc.h>
#include <wx/intl.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/windowid.h>

#include <algorithm>
#include <string>

#include "core/asset_manager.h"
#include "core/theme.h"
#include "log.h"
#include "string_utils.h"
#include "ui/advanced_button.h"
#include "ui/frames/primary_button.h"
#include "ui/frames/restore/columns_view.h"
#include "ui/frames/restore/drawable.h"
#include "ui/image_panel.h"
#include "ui/pulse_animation.h"
#include "ui/scroll_panel.h"

namespace {

const wxSize kFrameSize(900, 700);
constexpr int kColumnWidth = 350;
// A fresh button's width, the least the header buttons take.
constexpr int kHeaderButtonWidth = 75;
constexpr int kHeaderButtonHeight = 30;
// A crumb is added only while the breadcrumb stays this far from the window's right edge.
constexpr int kBreadcrumbMargin = 50;
const wxSize kSeparatorSize(10, 15);
// Also a marker: OnCrumb compares a crumb's text with it to decide between opening a folder and
// showing the menu.
const wxString kCollapsed = "...";

wxPanel* MakeLine(wxWindow* parent) {
  auto* line = new wxPanel(parent, wxID_ANY);
  line->SetBackgroundColour(Theme::GetColour(UI_SEPARATOR));
  line->SetMinSize(wxSize(1, 1));
  return line;
}

}  // namespace

RestoreFrame::CrumbMenu::CrumbMenu() : menu_(std::make_unique<wxMenu>()) {}

RestoreFrame::CrumbMenu::~CrumbMenu() {
  // The menu is destroyed before its ids are given back, so no id becomes free while an item still
  // uses it.
  menu_.reset();
  for (const auto& item : items_) wxIdManager::UnreserveId(item.first);
}

void RestoreFrame::CrumbMenu::Add(const wxString& label, size_t level) {
  // Each item gets an id of its own, by which OnCrumb ties the menu event to a path level.
  const int id = wxIdManager::ReserveId();
  menu_->Append(id, label);
  items_.emplace_back(id, level);
}

RestoreFrame::RestoreFrame(restore::Presenter& presenter, Options options)
    : wxFrame(nullptr, wxID_ANY, wxGetTranslation("Restore"), wxDefaultPosition, wxDefaultSize,
              wxDEFAULT_FRAME_STYLE, "frame"),
      presenter_(presenter),
      options_(std::move(options)),
      crumb_font_(wxFontInfo(10).AntiAliased(true)) {
  SetBackgroundColour(Theme::GetColour(UI_BACKGROUND));
  SetSize(kFrameSize);
  SetMinSize(kFrameSize);

  header_ = new wxPanel(this, wxID_ANY);
  header_->SetBackgroundColour(Theme::GetColour(UI_PANEL_BACKGROUND));
  wxPanel* under_header = MakeLine(this);
  wxPanel* under_breadcrumb = MakeLine(this);

  header_image_ = new ImagePanel(header_, AssetManager::GetAsset(ASSET_DOWNLOADS_CLOUD));
  header_image_->SetMinSize(wxSize(70, 40));

  description_ = new wxStaticText(
      header_, wxID_ANY, wxGetTranslation("Select the folders and files you want to restore."));
  description_->SetForegroundColour(Theme::GetColour(UI_TEXT));
  wxFont description_font(25, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL);
  description_font.SetPixelSize(wxSize(0, 18));
  description_->SetFont(description_font);

  refresh_ = MakePrimaryButton(header_, wxGetTranslation("Refresh"));
  restore_ = MakePrimaryButton(header_, wxGetTranslation("Restore"));
  SizeHeaderButtons();

  // On the header panel, whose sizer holds it.
  small_ring_ = new ui::PulseAnimation(header_, 20, 5, Theme::GetColour(UI_PRIMARY),
                                       header_->GetBackgroundColour(), 1000, 5);
  small_ring_->SetMinSize(wxSize(40, 40));
  small_ring_->Hide();

  // The loader is in no sizer; PlaceLoader positions it by hand whenever the window or the header
  // changes.
  loader_ = new ui::PulseAnimation(this, 25, 5, Theme::GetColour(UI_LOADER_RING),
                                   Theme::GetColour(UI_LOADER_BACKGROUND), 1000, 5);
  loader_->SetSize(wxRect(wxPoint(0, 0), GetClientSize()));

  auto* header_sizer = new wxBoxSizer(wxHORIZONTAL);
  header_sizer->Add(header_image_, 0, wxEXPAND | wxTOP | wxBOTTOM, 10);
  header_sizer->Add(description_, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT | wxTOP | wxBOTTOM, 10);
  header_sizer->Add(small_ring_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 10);
  header_sizer->Add(refresh_, 0, wxALL, 10);
  header_sizer->Add(restore_, 0, wxALL, 10);
  header_->SetSizer(header_sizer);

  column_area_ = new ScrollPanel(this);
  column_area_->SetBackgroundColour(GetBackgroundColour());
  columns_sizer_ = new wxBoxSizer(wxHORIZONTAL);
  // The device list is made here and stays at index 0, which OnFolderSelected relies on when it
  // gets -1.
  auto* devices = new ColumnsView(column_area_, presenter_, 0, this, wxDefaultPosition);
  devices->SetBackgroundColour(GetBackgroundColour());
  devices->SetMinSize(wxSize(kColumnWidth, 10));
  columns_sizer_->Add(devices, 0, wxEXPAND);
  columns_.push_back(devices);
  column_area_->SetSizer(columns_sizer_);

  breadcrumb_ = new wxPanel(this, wxID_ANY);
  breadcrumb_->SetBackgroundColour(GetBackgroundColour());
  breadcrumb_sizer_ = new wxBoxSizer(wxHORIZONTAL);
  breadcrumb_->SetSizer(breadcrumb_sizer_);

  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(header_, 0, wxEXPAND);
  sizer->Add(under_header, 0, wxEXPAND);
  sizer->Add(breadcrumb_, 0, wxEXPAND);
  sizer->Add(under_breadcrumb, 0, wxEXPAND);
  sizer->Add(column_area_, 1, wxEXPAND);
  SetSizer(sizer);

  notifications_.add_observer("LANG_CHANGE", [this](int) { Relabel(); });
  // Bound only now because OnSize uses the loader and the breadcrumb; the SetSize calls above
  // could otherwise reach it before they exist.
  Bind(wxEVT_SIZE, &RestoreFrame::OnSize, this);
  restore_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnRestore(); });
  refresh_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnRefresh(); });
  loading_timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
    // Covers a timer event that is delivered after the loader has already gone.
    if (!IsLoading()) return;
    // Still no cache state: let the user ask for a refresh.
    header_->Show();
    Layout();
    PlaceLoader();
  });

  EnterLoading();
  if (presenter_.IsCacheReady()) presenter_.RefreshCache();
}

RestoreFrame::~RestoreFrame() { loading_timer_.Stop(); }

bool RestoreFrame::IsLoading() const { return loader_->IsShown(); }

void RestoreFrame::EnterLoading() {
  loader_->Start();
  loader_->Show();
  // With the header hidden no second refresh can be started until the cache is ready or the timer
  // brings the header back.
  header_->Hide();
  column_area_->Hide();
  breadcrumb_->Hide();
  // Must follow the hiding of the header, since its visibility decides where the loader begins.
  PlaceLoader();
  loading_timer_.StartOnce(static_cast<int>(options_.loading_patience.count()));
}

// With a client area of 900 by 660 and a visible header 50 high, the loader gets 900 by 610
// starting at y 50; with the header hidden it gets the whole area.
void RestoreFrame::PlaceLoader() {
  const wxSize client = GetClientSize();
  const int top = header_->IsShown() ? header_->GetSize().GetHeight() : 0;
  loader_->SetSize(wxRect(0, top, client.GetWidth(), client.GetHeight() - top));
}

void RestoreFrame::OnCacheReady() {
  QOR_LOG_DEBUG("On Cache Ready");
  loading_timer_.Stop();
  loader_->Stop(false);
  loader_->Hide();
  // Sizers skip hidden windows, so the three parts are shown before Layout gives them room.
  header_->Show();
  column_area_->Show();
  breadcrumb_->Show();
  depth_ = 0;
  Layout();
  OnFolderSelected(-1, 0);
}

void RestoreFrame::RefreshLists() {
  QOR_LOG_DEBUG("Refreshing list");
  for (ColumnsView* column : columns_) {
    // Hidden columns can wait: they are filled by SetFolderID before they are shown again.
    if (column->IsShown()) column->ReloadData();
  }
}

void RestoreFrame::OnFolderSelected(long long id, unsigned column) {
  if (id == -1) {
    path_.clear();
    columns_[0]->SetFolderID(-1);
    depth_ = 0;
    // Deeper columns are only hidden, ready for the next folder opened.
    for (size_t i = 1; i < columns_.size(); ++i) columns_[i]->Hide();
    RefreshBreadcrumb();
    column_area_->Layout();
    column_area_->FitInside();
    return;
  }
  // A click replaces the folder at its level and cuts everything deeper. With a path of 10, 20,
  // 30, choosing 25 in column 1 gives 10, 25, while choosing 40 in column 3 appends it to give 10,
  // 20, 30, 40.
  if (path_.size() > column) {
    path_[column] = id;
    path_.resize(column + 1);
  } else {
    path_.resize(column);
    path_.push_back(id);
  }
  depth_ = static_cast<int>(column) + 1;
  const size_t index = static_cast<size_t>(depth_);
  // One new column is enough: a folder is chosen in an existing column, so `index` is at most one
  // past the last.
  if (index >= columns_.size()) {
    auto* added =
        new ColumnsView(column_area_, presenter_, depth_, this, wxPoint(kColumnWidth * depth_, 0));
    added->SetMinSize(wxSize(kColumnWidth, 100));
    columns_sizer_->Add(added, 0, wxEXPAND);
    columns_.push_back(added);
  }
  columns_[index]->SetFolderID(id);
  for (size_t i = 0; i < columns_.size(); ++i) columns_[i]->Show(i <= index);
  RefreshBreadcrumb();
  column_area_->Layout();
  // The virtual size must be recomputed from the columns now shown before its width is used for
  // scrolling.
  column_area_->FitInside();
  int unit_x = 1;
  int unit_y = 1;
  column_area_->GetScrollPixelsPerUnit(&unit_x, &unit_y);
  // Scroll counts in scroll units, not pixels: a width of 1400 with a unit of 10 asks for position
  // 140, which is past the end and is clamped to the right edge, so the newest column is in view.
  // The unit is 0 when an axis does not scroll, hence the lower bound of 1 for the division.
  column_area_->Scroll(column_area_->GetVirtualSize().GetWidth() / std::max(unit_x, 1), 0);
  Refresh();
}

void RestoreFrame::StartSmallAnimation() {
  // The ring takes the place of both buttons, so neither action can be started while it runs. The
  // header needs a new layout because hidden items give up their room.
  refresh_->Hide();
  restore_->Hide();
  small_ring_->Show();
  small_ring_->Start();
  header_->Layout();
}

void RestoreFrame::StopSmallAnimation() {
  small_ring_->Stop(false);
  small_ring_->Hide();
  refresh_->Show();
  restore_->Show();
  header_->Layout();
}

wxString RestoreFrame::CrumbLabel(size_t level, bool strip_device_prefix) {
  wxString name = wxString::FromUTF8(qor::after_last(presenter_.GetFolder(path_[level]), '/'));
  if (strip_device_prefix && name.Find('_') != wxNOT_FOUND) name = name.AfterFirst('_');
  return name;
}

AdvancedButton* RestoreFrame::MakeCrumb(const wxString& text) {
  auto* crumb = new AdvancedButton(breadcrumb_, wxID_ANY, "");
  crumb->SetTextColour(Theme::GetColour(UI_TEXT));
  crumb->SetBackgroundColour(GetBackgroundColour());
  crumb->SetCursor(wxCursor(wxCURSOR_HAND));
  crumb->SetWrapText(true);
  crumb->SetTextFont(crumb_font_);
  crumb->SetText(text);
  breadcrumb_sizer_->Add(crumb, 0, wxALIGN_CENTER_VERTICAL);
  // The index is captured by value and stays valid because crumbs are never removed. Crumb 0 is
  // the user name, and crumb n opens path level n - 1.
  const size_t index = crumbs_.size();
  crumbs_.push_back(crumb);
  crumb->Bind(wxEVT_BUTTON, [this, index](wxCommandEvent&) { OnCrumb(index); });
  return crumb;
}

void RestoreFrame::RefreshBreadcrumb() {
  if (crumbs_.empty()) {
    MakeCrumb(wxString::FromUTF8(presenter_.GetUsername()));
  } else {
    crumbs_[0]->Show();
  }
  int width = crumbs_[0]->GetSize().GetWidth();
  // In a window 900 wide the limit is 850. After a user name of 100, a separator of 10 and a crumb
  // of 300 the width is 410; another separator makes 420, and a crumb of 450 would reach 870, so
  // it turns into "..." and the loop ends.
  const int limit = GetSize().GetWidth() - kBreadcrumbMargin;
  size_t levels = path_.size();
  for (size_t k = 0; k < path_.size(); ++k) {
    const wxString label = CrumbLabel(k, k == 0);
    // Level k uses separator k and crumb k + 1; those left from an earlier path are shown again,
    // missing ones are created.
    if (k < separators_.size()) {
      separators_[k]->Show();
    } else {
      const wxColour background = GetBackgroundColour();
      auto* separator = new Drawable(
          breadcrumb_,
          [background](wxDC& dc, wxBrush& brush, const wxSize& size, const wxPoint&) {
            // The background is captured by value because the painter outlives this call; the text
            // colour is read from the theme at each paint.
            brush.SetColour(background);
            dc.SetBrush(brush);
            dc.SetPen(*wxTRANSPARENT_PEN);
            dc.DrawRectangle(0, 0, size.GetWidth(), size.GetHeight());
            dc.SetPen(wxPen(Theme::GetColour(UI_TEXT), 2));
            // At 10 by 15 the middle is 7, and the lines from (2, 2) and (2, 13) meet at (8, 7): a
            // chevron pointing right.
            const int middle = size.GetHeight() / 2;
            dc.DrawLine(2, 2, size.GetWidth() - 2, middle);
            dc.DrawLine(2, size.GetHeight() - 2, size.GetWidth() - 2, middle);
          },
          wxDefaultPosition, kSeparatorSize);
      separator->SetMinSize(kSeparatorSize);
      breadcrumb_sizer_->Add(separator, 0, wxALIGN_CENTER_VERTICAL);
      separators_.push_back(separator);
    }
    width += separators_[k]->GetSize().GetWidth();

    AdvancedButton* crumb;
    if (k + 1 < crumbs_.size()) {
      crumb = crumbs_[k + 1];
      crumb->SetText(label);
      crumb->Show();
    } else {
      crumb = MakeCrumb(label);
    }
    const int crumb_width = crumb->GetSize().GetWidth();
    if (crumb_width + width < limit) {
      width += crumb_width;
      continue;
    }
    crumb->SetText(kCollapsed);
    // Counts the collapsed level as shown, so its crumb and separator escape the hiding below.
    // With `levels` at 2, crumbs 0 to 2 and separators 0 and 1 stay.
    levels = k + 1;
    break;
  }
  for (size_t i = levels + 1; i < crumbs_.size(); ++i) crumbs_[i]->Hide();
  for (size_t i = levels; i < separators_.size(); ++i) separators_[i]->Hide();
  breadcrumb_sizer_->Layout();
}

// Lists the collapsed level and all deeper ones, that is, the folders the breadcrumb had no room
// for.
std::unique_ptr<RestoreFrame::CrumbMenu> RestoreFrame::BuildCrumbMenu(size_t first_level) {
  auto menu = std::make_unique<CrumbMenu>();
  for (size_t level = first_level; level < path_.size(); ++level) {
    menu->Add(wxString::FromUTF8(qor::after_last(presenter_.GetFolder(path_[level]), '/')), level);
  }
  return menu;
}

void RestoreFrame::OnCrumb(size_t index) {
  if (index == 0) {
    if (depth_ != 0) OnFolderSelected(-1, 0);
    return;
  }
  const size_t level = index - 1;
  if (level >= path_.size()) return;
  if (crumbs_[index]->GetText() != kCollapsed) {
    // The id is passed by value, so OnFolderSelected can cut `path_` while it works with it.
    OnFolderSelected(path_[level], static_cast<unsigned>(level));
    return;
  }
  std::unique_ptr<CrumbMenu> menu = BuildCrumbMenu(level);
  // One past the last level means that nothing was chosen, and it stays so when the menu is
  // dismissed.
  size_t chosen = path_.size();
  for (const auto& [id, item_level] : menu->items()) {
    // A plain copy, because a lambda cannot capture a structured binding in C++17.
    const size_t target = item_level;
    menu->menu().Bind(
        wxEVT_MENU, [&chosen, target](wxCommandEvent&) { chosen = target; }, id);
  }
  PopupMenu(&menu->menu());
  // The folder is opened after PopupMenu has returned, not inside the menu's handler, so the
  // breadcrumb is rebuilt once the menu has closed.
  if (chosen < path_.size()) OnFolderSelected(path_[chosen], static_cast<unsigned>(chosen));
}

void RestoreFrame::OnRefresh() {
  presenter_.RefreshCache();
  EnterLoading();
}

void RestoreFrame::OnRestore() { presenter_.StartRestore(); }

void RestoreFrame::OnRestoreQueued() {
  // The callback is optional, and calling an empty std::function would throw.
  if (options_.show_download_queue) options_.show_download_queue();
}

// The event is not skipped, so the frame's default handling does not run and the layout is done
// here. The breadcrumb is refitted because its limit follows the window width; a collapsed crumb
// gets its name back when there is room again.
void RestoreFrame::OnSize(wxSizeEvent&) {
  Layout();
  PlaceLoader();
  RefreshBreadcrumb();
  Refresh();
}

void RestoreFrame::Relabel() {
  SetTitle(wxGetTranslation("Restore"));
  description_->SetLabel(wxGetTranslation("Select the folders and files you want to restore."));
  restore_->SetText(wxGetTranslation("Restore"));
  refresh_->SetText(wxGetTranslation("Refresh"));
  // Must follow the new texts, as the common width is measured from them.
  SizeHeaderButtons();
  header_->Layout();
}

void RestoreFrame::SizeHeaderButtons() {
  // One width for both, as wide as the wider label needs: in Finnish and Swedish "Refresh"
  // is the longer text.
  int width = kHeaderButtonWidth;
  for (const AdvancedButton* button : {restore_, refresh_})
    width = std::max(width, button->GetLabelExtent().GetWidth() + AdvancedButton::kLabelMargin);
  const wxSize size(width, kHeaderButtonHeight);
  for (AdvancedButton* button : {restore_, refresh_}) {
    // The minimum size is what the sizer honours at the next layout; SetSize applies the new size
    // at once.
    button->SetMinSize(size);
    button->SetSize(size);
  }
}
