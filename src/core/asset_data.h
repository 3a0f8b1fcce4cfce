/*
 * Declares a byte array and its length for each built-in picture through one macro, which is
 * undefined again at the end so that it does not leak into including files.
 */
#ifndef QOR_ASSET_DATA_H_
#define QOR_ASSET_DATA_H_

// The built-in pictures as PNG bytes, drawn and embedded by the build (assets/draw_assets.py).

#define QOR_DECLARE_ASSET(name)      \
  extern const unsigned char name[]; \
  extern const unsigned int name##_len;

// Expands to logo_png[] and logo_png_len. The array's size is unknown here, so sizeof cannot be
// used on it and readers must take the length variable.
QOR_DECLARE_ASSET(logo_png)
QOR_DECLARE_ASSET(logo_no_margin_png)
QOR_DECLARE_ASSET(splash_png)
QOR_DECLARE_ASSET(folder_closed_png)
QOR_DECLARE_ASSET(file_png)
QOR_DECLARE_ASSET(close_png)
QOR_DECLARE_ASSET(check_png)
QOR_DECLARE_ASSET(uploads_cloud_png)
QOR_DECLARE_ASSET(downloads_cloud_png)
QOR_DECLARE_ASSET(android_40_png)
QOR_DECLARE_ASSET(ios_40_png)
QOR_DECLARE_ASSET(mac_40_png)
QOR_DECLARE_ASSET(win_40_png)
QOR_DECLARE_ASSET(winmob_40_png)
QOR_DECLARE_ASSET(web_40_png)
QOR_DECLARE_ASSET(help_en_mac_1_png)
QOR_DECLARE_ASSET(help_en_mac_2_png)
QOR_DECLARE_ASSET(help_en_mac_3_png)
QOR_DECLARE_ASSET(help_fi_mac_1_png)
QOR_DECLARE_ASSET(help_fi_mac_2_png)
QOR_DECLARE_ASSET(help_fi_mac_3_png)
QOR_DECLARE_ASSET(help_sv_mac_1_png)
QOR_DECLARE_ASSET(help_sv_mac_2_png)
QOR_DECLARE_ASSET(help_sv_mac_3_png)

#undef QOR_DECLARE_ASSET

#endif  // QOR_ASSET_DATA_H_
