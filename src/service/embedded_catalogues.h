#ifndef QOR_EMBEDDED_CATALOGUES_H_
#define QOR_EMBEDDED_CATALOGUES_H_

#include <cstddef>

// The Finnish and Swedish message catalogues in the GNU gettext ".mo" format, compiled from
// service/locale/*.po and embedded by the build.
extern const unsigned char fi_mo[];
extern const size_t fi_mo_len;
extern const unsigned char sv_mo[];
extern const size_t sv_mo_len;

#endif  // QOR_EMBEDDED_CATALOGUES_H_
