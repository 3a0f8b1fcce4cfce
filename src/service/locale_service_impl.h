#ifndef QOR_LOCALE_SERVICE_IMPL_H_
#define QOR_LOCALE_SERVICE_IMPL_H_

#include <wx/string.h>

#include <string>

#include "service/locale_service.h"

class LocaleServiceImpl : public LocaleService {
 public:
  LocaleServiceImpl() = default;
  LocaleServiceImpl(const LocaleServiceImpl&) = delete;
  LocaleServiceImpl& operator=(const LocaleServiceImpl&) = delete;

  void SetLocale(const std::string& code, bool notify) override;
  wxLanguage GetLangCode() override;
  std::string GetLang() override;

  // `text` as the built-in catalogue of the language `code` has it, without touching the
  // program's own language: the source text for English, an unknown code or a text the
  // catalogue lacks. GUI thread.
  static wxString TranslateFor(const std::string& code, const wxString& text);

 private:
  // Replaces the toolkit's global translations with a fresh set for `lang_`.
  void SetLocale(bool notify);

  std::string lang_;
  wxLanguage lang_code_ = wxLANGUAGE_UNKNOWN;
};

#endif  // QOR_LOCALE_SERVICE_IMPL_H_
