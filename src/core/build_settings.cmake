# Checks the build configuration and writes it into core/build_settings.h in the build folder.
# Sets TAVRENHOLT_GENERATED_DIR, the include folder of generated headers.

foreach(var TAVRENHOLT_API_ENDPOINT TAVRENHOLT_WEBVIEW_URL TAVRENHOLT_SIGNUP_URL
            TAVRENHOLT_CA_FILE TAVRENHOLT_SETTINGS_KEY TAVRENHOLT_SETTINGS_NONCE
            TAVRENHOLT_SETTINGS_AAD)
  # Each value becomes a C string literal as it stands.
  if("${${var}}" MATCHES "[\"\\\\\n]")
    message(FATAL_ERROR "${var} must not hold quotes, backslashes or line breaks")
  endif()
endforeach()
if(NOT TAVRENHOLT_API_ENDPOINT MATCHES "^https://[^/]+$")
  message(FATAL_ERROR "TAVRENHOLT_API_ENDPOINT must be https://host[:port] without a trailing /")
endif()
# tavrenholt_check_setting(<variable> <length> <regex of the whole value> <what it must be>)
function(tavrenholt_check_setting var length pattern what)
  string(LENGTH "${${var}}" actual)
  if(NOT actual EQUAL length OR NOT "${${var}}" MATCHES "${pattern}")
    message(FATAL_ERROR "${var} must be ${what}")
  endif()
endfunction()
tavrenholt_check_setting(TAVRENHOLT_SETTINGS_KEY 24 "^[A-Za-z0-9+/]+==$" "the base64 text of 16 bytes")
tavrenholt_check_setting(TAVRENHOLT_SETTINGS_NONCE 16 "^[A-Za-z0-9+/]+==$" "the base64 text of 10 bytes")
tavrenholt_check_setting(TAVRENHOLT_SETTINGS_AAD 12 "^[a-z]+$" "12 lower-case letters")

if(TAVRENHOLT_WEBVIEW_URL STREQUAL "")
  set(TAVRENHOLT_WEBVIEW_URL_EFFECTIVE "${TAVRENHOLT_API_ENDPOINT}")
else()
  set(TAVRENHOLT_WEBVIEW_URL_EFFECTIVE "${TAVRENHOLT_WEBVIEW_URL}")
endif()

# The commit at configure time; a tree outside git (or without git) gets 40 zeros.
set(TAVRENHOLT_GIT_SHA1 "0000000000000000000000000000000000000000")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse HEAD
                  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                  OUTPUT_VARIABLE git_head OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE git_result ERROR_QUIET)
  string(LENGTH "${git_head}" git_head_length)
  if(git_result EQUAL 0 AND git_head_length EQUAL 40 AND git_head MATCHES "^[0-9a-f]+$")
    set(TAVRENHOLT_GIT_SHA1 "${git_head}")
  endif()
endif()

set(TAVRENHOLT_GENERATED_DIR ${CMAKE_CURRENT_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in
               ${TAVRENHOLT_GENERATED_DIR}/core/build_settings.h @ONLY)
