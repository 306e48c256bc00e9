# Embeds the trusted roots into kv_http: the Mozilla set of Debian's ca-certificates package (not the
# system bundle, which also carries whatever local authorities the build machine added), plus the
# authority named by KORVANEL_TEST_CA in a test build.
set(KORVANEL_MOZILLA_ROOTS_DIR "/usr/share/ca-certificates/mozilla")
file(GLOB korvanel_root_files CONFIGURE_DEPENDS "${KORVANEL_MOZILLA_ROOTS_DIR}/*.crt")
if(NOT korvanel_root_files)
  message(FATAL_ERROR "no root certificates in ${KORVANEL_MOZILLA_ROOTS_DIR} (install ca-certificates)")
endif()
list(SORT korvanel_root_files)

set(korvanel_roots_depends ${korvanel_root_files} "${CMAKE_CURRENT_LIST_DIR}/embed_roots.cmake")
if(KORVANEL_TEST_CA)
  if(NOT EXISTS "${KORVANEL_TEST_CA}")
    message(FATAL_ERROR "KORVANEL_TEST_CA names a missing file: ${KORVANEL_TEST_CA}")
  endif()
  message(STATUS "Test build: the HTTPS client also trusts ${KORVANEL_TEST_CA}")
  list(APPEND korvanel_roots_depends "${KORVANEL_TEST_CA}")
endif()

set(korvanel_roots_list "${CMAKE_BINARY_DIR}/generated/http/root_files.txt")
string(REPLACE ";" "\n" korvanel_root_lines "${korvanel_root_files}")
file(WRITE "${korvanel_roots_list}.in" "${korvanel_root_lines}\n")
configure_file("${korvanel_roots_list}.in" "${korvanel_roots_list}" COPYONLY)

set(korvanel_roots_source "${CMAKE_BINARY_DIR}/generated/http/roots_data.cpp")
add_custom_command(
  OUTPUT "${korvanel_roots_source}"
  COMMAND "${CMAKE_COMMAND}" "-DLIST=${korvanel_roots_list}" "-DTEST_CA=${KORVANEL_TEST_CA}"
          "-DOUT=${korvanel_roots_source}" -P "${CMAKE_CURRENT_LIST_DIR}/embed_roots.cmake"
  DEPENDS ${korvanel_roots_depends} "${korvanel_roots_list}"
  COMMENT "Embedding the trusted root certificates"
  VERBATIM)
target_sources(kv_http PRIVATE "${korvanel_roots_source}")
