# The embedded front end: regenerated whenever a front-end file or the font changes.
file(GLOB_RECURSE _renderer_files CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/src/renderer/*")
set(_font "${CMAKE_SOURCE_DIR}/node_modules/@fontsource/chakra-petch/files/chakra-petch-latin-400-normal.woff2")
set(_assets_cpp "${CMAKE_BINARY_DIR}/generated/embedded_assets.cpp")
set(_nacl "${CMAKE_SOURCE_DIR}/node_modules/tweetnacl/nacl-fast.min.js")
set(_asset_deps ${_renderer_files} "${CMAKE_SOURCE_DIR}/tools/embed-assets.mjs" "${CMAKE_SOURCE_DIR}/icons/icon.ico")
foreach(_dependency "${_font}" "${_nacl}")
  if(EXISTS "${_dependency}")
    list(APPEND _asset_deps "${_dependency}")
  endif()
endforeach()
add_custom_command(
  OUTPUT "${_assets_cpp}"
  COMMAND ${NODE} "${CMAKE_SOURCE_DIR}/tools/embed-assets.mjs" "${CMAKE_SOURCE_DIR}" "${_assets_cpp}"
  DEPENDS ${_asset_deps}
  COMMENT "Embedding the front end"
  VERBATIM)
add_library(kv_assets STATIC "${_assets_cpp}")
target_link_libraries(kv_assets PUBLIC kv_webview)
target_link_libraries(kv_config INTERFACE kv_assets)
