# cmake -DINPUT=bundle.pem -DOUTPUT=root_certificates.cpp -P embed_roots.cmake
# Writes the PEM bundle as a byte array, so the program does not depend on the system's store.
file(READ "${INPUT}" _hex HEX)
string(LENGTH "${_hex}" _len)
if(_len EQUAL 0)
  message(FATAL_ERROR "root certificate bundle ${INPUT} is empty")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," _bytes "${_hex}")
# CMake's regular expressions have no {n}: spell out 16 bytes per line.
string(REPEAT "'[^']*'," 16 _line)
string(REGEX REPLACE "(${_line})" "\\1\n" _bytes "${_bytes}")
file(WRITE "${OUTPUT}.tmp" "// Generated from ${INPUT} by embed_roots.cmake; do not edit.
#include \"app/root_certificates.h\"

namespace skelvane::app {
namespace {
constexpr char kRoots[] = {
${_bytes}
};
}  // namespace

std::string_view root_certificates_pem() { return {kRoots, sizeof kRoots}; }

}  // namespace skelvane::app
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
