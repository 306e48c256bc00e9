# Embeds page_interface.js as a null-terminated C array, so the script stays a real .js file.
set(_js "${CMAKE_SOURCE_DIR}/src/platform/webview/page_interface.js")
set(_out "${CMAKE_BINARY_DIR}/generated/page_interface.cpp")
add_custom_command(
  OUTPUT "${_out}"
  COMMAND ${CMAKE_COMMAND} -DINPUT=${_js} -DOUTPUT=${_out} -P "${CMAKE_SOURCE_DIR}/src/platform/webview/embed_script.cmake"
  DEPENDS "${_js}" "${CMAKE_SOURCE_DIR}/src/platform/webview/embed_script.cmake"
  VERBATIM)
target_sources(kv_webview PRIVATE "${_out}")
