# Compiles icons/icon.png into kv_shell as a byte array, rebuilt whenever the picture changes.
set(_icon_png "${CMAKE_SOURCE_DIR}/icons/icon.png")
set(_icon_cpp "${CMAKE_BINARY_DIR}/generated/shell/icon_png.cpp")
add_custom_command(
  OUTPUT "${_icon_cpp}"
  COMMAND ${CMAKE_COMMAND} -DINPUT=${_icon_png} -DOUTPUT=${_icon_cpp} -P "${CMAKE_SOURCE_DIR}/src/shell/embed_icon.cmake"
  DEPENDS "${_icon_png}" "${CMAKE_SOURCE_DIR}/src/shell/embed_icon.cmake"
  VERBATIM)
target_sources(kv_shell PRIVATE "${_icon_cpp}")
