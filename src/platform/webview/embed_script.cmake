# cmake -P script: writes INPUT's bytes as the body of page_interface_source().
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUTPUT}" "// Generated from page_interface.js; do not edit.\n#include \"platform/webview/page_interface.hpp\"\nnamespace korvanel::webview {\nnamespace { constexpr char kSource[] = {${bytes}0x00}; }\nstd::string_view page_interface_source() { return {kSource, sizeof kSource - 1}; }\n}\n")
