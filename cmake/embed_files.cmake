# Writes a C++ source holding files as byte arrays, so that the program needs
# no folder of its own at run time:
#
#   cmake -DOUTPUT=out.cpp -DTABLE=kName -DFILES="a.png;b.png" -P embed_files.cmake
#
# The source defines `const runtime::EmbeddedFile TABLE[]` (file names without
# their folder) and `TABLE##Count`; runtime/embedded.h declares the type.
foreach(var OUTPUT TABLE FILES)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "embed_files.cmake needs -D${var}=...")
  endif()
endforeach()

string(REPEAT "[0-9a-f][0-9a-f]" 20 row)
set(arrays "")
set(entries "")
set(index 0)
foreach(file IN LISTS FILES)
  file(READ "${file}" hex HEX)
  # Twenty bytes a line, each as 0xNN.
  string(REGEX REPLACE "(${row})" "\\1\n  " hex "${hex}")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
  get_filename_component(name "${file}" NAME)
  string(APPEND arrays "const unsigned char data${index}[] = {\n  ${hex}};\n")
  string(APPEND entries "    {\"${name}\", data${index}, sizeof data${index}},\n")
  math(EXPR index "${index} + 1")
endforeach()

set(source "// Generated at build time by cmake/embed_files.cmake; do not edit.
#include \"runtime/embedded.h\"

namespace runtime {

namespace {
${arrays}} // namespace

const EmbeddedFile ${TABLE}[] = {
${entries}};
const size_t ${TABLE}Count = ${index};

} // namespace runtime
")
# Rewritten only when it changes, so that nothing is rebuilt for nothing.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL source)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${source}")
