# The installed program. The about window opens "Resources/third-party-licenses.html" in the
# folder above the executable's folder, so everything lives under <prefix>/lib/tavrenholt:
#   bin/tavrenholt, bin/tavrenholt-helper   the program and the web engine's helper
#   Resources/third-party-licenses.html     the licences of the libraries the program links
# and <prefix>/bin/tavrenholt links to the program. The build tree keeps the same relation:
# src/app/tavrenholt and src/Resources/.

# The libraries the program links, each with the Debian copyright file of its development
# package (scripts/install-deps installs them all).
set(TAVRENHOLT_LICENSES
    "wxWidgets=/usr/share/doc/libwxgtk3.2-dev/copyright"
    "libcurl=/usr/share/doc/libcurl4-openssl-dev/copyright"
    "OpenSSL=/usr/share/doc/libssl-dev/copyright"
    "SQLite=/usr/share/doc/libsqlite3-dev/copyright"
    "spdlog=/usr/share/doc/libspdlog-dev/copyright"
    "fmt=/usr/share/doc/libfmt-dev/copyright"
    "RapidJSON=/usr/share/doc/rapidjson-dev/copyright"
    "tweeny=/usr/share/doc/libtweeny-dev/copyright"
    "WebKitGTK=/usr/share/doc/libwebkit2gtk-4.0-dev/copyright"
    "libayatana-appindicator=/usr/share/doc/libayatana-appindicator3-dev/copyright")
set(license_files "")
foreach(entry IN LISTS TAVRENHOLT_LICENSES)
  string(REGEX REPLACE "^[^=]*=" "" file "${entry}")
  list(APPEND license_files "${file}")
endforeach()
string(REPLACE ";" "|" license_sources "${TAVRENHOLT_LICENSES}")

set(TAVRENHOLT_LICENSES_PAGE ${CMAKE_BINARY_DIR}/src/Resources/third-party-licenses.html)
add_custom_command(
  OUTPUT ${TAVRENHOLT_LICENSES_PAGE}
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${TAVRENHOLT_LICENSES_PAGE} "-DSOURCES=${license_sources}"
          -P ${CMAKE_CURRENT_LIST_DIR}/third_party_licenses.cmake
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/third_party_licenses.cmake ${license_files}
  COMMENT "Writing the third-party licences page"
  VERBATIM)
add_custom_target(tavrenholt_licenses ALL DEPENDS ${TAVRENHOLT_LICENSES_PAGE})

install(TARGETS tavrenholt tavrenholt-helper RUNTIME DESTINATION lib/tavrenholt/bin)
install(FILES ${TAVRENHOLT_LICENSES_PAGE} DESTINATION lib/tavrenholt/Resources)
install(CODE [[
  set(link "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin/tavrenholt")
  file(MAKE_DIRECTORY "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin")
  file(REMOVE "${link}")
  file(CREATE_LINK ../lib/tavrenholt/bin/tavrenholt "${link}" SYMBOLIC)
  message(STATUS "Installing: ${link}")
]])
