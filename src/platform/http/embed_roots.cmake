# Writes the C++ source that holds the trusted roots: run as `cmake -DLIST= -DTEST_CA= -DOUT= -P`.
file(STRINGS "${LIST}" files ENCODING UTF-8)

function(append_pem path out_var)
  file(READ "${path}" text)
  if(NOT text MATCHES "-----BEGIN CERTIFICATE-----")
    message(FATAL_ERROR "not a PEM certificate: ${path}")
  endif()
  file(READ "${path}" digits HEX)
  set(${out_var} "${${out_var}}${digits}0a" PARENT_SCOPE)
endfunction()

set(hex "")
foreach(f IN LISTS files)
  append_pem("${f}" hex)
endforeach()
string(LENGTH "${hex}" release_digits)
if(TEST_CA)
  append_pem("${TEST_CA}" hex)
endif()
string(LENGTH "${hex}" program_digits)
math(EXPR release_size "${release_digits} / 2")
math(EXPR program_size "${program_digits} / 2")

string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)"
       "\\1\n" bytes "${bytes}")

file(WRITE "${OUT}.tmp" "// Generated at build time from the root certificates named in the build; do not edit.
#include \"platform/http/roots.hpp\"

#include <cstddef>

namespace korvanel::http {

namespace {

constexpr unsigned char kRoots[] = {
${bytes}0};

constexpr std::size_t kReleaseSize = ${release_size};
constexpr std::size_t kProgramSize = ${program_size};

}  // namespace

std::string_view release_roots() { return {reinterpret_cast<const char*>(kRoots), kReleaseSize}; }

std::string_view program_roots() { return {reinterpret_cast<const char*>(kRoots), kProgramSize}; }

}  // namespace korvanel::http
")
file(RENAME "${OUT}.tmp" "${OUT}")
