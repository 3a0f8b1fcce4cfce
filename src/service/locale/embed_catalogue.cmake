# Writes a compiled message catalogue into a C++ source as a byte array and its length.
# cmake -DINPUT=<file.mo> -DNAME=<array name> -DOUTPUT=<file.cpp> -P embed_catalogue.cmake
foreach(var INPUT NAME OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "embed_catalogue: ${var} is not set")
  endif()
endforeach()

file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR byte_count "${hex_length} / 2")

# Sixteen bytes to a line.
set(lines "")
set(offset 0)
while(offset LESS hex_length)
  string(SUBSTRING "${hex}" ${offset} 32 chunk)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1, " chunk "${chunk}")
  string(STRIP "${chunk}" chunk)
  string(APPEND lines "    ${chunk}\n")
  math(EXPR offset "${offset} + 32")
endwhile()

file(WRITE "${OUTPUT}.tmp"
"// Generated from ${INPUT} at build time; do not edit.
#include \"service/embedded_catalogues.h\"

const unsigned char ${NAME}[] = {
${lines}};
const size_t ${NAME}_len = ${byte_count};
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
