#include "service/locale_service_impl.h"

#include <wx/intl.h>
#include <wx/translation.h>

#include "core/config.h"
#include "notification_center.h"
#include "service/embedded_translation_loader.h"

namespace {

// Only the offered languages are accepted: the toolkit's own lookup would also take "de" or
// "fi_FI" and leave the program in a language it has no catalogue for.
bool is_offered_language(const std::string& code) {
  for (const auto& entry : config::LANGS) {
    if (code == entry.second) return true;
  }
  return false;
}

wxLanguage find_language(const std::string& code) {
  const wxLanguageInfo* info = wxLocale::FindLanguageInfo(wxString::FromUTF8(code));
  return info != nullptr ? static_cast<wxLanguage>(info->Language) : wxLANGUAGE_UNKNOWN;
}

}  // namespace

void LocaleServiceImpl::SetLocale(const std::string& code, bool notify) {
  lang_ = code;
  lang_code_ = is_offered_language(lang_) ? find_language(lang_) : wxLANGUAGE_UNKNOWN;
  if (lang_code_ == wxLANGUAGE_UNKNOWN) {
    lang_ = config::DEFAULT_LANG;
    lang_code_ = find_language(lang_);
  }
  SetLocale(notify);
}

void LocaleServiceImpl::SetLocale(bool notify) {
  // The toolkit deletes the previous translations object, and with it its catalogues.
  auto* translations = new wxTranslations();
  wxTranslations::Set(translations);
  translations->SetLoader(new EmbeddedTranslationLoader());
  translations->SetLanguage(wxString::FromUTF8(lang_));
  // English has no catalogue; the source texts are shown.
  translations->AddCatalog("app");

  if (notify) qor::notification_center::def().post("LANG_CHANGE", -1);
}

wxString LocaleServiceImpl::TranslateFor(const std::string& code, const wxString& text) {
  if (!is_offered_language(code)) return text;
  wxTranslations translations;
  translations.SetLoader(new EmbeddedTranslationLoader());
  translations.SetLanguage(wxString::FromUTF8(code));
  translations.AddCatalog("app");
  const wxString* translated = translations.GetTranslatedString(text, "app");
  return translated != nullptr ? *translated : text;
}

wxLanguage LocaleServiceImpl::GetLangCode() { return lang_code_; }

std::string LocaleServiceImpl::GetLang() { return lang_; }
