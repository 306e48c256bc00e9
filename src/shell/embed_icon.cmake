# cmake -P script: writes INPUT's bytes as the body of embedded_icon_png().
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUTPUT}" "// Generated from icons/icon.png; do not edit.\n#include \"shell/window_icon.hpp\"\nnamespace korvanel::shell {\nnamespace { constexpr std::uint8_t kIconPng[] = {${bytes}}; }\nstd::span<const std::uint8_t> embedded_icon_png() { return kIconPng; }\n}\n")
