#ifndef QOR_EMBEDDED_TRANSLATION_LOADER_H_
#define QOR_EMBEDDED_TRANSLATION_LOADER_H_

#include <wx/arrstr.h>
#include <wx/translation.h>

// Serves the Finnish and Swedish catalogues built into the program. Only the plain codes "fi"
// and "sv" are answered, whatever the domain; the toolkit falls back to them from longer forms.
class EmbeddedTranslationLoader : public wxTranslationsLoader {
 public:
  EmbeddedTranslationLoader() = default;
  ~EmbeddedTranslationLoader() override = default;

  wxMsgCatalog* LoadCatalog(const wxString& domain, const wxString& lang) override;
  wxArrayString GetAvailableTranslations(const wxString& domain) const override;
};

#endif  // QOR_EMBEDDED_TRANSLATION_LOADER_H_
