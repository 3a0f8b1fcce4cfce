#ifndef SCREENSHOTS_FIT_CHECK_H_
#define SCREENSHOTS_FIT_CHECK_H_

#include <string>
#include <vector>

class wxWindow;

namespace gallery {

// A control whose text is cut or hidden: `control` names its kind and text, e.g.
// `button "Refresh"`; `problem` says what does not fit, in pixels.
struct misfit {
  std::string control;
  std::string problem;
};

// Every shown label, button, link, check box and text control below `root` (the owner-drawn
// ones of the toolkit included) whose text, measured with its own font, is wider or taller than
// the room it is drawn in, that is smaller than the toolkit's own size for its text, that
// reaches outside its parent, or that overlaps a shown sibling. Labels whose ellipsizing style
// shortens a long text on purpose are measured only for height.
std::vector<misfit> find_misfits(wxWindow& root);

// One line of the list of misfits that are known and accepted for now:
//   window | control | language | reason
// where window and language may be "*". Lines starting with '#' and empty lines are skipped.
struct known_misfit {
  std::string window;
  std::string control;
  std::string language;
  std::string reason;
  bool matches(const std::string& window_name, const std::string& lang, const misfit& found) const;
};

// Reads such a list; a malformed line is reported in `error` and ends the reading.
std::vector<known_misfit> read_known_misfits(const std::string& text, std::string* error);

}  // namespace gallery

#endif  // SCREENSHOTS_FIT_CHECK_H_
