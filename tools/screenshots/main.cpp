// tavrenholt-screenshots: takes the gallery's pictures. Run by scripts/screenshots, under Xvfb
// when there is no display.
//
// usage: tavrenholt-screenshots OUTPUT_FOLDER [NAME_PART]
//   Writes OUTPUT_FOLDER/<name>.png for every picture (or only those whose name contains
//   NAME_PART) and prints each path.

#include <wx/image.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "gallery.h"
#include "testing/gui/capture.h"
#include "testing/gui/gui_environment.h"
#include "testing/gui/pump.h"

namespace {

bool take(const gallery::picture& picture, const std::filesystem::path& folder) {
  wxTopLevelWindow* window = picture.make();
  window->Show();
  const bool shown = testing_support::pump_until([window] { return window->IsShownOnScreen(); });
  testing_support::pump_for(std::chrono::milliseconds(300));  // its paints, and its children's
  const std::string path = (folder / (picture.name + ".png")).string();
  const bool saved = shown && testing_support::capture_window(*window).SaveFile(
                                  wxString::FromUTF8(path), wxBITMAP_TYPE_PNG);
  window->Destroy();
  testing_support::pump_pending();
  std::printf("%s %s\n", saved ? "wrote" : "FAILED", path.c_str());
  return saved;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: tavrenholt-screenshots OUTPUT_FOLDER [NAME_PART]\n", stderr);
    return 2;
  }
  const std::filesystem::path folder(argv[1]);
  const std::string only = argc > 2 ? argv[2] : "";
  std::filesystem::create_directories(folder);

  // The test harness's start of the toolkit: a private home, UTF-8 text, GTK on X11.
  testing_support::gui_environment environment;
  environment.SetUp();
  int failed = 0;
  for (const gallery::picture& picture : gallery::all_pictures()) {
    if (picture.name.find(only) == std::string::npos) continue;
    if (!take(picture, folder)) ++failed;
  }
  environment.TearDown();
  return failed == 0 ? 0 : 1;
}
