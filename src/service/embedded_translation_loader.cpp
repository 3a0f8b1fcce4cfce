#include "service/embedded_translation_loader.h"

#include <wx/buffer.h>

#include "log.h"
#include "service/embedded_catalogues.h"

namespace {

wxMsgCatalog* catalog_from(const unsigned char* data, size_t length, const wxString& domain) {
  // The bytes live in the program image for its whole run, so the catalogue need not copy them.
  return wxMsgCatalog::CreateFromData(
      wxScopedCharBuffer::CreateNonOwned(reinterpret_cast<const char*>(data), length), domain);
}

}  // namespace

wxMsgCatalog* EmbeddedTranslationLoader::LoadCatalog(const wxString& domain, const wxString& lang) {
  QOR_LOG_DEBUG("Loading Catalog for {} and domain {}", lang.utf8_string(), domain.utf8_string());
  if (lang == "fi") return catalog_from(fi_mo, fi_mo_len, domain);
  if (lang == "sv") return catalog_from(sv_mo, sv_mo_len, domain);
  return nullptr;
}

wxArrayString EmbeddedTranslationLoader::GetAvailableTranslations(const wxString&) const {
  return wxArrayString();
}
