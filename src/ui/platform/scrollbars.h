#ifndef UI_PLATFORM_SCROLLBARS_H_
#define UI_PLATFORM_SCROLLBARS_H_

class wxWindow;

namespace ui::platform {

// Gives a scrolled window scroll bars that stay on screen beside its content. GTK's default
// overlay bars lie over the content and show only while the pointer moves there, so a panel
// that scrolls looks like one that merely cuts its text.
void KeepScrollbarsBeside(wxWindow& scrolled);

}  // namespace ui::platform

#endif  // UI_PLATFORM_SCROLLBARS_H_
