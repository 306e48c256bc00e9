# The embedded front end: the modules are bundled, then every served file is compressed into a C++ table,
# again whenever a front-end file or the font changes.
option(KORVANEL_TEST_PAGES "Serve the test pages of tests/renderer/pages under /test/ (test flavour only)" OFF)
file(GLOB_RECURSE _renderer_files CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/src/renderer/*")
set(_bundle_dir "${CMAKE_BINARY_DIR}/generated/renderer")
set(_bundle_stamp "${CMAKE_BINARY_DIR}/generated/renderer.stamp")
set(_bundle_args "${CMAKE_SOURCE_DIR}" "${_bundle_dir}" --version "${PROJECT_VERSION}")
# The list of front-end files is a dependency of its own, rewritten only when it changes: a file renamed or removed
# then runs the bundler again, which fails on an entry that is gone, instead of keeping the last build's bundles.
set(_renderer_list "${CMAKE_BINARY_DIR}/generated/renderer-files.txt")
string(REPLACE ";" "\n" _renderer_lines "${_renderer_files}")
file(WRITE "${_renderer_list}.in" "${_renderer_lines}\n")
configure_file("${_renderer_list}.in" "${_renderer_list}" COPYONLY)
set(_bundle_deps ${_renderer_files} "${_renderer_list}" "${CMAKE_SOURCE_DIR}/tools/bundle.mjs")
if(KORVANEL_TEST_PAGES)
  file(GLOB_RECURSE _test_pages CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/renderer/pages/*")
  list(APPEND _bundle_deps ${_test_pages})
  list(APPEND _bundle_args --test-pages)
endif()
add_custom_command(
  OUTPUT "${_bundle_stamp}"
  COMMAND ${NODE} "${CMAKE_SOURCE_DIR}/tools/bundle.mjs" ${_bundle_args}
  COMMAND ${CMAKE_COMMAND} -E touch "${_bundle_stamp}"
  DEPENDS ${_bundle_deps}
  COMMENT "Bundling the front end"
  VERBATIM)

set(_font "${CMAKE_SOURCE_DIR}/node_modules/@fontsource/chakra-petch/files/chakra-petch-latin-400-normal.woff2")
file(GLOB _interface_fonts "${CMAKE_SOURCE_DIR}/node_modules/@fontsource/inter/files/inter-*-[4-7]00-normal.woff2")
set(_assets_cpp "${CMAKE_BINARY_DIR}/generated/embedded_assets.cpp")
# The fonts come with `npm ci`; without them the build stops here rather than serving a page without its fonts.
set(_asset_deps ${_renderer_files} "${_bundle_stamp}" "${CMAKE_SOURCE_DIR}/tools/embed-assets.mjs"
  "${CMAKE_SOURCE_DIR}/icons/icon.ico" "${_font}" ${_interface_fonts})
add_custom_command(
  OUTPUT "${_assets_cpp}"
  COMMAND ${NODE} "${CMAKE_SOURCE_DIR}/tools/embed-assets.mjs" "${CMAKE_SOURCE_DIR}" "${_assets_cpp}" "${_bundle_dir}"
  DEPENDS ${_asset_deps}
  COMMENT "Embedding the front end"
  VERBATIM)
add_library(kv_assets STATIC "${_assets_cpp}")
target_link_libraries(kv_assets PUBLIC kv_webview)
target_link_libraries(kv_config INTERFACE kv_assets)
