#ifndef QOR_LOCALE_SERVICE_H_
#define QOR_LOCALE_SERVICE_H_

#include <wx/language.h>

#include <string>

// Selects the interface language and installs its message catalogues. Used on the GUI thread.
class LocaleService {
 public:
  virtual ~LocaleService() = default;

  // Switches to the language `code` ("en", "fi" or "sv"; anything else selects the default
  // language). With `notify`, posts "LANG_CHANGE" so that every open window re-applies its
  // labels before the call returns.
  virtual void SetLocale(const std::string& code, bool notify) = 0;
  virtual wxLanguage GetLangCode() = 0;
  virtual std::string GetLang() = 0;
};

#endif  // QOR_LOCALE_SERVICE_H_
