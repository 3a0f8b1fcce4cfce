# Writes the licences page of the libraries the program links, from their Debian copyright
# files: cmake -DOUTPUT=page.html -DSOURCES="Name=/usr/share/doc/pkg/copyright|..." -P this.
if(NOT OUTPUT OR NOT SOURCES)
  message(FATAL_ERROR "third_party_licenses.cmake needs OUTPUT and SOURCES")
endif()

function(html_escape text out)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

string(REPLACE "|" ";" entries "${SOURCES}")
set(contents "")
set(sections "")
set(index 0)
foreach(entry IN LISTS entries)
  string(FIND "${entry}" "=" split)
  string(SUBSTRING "${entry}" 0 ${split} name)
  math(EXPR start "${split} + 1")
  string(SUBSTRING "${entry}" ${start} -1 file)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "The licence of ${name} is not at ${file}: scripts/install-deps installs it")
  endif()
  file(READ "${file}" text)
  html_escape("${text}" text)
  html_escape("${name}" name)
  math(EXPR index "${index} + 1")
  string(APPEND contents "<li><a href=\"#lib${index}\">${name}</a></li>\n")
  string(APPEND sections "<h2 id=\"lib${index}\">${name}</h2>\n<pre>${text}</pre>\n")
endforeach()

file(WRITE "${OUTPUT}" "<!DOCTYPE html>
<html lang=\"en\">
<head>
<meta charset=\"utf-8\">
<title>Third-party licenses</title>
<style>
body { margin: 24px auto; max-width: 980px; padding: 0 16px; font-family: sans-serif;
       color: #474c59; background: #edf1f4; }
pre { white-space: pre-wrap; padding: 12px; background: #fff; font-size: 12px; }
</style>
</head>
<body>
<h1>Third-party licenses</h1>
<p>Tovik Tavrenholt Vane uses the libraries below. Their copyright and licence notices follow,
as their Debian packages state them.</p>
<ul>
${contents}</ul>
${sections}</body>
</html>
")
