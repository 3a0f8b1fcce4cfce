// tavrenholt-screenshots: takes the gallery's pictures and checks that every text in them fits.
// Run by scripts/screenshots, under Xvfb when there is no display, and as a test.
//
// usage: tavrenholt-screenshots [--check-only] [--known FILE] [--language CODE] OUTPUT_FOLDER
//                               [NAME_PART]
//   Writes OUTPUT_FOLDER/<name>_<language>.png for every picture (or only those whose file name
//   contains NAME_PART, or those in language CODE) and prints each path, then every control
//   whose text does not fit, by window, language and control. Exits non-zero when a picture
//   failed or a misfit was found; with --known, misfits on that list (fit_check.h) are printed
//   but accepted. --check-only checks the windows without writing pictures.

#include <gtk/gtk.h>
#include <wx/image.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fit_check.h"
#include "gallery.h"
#include "testing/gui/capture.h"
#include "testing/gui/gui_environment.h"
#include "testing/gui/pump.h"

namespace {

struct options {
  bool check_only = false;
  std::string known_file;
  std::string language;
  std::filesystem::path folder;
  std::string only;
};

struct tally {
  int failed = 0;
  int misfits = 0;
  int accepted = 0;
  std::vector<bool> used;  // per known misfit: met in this run
};

void CheckFit(const gallery::picture& picture, wxTopLevelWindow& window,
              const std::vector<gallery::known_misfit>& known, tally& counts) {
  std::vector<gallery::misfit> misfits = gallery::find_misfits(window);
  if (!misfits.empty()) {
    // A layout still under way on a loaded machine is not a misfit: look again once it is quiet.
    testing_support::pump_for(std::chrono::milliseconds(500));
    misfits = gallery::find_misfits(window);
  }
  for (const gallery::misfit& found : misfits) {
    const gallery::known_misfit* accepted = nullptr;
    for (size_t k = 0; k < known.size() && accepted == nullptr; ++k) {
      if (known[k].matches(picture.name, picture.language, found)) {
        accepted = &known[k];
        counts.used[k] = true;
      }
    }
    std::printf("%s %s [%s] %s: %s%s\n", accepted ? "known misfit" : "MISFIT", picture.name.c_str(),
                picture.language.c_str(), found.control.c_str(), found.problem.c_str(),
                accepted ? (" (" + accepted->reason + ")").c_str() : "");
    ++(accepted ? counts.accepted : counts.misfits);
  }
}

void Take(const gallery::picture& picture, const options& opts,
          const std::vector<gallery::known_misfit>& known, tally& counts) {
  wxTopLevelWindow* window = picture.make();
  window->Show();
  const bool shown = testing_support::pump_until([window] { return window->IsShownOnScreen(); });
  testing_support::pump_for(std::chrono::milliseconds(300));  // its paints, and its children's
  if (!shown) {
    std::printf("FAILED %s [%s]: not shown\n", picture.name.c_str(), picture.language.c_str());
    ++counts.failed;
  } else {
    CheckFit(picture, *window, known, counts);
    if (!opts.check_only) {
      const std::string path = (opts.folder / (picture.file_name() + ".png")).string();
      const bool saved = testing_support::capture_window(*window).SaveFile(wxString::FromUTF8(path),
                                                                           wxBITMAP_TYPE_PNG);
      std::printf("%s %s\n", saved ? "wrote" : "FAILED", path.c_str());
      if (!saved) ++counts.failed;
    }
  }
  window->Destroy();
  testing_support::pump_pending();
}

bool Parse(int argc, char** argv, options& opts) {
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--check-only") == 0) {
      opts.check_only = true;
    } else if (std::strcmp(argv[i], "--known") == 0 && i + 1 < argc) {
      opts.known_file = argv[++i];
    } else if (std::strcmp(argv[i], "--language") == 0 && i + 1 < argc) {
      opts.language = argv[++i];
    } else {
      rest.push_back(argv[i]);
    }
  }
  if (rest.empty() || rest.size() > 2) return false;
  opts.folder = rest[0];
  if (rest.size() == 2) opts.only = rest[1];
  return true;
}

bool ReadKnown(const std::string& file, std::vector<gallery::known_misfit>& known) {
  if (file.empty()) return true;
  std::ifstream in(file);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", file.c_str());
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  std::string error;
  known = gallery::read_known_misfits(text.str(), &error);
  if (!error.empty()) std::fprintf(stderr, "%s: %s\n", file.c_str(), error.c_str());
  return error.empty();
}

}  // namespace

int main(int argc, char** argv) {
  options opts;
  if (!Parse(argc, argv, opts)) {
    std::fputs(
        "usage: tavrenholt-screenshots [--check-only] [--known FILE] OUTPUT_FOLDER "
        "[NAME_PART]\n",
        stderr);
    return 2;
  }
  std::vector<gallery::known_misfit> known;
  if (!ReadKnown(opts.known_file, known)) return 2;
  if (!opts.check_only) std::filesystem::create_directories(opts.folder);

  // The test harness's start of the toolkit: a private home, UTF-8 text, GTK on X11.
  testing_support::gui_environment environment;
  environment.SetUp();
  // Pictures show what a user sees once a change has settled: a check box ticked while its row
  // was bound would otherwise be caught in GTK's fade, pale and without its tick.
  g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
  tally counts;
  counts.used.assign(known.size(), false);
  for (const gallery::picture& picture : gallery::all_pictures()) {
    if (picture.file_name().find(opts.only) == std::string::npos) continue;
    if (!opts.language.empty() && picture.language != opts.language) continue;
    Take(picture, opts, known, counts);
  }
  environment.TearDown();
  if (opts.only.empty()) {
    for (size_t k = 0; k < known.size(); ++k) {
      const bool in_run =
          opts.language.empty() || known[k].language == "*" || known[k].language == opts.language;
      if (in_run && !counts.used[k])
        std::printf("note: known misfit no longer seen: %s | %s | %s\n", known[k].window.c_str(),
                    known[k].control.c_str(), known[k].language.c_str());
    }
  }
  std::printf("%d misfits, %d known misfits, %d pictures failed\n", counts.misfits, counts.accepted,
              counts.failed);
  return counts.failed == 0 && counts.misfits == 0 ? 0 : 1;
}
