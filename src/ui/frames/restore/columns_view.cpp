/*
 * Shows one level of the cloud tree as a recycled list of rows with a count line below. Setting a
 * folder makes the model read its entries from the presenter; the list then asks the model for row
 * panels and has them filled. Input runs the other way: a click goes from the row through the
 * model to the column and, for a folder, on to its manager, while a check box mark goes through
 * the model to the presenter. Panels are reused, so each binding must set everything a row shows.
 */
#include "ui/frames/restore/columns_view.h"

#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>
#include <functional>

#include "core/theme.h"
#include "log.h"
#include "string_utils.h"
#include "ui/recycle_panel.h"
#include "ui/static_image.h"
#include "ui/utils.h"

namespace {

// Heights are chosen by column index, icon widths by whether the model holds a folder. The two
// agree because the restore window shows the device list in column 0 alone.
constexpr int kDeviceRowHeight = 64;
constexpr int kFolderRowHeight = 30;
constexpr int kDeviceIconWidth = 60;
constexpr int kFolderIconWidth = 40;

// Every row window below `root`, in any depth.
void CollectRows(wxWindow* root, std::vector<FolderViewRow*>& rows) {
  for (wxWindow* child : root->GetChildren()) {
    if (auto* row = dynamic_cast<FolderViewRow*>(child)) {
      rows.push_back(row);
      // A row contains no further rows, so its own children are not searched.
      continue;
    }
    CollectRows(child, rows);
  }
}

}  // namespace

// FolderViewModel

FolderViewModel::FolderViewModel(restore::Presenter& presenter, FolderView* view)
    : presenter_(presenter), view_(view) {}

unsigned FolderViewModel::GetCount() { return static_cast<unsigned>(entries_.size()); }

void FolderViewModel::SetDataForRow(unsigned row, wxPanel* panel) {
  auto* view = dynamic_cast<FolderViewRow*>(panel);
  // The row number is checked against the current entries, so a request made with an outdated
  // count leaves the panel as it was.
  if (view == nullptr || row >= entries_.size()) return;
  const qor::cloud_fs_entry& entry = entries_[row];
  view->SetValueFromEntry(entry, DisplayName(entry.path, !in_folder_), IsSelected(entry));
}

wxPanel* FolderViewModel::CreatePanel(wxWindow* parent) {
  // The icon width is read when the panel is made and stays with it through later bindings.
  return new FolderViewRow(parent, this, in_folder_ ? kFolderIconWidth : kDeviceIconWidth);
}

void FolderViewModel::SetFolderId(long long id) {
  folder_id_ = id;
  // -1 stands for no selection, so `selected_is_folder_` may keep its old value: it counts only
  // together with a matching id.
  selected_id_ = -1;
  entries_.clear();
  in_folder_ = id != -1;
  if (in_folder_) {
    presenter_.GetDirEntries(id, entries_);
  } else {
    presenter_.GetRootDirEntries(entries_);
  }
}

bool FolderViewModel::IsSelected(const qor::cloud_fs_entry& entry) const {
  // With folder 7 selected, folder 7 is highlighted but file 7 is not.
  return static_cast<long long>(entry.id) == selected_id_ && entry.is_folder == selected_is_folder_;
}

void FolderViewModel::OnSelectedChange(long long id, bool is_folder) {
  // The selection must be stored before the view is called: both branches end in a refresh that
  // re-binds the rows, and these ask IsSelected for their colours.
  selected_id_ = id;
  selected_is_folder_ = is_folder;
  if (is_folder) {
    view_->OnFolderSelected(id);
  } else {
    view_->RefreshData();
  }
}

void FolderViewModel::OnSelectedFileForRestore(long long id, bool value) {
  QOR_LOG_DEBUG("On Selected {}, {}", id, value);
  presenter_.SelectFile(id, value);
}

void FolderViewModel::OnSelectedFolderForRestore(const std::string& path, bool value) {
  QOR_LOG_DEBUG("On Selected {}, {}", path, value);
  presenter_.SelectFolder(path, value);
}

// In the device list "/3_My_PC" becomes "My_PC", as only the part up to the first '_' goes; inside
// a folder "/3_My_PC/a_b" gives "a_b". The search for '_' comes first because AfterFirst returns
// an empty string when the character is absent.
wxString FolderViewModel::DisplayName(const std::string& path, bool in_device_list) {
  wxString name = wxString::FromUTF8(qor::after_last(path, '/'));
  // Device folders are stored under a prefixed name; the prefix is not shown.
  if (in_device_list && name.Find('_') != wxNOT_FOUND) name = name.AfterFirst('_');
  return name;
}

// FolderViewRow

FolderViewRow::FolderViewRow(wxWindow* parent, FolderViewModel* model, int icon_width)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER,
              "panel"),
      model_(model) {
  ui::Utils::SetDoubleBuffered(this);
  SetBackgroundColour(parent->GetBackgroundColour());

  name_ =
      new wxStaticText(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxST_ELLIPSIZE_END);
  name_->SetForegroundColour(Theme::GetColour(UI_TEXT));
  size_ = new wxStaticText(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize,
                           wxALIGN_RIGHT | wxST_ELLIPSIZE_END);
  size_->SetForegroundColour(Theme::GetColour(UI_TEXT));
  {
    // Every row keeps the same room for sizes.
    wxClientDC dc(this);
    dc.SetFont(size_->GetFont());
    size_->SetMinSize(dc.GetTextExtent("1231.23 MB"));
  }
  check_ = new wxCheckBox(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxCHK_2STATE);
  icon_ = new ui::StaticImage(this, AssetManager::GetAsset(ASSET_FOLDER_CLOSED),
                              Theme::GetColour(UI_BACKGROUND));
  icon_->SetMinSize(wxSize(icon_width, 26));

  auto* sizer = new wxBoxSizer(wxHORIZONTAL);
  sizer->Add(check_, 0, wxALIGN_CENTER_VERTICAL | wxALL, 4);
  sizer->Add(icon_, 0, wxEXPAND | wxTOP | wxBOTTOM, 2);
  sizer->Add(name_, 1, wxALIGN_CENTER_VERTICAL | wxALL, 4);
  sizer->Add(size_, 0, wxALIGN_CENTER_VERTICAL | wxALL, 4);
  SetSizer(sizer);

  // Mouse events do not travel up to the parent window, so the icon and both texts need the
  // handler as well as the row itself. The check box is left out: clicking it marks the entry
  // without selecting the row.
  for (wxWindow* target : std::vector<wxWindow*>{this, icon_, name_, size_}) {
    target->Bind(wxEVT_LEFT_DOWN, &FolderViewRow::OnClick, this);
  }
  check_->Bind(wxEVT_CHECKBOX, &FolderViewRow::OnMark, this);
}

void FolderViewRow::SetValueFromEntry(const qor::cloud_fs_entry& entry, const wxString& name,
                                      bool selected) {
  entry_ = entry;
  bound_ = true;
  selected_ = selected;
  name_->SetLabel(name);
  // SetValue sends no check box event, so binding a row does not write its mark back to the
  // presenter.
  check_->SetValue(entry.marked);
  if (entry.is_folder) {
    SetIcon(FolderIcon(entry.type));
    // A recycled row may still carry the size of a file it showed before.
    size_->SetLabel("");
  } else {
    SetIcon(ASSET_FILE);
    size_->SetLabel(wxString::FromUTF8(qor::to_byte_size_str(entry.size)));
  }
  // Row, icon and texts each have their own colours, so all are set for both states; otherwise a
  // reused row would keep parts of an old highlight.
  const wxColour background = Theme::GetColour(selected ? UI_PRIMARY : UI_BACKGROUND);
  const wxColour text = Theme::GetColour(selected ? UI_PRIMARY_TEXT : UI_TEXT);
  SetBackgroundColour(background);
  icon_->SetBackgroundColour(background);
  // The disc marks the icon on the list; on the highlight it would be a pale blot.
  icon_->SetCircleColour(selected ? background : Theme::GetColour(UI_BACKGROUND));
  name_->SetForegroundColour(text);
  size_->SetForegroundColour(text);
  Refresh();
  Layout();
}

wxString FolderViewRow::GetName() const { return name_->GetLabel(); }

wxString FolderViewRow::GetSizeText() const { return size_->GetLabel(); }

// Types 0, 6 and 8 share one icon. Type 7, negative values and those above 8 fall through to the
// closed folder.
AssetID FolderViewRow::FolderIcon(int type) {
  switch (type) {
    case 0:
    case 6:
    case 8:
      return ASSET_DEVICE_WEB;
    case 1:
      return ASSET_DEVICE_WIN;
    case 2:
      return ASSET_DEVICE_MAC;
    case 3:
      return ASSET_DEVICE_IOS;
    case 4:
      return ASSET_DEVICE_ANDROID;
    case 5:
      return ASSET_DEVICE_WINMOB;
    default:
      return ASSET_FOLDER_CLOSED;
  }
}

void FolderViewRow::SetIcon(AssetID id) {
  icon_id_ = id;
  icon_->SetBitmap(AssetManager::GetAsset(id));
}

void FolderViewRow::OnClick(wxMouseEvent&) {
  // Until its first binding a row holds a default entry, whose id must not reach the model.
  if (!bound_) return;
  model_->OnSelectedChange(static_cast<long long>(entry_.id), entry_.is_folder);
}

void FolderViewRow::OnMark(wxCommandEvent& event) {
  if (!bound_) return;
  // Folders are marked by cloud path, since the mark covers everything below that path; files are
  // marked by id.
  if (entry_.is_folder) {
    model_->OnSelectedFolderForRestore(entry_.path, event.IsChecked());
  } else {
    model_->OnSelectedFileForRestore(static_cast<long long>(entry_.id), event.IsChecked());
  }
}

// ColumnsView

ColumnsView::ColumnsView(wxWindow* parent, restore::Presenter& presenter, int column,
                         FolderViewManager* manager, const wxPoint& position)
    : wxPanel(parent, wxID_ANY, position, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel"),
      presenter_(presenter),
      model_(presenter, this),
      manager_(manager),
      column_(column) {
  SetBackgroundColour(parent->GetBackgroundColour());
  // The list is created in the body, when the `model_` member it receives is already built. Column
  // 0 gets the 64 pixel rows, later columns the 30 pixel ones.
  list_ = new ui::RecyclePanel(this, model_, column == 0 ? kDeviceRowHeight : kFolderRowHeight, 4);
  count_ = new wxStaticText(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, 0);

  // Two empty panels serve as separators: a minimum size of one pixel, stretched by the sizer
  // along the other axis.
  auto* under_list = new wxPanel(this, wxID_ANY);
  under_list->SetBackgroundColour(Theme::GetColour(UI_SEPARATOR));
  under_list->SetMinSize(wxSize(1, 1));
  auto* right_edge = new wxPanel(this, wxID_ANY);
  right_edge->SetBackgroundColour(Theme::GetColour(UI_SEPARATOR));
  right_edge->SetMinSize(wxSize(1, 1));

  auto* column_sizer = new wxBoxSizer(wxVERTICAL);
  column_sizer->Add(list_, 1, wxEXPAND);
  column_sizer->Add(under_list, 0, wxEXPAND);
  column_sizer->AddSpacer(5);
  column_sizer->Add(count_, 0, wxALIGN_RIGHT | wxRIGHT, 15);
  column_sizer->AddSpacer(5);
  auto* sizer = new wxBoxSizer(wxHORIZONTAL);
  sizer->Add(column_sizer, 1, wxEXPAND);
  sizer->Add(right_edge, 0, wxEXPAND);
  SetSizer(sizer);
}

ColumnsView::~ColumnsView() {
  // The rows point at the model, which goes before the base class destroys the children.
  DestroyChildren();
}

void ColumnsView::SetFolderID(long long id) {
  folder_id_ = id;
  const uint64_t files = presenter_.GetFileCount(id);
  const uint64_t folders = presenter_.GetFolderCount(id);
  // The model must hold the new entries before the list refreshes, because the list takes its row
  // count and contents from it.
  model_.SetFolderId(id);
  list_->RefreshView();
  const wxString files_word = wxGetTranslation("files");
  const wxString folders_word = wxGetTranslation("folders");
  wxString text;
  // A zero count is left out: 3 files and 2 folders give "3 files, 2 folders", 3 files alone give
  // "3 files", and an empty folder gives an empty line. The casts match %llu, as uint64_t is a
  // different type on some platforms.
  if (files > 0 && folders > 0) {
    text = wxString::Format("%llu %s, %llu %s", static_cast<unsigned long long>(files), files_word,
                            static_cast<unsigned long long>(folders), folders_word);
  } else if (files > 0) {
    text = wxString::Format("%llu %s", static_cast<unsigned long long>(files), files_word);
  } else if (folders > 0) {
    text = wxString::Format("%llu %s", static_cast<unsigned long long>(folders), folders_word);
  }
  count_->SetLabel(text);
  Layout();
}

void ColumnsView::ReloadData() {
  model_.SetFolderId(folder_id_);
  list_->RefreshView();
}

void ColumnsView::OnFolderSelected(long long id) {
  // The manager fills the column to the right and leaves this one's entries alone, so the refresh
  // afterwards only has to redraw the highlight.
  manager_->OnFolderSelected(id, static_cast<unsigned>(column_));
  list_->RefreshView();
}

void ColumnsView::RefreshData() { list_->RefreshView(); }

wxString ColumnsView::GetCountText() const { return count_->GetLabel(); }

std::vector<FolderViewRow*> ColumnsView::GetShownRows() const {
  std::vector<FolderViewRow*> rows;
  // The list may hold hidden panels, and its children need not be in visual order, so hidden rows
  // are dropped and the rest sorted by y. Positions are relative to the parent, so the order
  // relies on the rows sharing one.
  CollectRows(list_, rows);
  rows.erase(
      std::remove_if(rows.begin(), rows.end(), [](FolderViewRow* r) { return !r->IsShown(); }),
      rows.end());
  std::sort(rows.begin(), rows.end(), [](FolderViewRow* a, FolderViewRow* b) {
    return a->GetPosition().y < b->GetPosition().y;
  });
  return rows;
}
