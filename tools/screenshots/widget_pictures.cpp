// The toolkit's widgets in their typical states.
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <string>

#include "core/asset_manager.h"
#include "core/config.h"
#include "core/theme.h"
#include "gallery.h"
#include "testing/gui/input.h"
#include "ui/advanced_button.h"
#include "ui/animated_status_text.h"
#include "ui/dialog_frame.h"
#include "ui/image_panel.h"
#include "ui/progress_bar.h"
#include "ui/progress_panel.h"
#include "ui/pulse_animation.h"
#include "ui/recycle_panel.h"
#include "ui/scroll_panel.h"
#include "ui/scrollbar.h"
#include "ui/static_image.h"

namespace gallery {
namespace {

// Builds the pictures of the toolkit's widgets and of the message dialogs. Small helpers make one
// widget each in the theme's colours, and the page builders create them under a sheet's parent(),
// add them with captions and return the window from done(). States that normally come from the
// mouse or a timer are forced: an input event is sent, or OnCalculate is called with a fixed time
// and the animation stopped. The recycling list with rows gets a frame of its own, and the dialogs
// are returned as they are.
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
  // The mouse event comes first, as it is what turns the button towards its hover look;
  // OnCalculate then moves the fade to a chosen time and Stop keeps it there. With half way at 100
  // ms, as for the next button, the fade lasts 200 ms, so 250 lies past its end.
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
  // No release follows, so the button is still held down when the picture is taken.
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
  // The minimum size is set along with the size because a sizer lays a child out by its minimum
  // size and would otherwise be free to give it another one.
  with_bitmap->SetSize(140, 30);
  with_bitmap->SetMinSize(wxSize(140, 30));
  page.add("With a bitmap", with_bitmap);

  // Built without themed_button because it needs the page's background and no border. The text
  // goes in last, after border, underline and wrapping are set, so that the size taken from the
  // text can reflect them.
  AdvancedButton* link = new AdvancedButton(parent, wxID_ANY, "");
  link->SetBackgroundColour(Theme::GetColour(UI_BACKGROUND));
  link->SetTextColour(Theme::GetColour(UI_PRIMARY));
  link->SetBorderWidth(0);
  link->SetUnderlined(true);
  link->SetWrapText(true);
  link->SetText("Forgot your password?");
  page.add("Link style, sized to its text", link);

  // The literal holds UTF-8 bytes, so it is decoded explicitly; a plain conversion to wxString
  // would go by the current locale and could garble the "ä".
  page.add("Auto-sized to a long label",
           themed_button(parent, wxString::FromUTF8("Välj mappar att säkerhetskopiera")));
  return page.done();
}

// Values are in thousandths, so 250 stands for a quarter. The range is set before the value, so
// that the value is taken against 1000 from the start. The radius of 5 is half the height of 10,
// which makes the ends half circles; change the two together.
ui::ProgressBar* bar(wxWindow* parent, int value) {
  auto* bar = new ui::ProgressBar(parent, wxID_ANY, Theme::GetColour(UI_PROGRESS_TRACK),
                                  Theme::GetColour(UI_PRIMARY), ui::ProgressBar::kBar);
  bar->SetMinSize(wxSize(240, 10));
  bar->SetRadious(5);
  bar->SetMax(1000);
  bar->SetValue(value);
  return bar;
}

// Uses the same scale of 1000 as the bar, so 420 is 42 percent. The minimum size is square to
// leave room for a full circle.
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
  // Works for any widget with OnCalculate and Stop, and returns the same pointer with its own type
  // so that the call can sit inside page.add. It does not start a pulse: a ProgressBar needs
  // Pulse(true) beforehand. The time must be set before the stop, which then holds that phase.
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
  // The first ring does not go through frozen_at and shows the widget as constructed; the others
  // differ from it only in their time.
  page.add("Pulse ring at 0, 150, 400, 800 ms",
           {pulse_ring(parent), frozen_at(pulse_ring(parent), 150),
            frozen_at(pulse_ring(parent), 400), frozen_at(pulse_ring(parent), 800)});
  return page.done();
}

// Position, page and range share one unit, and the furthest position is range minus page: with a
// page of 300 in a range of 1200 that is 900, and the middle is 450.
ui::Scrollbar* scrollbar(wxWindow* parent, int position, int page, int range) {
  auto* bar = new ui::Scrollbar(parent, wxColour(75, 86, 104));
  bar->SetMinSize(wxSize(14, 120));
  bar->SetScrollbarSize(position, page, range);
  return bar;
}

ui::AnimatedStatusText* status_text(wxWindow* parent, float ms) {
  auto* text = new ui::AnimatedStatusText(parent, "Scanning for changes", 2500);
  text->SetForegroundColour(Theme::GetColour(UI_TEXT));
  // At 0 the text is left as constructed, without a single tick, which is the "Before the first
  // tick" picture.
  if (ms > 0) text->OnCalculate(ms);
  // Room for four dots, as its first paint would make.
  int w = 0;
  int h = 0;
  // Measures the longest form of the text, so the width is the same whatever number of dots is
  // showing and the last ones are not cut off. The string must follow the label passed to the
  // constructor.
  text->GetTextExtent("Scanning for changes....", &w, &h);
  text->SetMinSize(wxSize(w, h));
  return text;
}

wxTopLevelWindow* images_and_scrolling() {
  sheet page("Images and scrolling");
  wxWindow* parent = page.parent();
  auto* logo = new ImagePanel(parent, AssetManager::GetAsset(ASSET_LOGO));
  logo->SetMinSize(wxSize(160, 60));
  auto* padded = new ImagePanel(parent, AssetManager::GetAsset(ASSET_LOGO));
  padded->SetMinSize(wxSize(160, 60));
  padded->SetPadding(12);
  auto* on_circle = new ImagePanel(parent, AssetManager::GetAsset(ASSET_UPLOADS_CLOUD));
  on_circle->SetMinSize(wxSize(60, 60));
  on_circle->SetPadding(12);
  on_circle->DrawCircleBackground(Theme::GetColour(UI_LIST_BACKGROUND));
  page.add("Image panel: scaled to height, padded, on a circle", {logo, padded, on_circle});
  page.add("Static image: plain, on a circle",
           {new ui::StaticImage(parent, AssetManager::GetAsset(ASSET_FOLDER_CLOSED)),
            new ui::StaticImage(parent, AssetManager::GetAsset(ASSET_DEVICE_WIN),
                                Theme::GetColour(UI_LIST_BACKGROUND))});
  // On a list's white, as the recycling list shows them.
  auto* track = new wxPanel(parent);
  track->SetBackgroundColour(Theme::GetColour(UI_LIST_BACKGROUND));
  auto* bars = new wxBoxSizer(wxHORIZONTAL);
  // The fourth bar shows 300 of 3,000,000, one part in 10,000. On a track 120 pixels high a thumb
  // in true proportion would be about 0.01 pixel, so this shows what the widget draws instead. The
  // fifth has a range of 0, where a proportion cannot be computed at all.
  for (ui::Scrollbar* bar :
       {scrollbar(track, 0, 300, 1200), scrollbar(track, 450, 300, 1200),
        scrollbar(track, 900, 300, 1200), scrollbar(track, 1'500'000, 300, 3'000'000),
        scrollbar(track, 0, 300, 0)})
    bars->Add(bar, 0, wxALL, 6);
  track->SetSizer(bars);
  page.add("Scroll bars: top, middle, end, tiny page, nothing to scroll", track);

  auto* scrolled = new ScrollPanel(parent);
  scrolled->SetMinSize(wxSize(200, 90));
  scrolled->SetBackgroundColour(Theme::GetColour(UI_LIST_BACKGROUND));
  auto* content = new wxBoxSizer(wxVERTICAL);
  // Eight lines are enough to overflow the 90 pixels: their borders alone take 8 * 6 = 48, leaving
  // 42 for the text of all eight.
  for (int i = 1; i <= 8; ++i) {
    auto* line = new wxStaticText(scrolled, wxID_ANY,
                                  wxString::Format("Folder %d of a wide listing that scrolls", i));
    line->SetForegroundColour(Theme::GetColour(UI_TEXT));
    content->Add(line, 0, wxALL, 3);
  }
  scrolled->SetSizer(content);
  // Sets the scrollable area from the sizer's contents and leaves the panel's own size alone, so
  // it has to come after the lines are added and the sizer is set.
  scrolled->FitInside();
  page.add("Scroll panel", scrolled);
  return page.done();
}

wxTopLevelWindow* status_texts() {
  sheet page("Status text");
  wxWindow* parent = page.parent();
  page.add("Before the first tick", status_text(parent, 0));
  page.add("One dot (200 ms)", status_text(parent, 200));
  page.add("Two dots (800 ms)", status_text(parent, 800));
  page.add("Three dots (1600 ms)", status_text(parent, 1600));
  page.add("Four dots (2400 ms)", status_text(parent, 2400));
  return page.done();
}

// The width is fixed at 460 so that the rows line up, and -1 leaves the height to the panel.
ProgressPanel* transfer_row(wxWindow* parent, bool separator) {
  auto* row = new ProgressPanel(parent, separator);
  row->SetMinSize(wxSize(460, -1));
  return row;
}

wxTopLevelWindow* transfer_rows() {
  sheet page("Transfer rows");
  wxWindow* parent = page.parent();
  ProgressPanel* queued = transfer_row(parent, false);
  queued->SetNewFile("IMG_2041.jpg", "3.52 MB", false);
  page.add("Queued", queued);
  ProgressPanel* started = transfer_row(parent, true);
  started->SetNewFile("Holiday 2023/IMG_2042.jpg", "0 B / 3.61 MB", true);
  page.add("At 0", started);
  ProgressPanel* half = transfer_row(parent, true);
  // The progress is in thousandths and separate from the size text, so the two are matched by
  // hand: 512.40 MB of 1.02 GB is about 49 percent, given as 500, and in the long-name row 1.10 of
  // 4.20 MB is about 26 percent, given as 260.
  half->SetProgress(wxString::FromUTF8("Äiti ja isä/Kesä 2023/video_0007.mp4"),
                    "512.40 MB / 1.02 GB", 500);
  page.add("At 500", half);
  ProgressPanel* full = transfer_row(parent, true);
  full->SetProgress("Documents/Taxes/2023/receipts.pdf", "12.80 MB / 12.80 MB", 1000);
  page.add("At 1000", full);
  ProgressPanel* done = transfer_row(parent, true);
  done->SetCompletedFile("IMG_2040.jpg", "3.48 MB", "");
  page.add("Completed", done);
  ProgressPanel* failed = transfer_row(parent, true);
  failed->SetCompletedFile("Backups/disk-image.iso", "4.70 GB", "Quota exceeded");
  page.add("Failed", failed);
  ProgressPanel* long_name = transfer_row(parent, true);
  long_name->SetProgress(
      "Photos/2019/Trips/Norway/Lofoten/Day 3/Reine/The long hike up Reinebringen/IMG_9921.jpg",
      "1.10 MB / 4.20 MB", 260);
  page.add("A long name", long_name);
  return page.done();
}

// Ten thousand completed transfers, as the transfer queue window's history lists them.
class sample_rows : public ui::RecycleModel {
 public:
  unsigned GetCount() override { return 10'000; }
  // Panels are reused for other rows as the list scrolls, so each call must replace everything the
  // previous row left. The contents depend on the row number alone, which makes a row look the
  // same whenever it comes back. The cast relies on CreatePanel making a ProgressPanel; change
  // both together.
  void SetDataForRow(unsigned row, wxPanel* panel) override {
    auto* line = static_cast<ProgressPanel*>(panel);
    // Rows count from 0 and names from 1, so row 0 is IMG_00001.jpg and the last, 9999, is
    // IMG_10000.jpg.
    const wxString name = wxString::Format("Camera/2024/IMG_%05u.jpg", row + 1);
    // Spreads the sizes from 1.50 to 5.49 MB without random numbers, so each run gives the same
    // picture. Row 1 gives 1.5 + 0.37 = 1.87; row 11 gives 407 % 400 = 7, so 1.57.
    const wxString size = wxString::Format("%.2f MB", 1.5 + (row * 37 % 400) / 100.0);
    // Rows 0, 97, 194 and so on are shown as failed, 104 of the 10,000.
    if (row % 97 == 0)
      line->SetCompletedFile(name, size, "Connection lost");
    else
      line->SetCompletedFile(name, size, "");
  }
  wxPanel* CreatePanel(wxWindow* parent) override { return new ProgressPanel(parent, true); }
};

wxTopLevelWindow* long_list() {
  static sample_rows rows;  // outlives the list: the tool's windows go before it exits
  auto* frame =
      new wxFrame(nullptr, wxID_ANY, "Recycling list", wxDefaultPosition, wxSize(480, 320));
  frame->SetBackgroundColour(Theme::GetColour(UI_LIST_BACKGROUND));
  // The row height of 30 is used again in the thumb position below, so the two must change
  // together.
  auto* list = new ui::RecyclePanel(frame, rows, 30, 0);
  list->SetBackgroundColour(Theme::GetColour(UI_LIST_BACKGROUND));
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(list, 1, wxEXPAND);
  frame->SetSizer(sizer);
  // The frame has not been shown yet, so the sizer is run by hand to give the list its real size.
  // The refresh that follows can then work from that size, and the thumb is moved only after it.
  frame->Layout();
  list->RefreshView();
  // 5,000 * 30 + 12 is 150,012 of 300,000 pixels: row 5000, named IMG_05001.jpg, comes first with
  // its upper 12 pixels cut off.
  list->GetScrollbar()->SetThumbPosition(5'000 * 30 + 12);  // the middle, part way into a row
  // Comes after the move, so that the panels are filled with the rows at the new position.
  list->RefreshData(false);
  return frame;
}

// A recycling list without rows, and an image panel whose image did not load.
wxTopLevelWindow* empty_list() {
  // Static because the list is given the model by reference and outlives this function. With a
  // count of 0 there is no row to fill, hence the empty SetDataForRow.
  static struct : ui::RecycleModel {
    unsigned GetCount() override { return 0; }
    void SetDataForRow(unsigned, wxPanel*) override {}
    wxPanel* CreatePanel(wxWindow* parent) override { return new ProgressPanel(parent, true); }
  } none;
  sheet page("Empty list, missing image");
  wxWindow* parent = page.parent();
  auto* list = new ui::RecyclePanel(parent, none, 30, 0);
  list->SetBackgroundColour(Theme::GetColour(UI_LIST_BACKGROUND));
  list->SetMinSize(wxSize(300, 120));
  list->RefreshView();
  page.add("Recycling list, no rows", list);
  auto* image = new ImagePanel(parent, "/nonexistent/picture.png", wxBITMAP_TYPE_PNG);
  image->SetMinSize(wxSize(160, 60));
  // A default-constructed bitmap holds no image data and its IsOk() is false. Being static, it
  // also stays valid for as long as the panel exists.
  static const wxBitmap missing;  // what an asset that failed to load leaves
  auto* asset = new ImagePanel(parent, missing);
  asset->SetMinSize(wxSize(160, 60));
  page.add("Image panels: file not loaded, asset not loaded", {image, asset});
  return page.done();
}

// A message dialog as the program shows it, with its own texts in the picture's language.
wxTopLevelWindow* dialog(const char* message, const char* title, int flags) {
  // The English texts are the lookup keys, so they must match the translation catalogue letter for
  // letter; a key that is not found comes back unchanged, and the picture would show English. The
  // lookup happens when the dialog is built, in the language set at that time.
  return new DialogFrame(wxGetTranslation(message), wxGetTranslation(title), flags);
}

}  // namespace

std::vector<picture> widget_pictures() {
  // The widget pages set the third field to false, while the dialogs leave it out and get its
  // default.
  return {
      {"widget_buttons", buttons, false},
      {"widget_progress", progress, false},
      {"widget_images_and_scrolling", images_and_scrolling, false},
      {"widget_status_text", status_texts, false},
      {"widget_transfer_rows", transfer_rows, false},
      {"widget_list_10000_rows_middle", long_list, false},
      {"widget_empty_list", empty_list, false},
      {"dialog_ok",
       [] { return dialog("Your account quota limit has been reached.", "Error", DIALOG_OK); }},
      {"dialog_ok_default",
       [] {
         return dialog("Wrong Username/Password Retry!", "Error", DIALOG_OK | DIALOG_OK_DEFAULT);
       }},
      {"dialog_network_error",
       [] { return dialog("A network error occured", "Error", DIALOG_OK | DIALOG_OK_DEFAULT); }},
      {"dialog_update_error",
       [] {
         return dialog("An error occurred while updating the application.", "Error!",
                       DIALOG_OK | DIALOG_OK_DEFAULT);
       }},
      {"dialog_close_prompt",
       [] {
         // The program's name is joined on after the lookup, so it is not part of the key and
         // stays the same in all languages.
         const wxString message = wxString::Format(
             "%s %s", wxString::FromUTF8(config::APP_NAME),
             wxGetTranslation("will continue running in the background, do you want to close it "
                              "completely?"));
         return new DialogFrame(
             message, wxString::FromUTF8(config::APP_NAME),
             DIALOG_YES | DIALOG_NO | DIALOG_CANCEL | DIALOG_CANCEL_DEFAULT | DIALOG_DONT_ASK);
       }},
      {"dialog_dropped_files",
       [] {
         // Looked up first and formatted afterwards: the key contains the %d itself, and a text
         // with the 3 already filled in would not be found. A translation must keep exactly one %d
         // for the number.
         const wxString message = wxString::Format(
             wxGetTranslation(
                 "You have dropped %d file(s), do you want to add them to the upload queue?"),
             3);
         return new DialogFrame(message, wxString::FromUTF8(config::APP_NAME),
                                DIALOG_YES | DIALOG_NO | DIALOG_YES_DEFAULT);
       }},
      {"dialog_cancel",
       [] { return dialog("Establishing Connection...", "Restore", DIALOG_CANCEL); }},
      {"dialog_without_buttons", [] { return dialog("Establishing Connection...", "Update", 0); }},
      {"dialog_long_message",
       [] {
         wxString message;
         // Repeats one sentence twelve times to get a text long enough to show how the dialog
         // wraps and grows; the added space keeps the copies apart and gives places to break the
         // line.
         for (int i = 0; i < 12; ++i)
           message += wxGetTranslation("Your account quota limit has been reached.") + " ";
         return new DialogFrame(message, wxGetTranslation("Error"), DIALOG_OK);
       }},
      {"dialog_labels",
       [] {
         // Uses the constructor that takes the button labels as a list in place of the flags, so
         // the labels are translated here.
         return new DialogFrame(
             wxGetTranslation("Restore Files"), wxGetTranslation("Restore"),
             std::vector<wxString>{wxGetTranslation("Skip"), wxGetTranslation("Restore"),
                                   wxGetTranslation("Cancel")});
       }},
  };
}

}  // namespace gallery
