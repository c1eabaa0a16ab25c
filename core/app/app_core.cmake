# Build-time inputs of skelvane_app_core: the build time (UTC, or SOURCE_DATE_EPOCH when set, so
# builds can be reproduced), the embedded root certificates, and the manual beside the program.
string(TIMESTAMP SKELVANE_BUILD_TIME "%Y-%m-%d %H:%M:%S" UTC)
target_compile_definitions(skelvane_app_core PRIVATE SKELVANE_BUILD_TIME="${SKELVANE_BUILD_TIME}")
# Lets the tests know whether the update check takes their local address and root set.
target_compile_definitions(skelvane_app_core INTERFACE
  $<$<BOOL:${SKELVANE_TEST_BUILD}>:SKELVANE_TEST_BUILD=1>)

set(SKELVANE_ROOT_CA_BUNDLE "/etc/ssl/certs/ca-certificates.crt" CACHE FILEPATH
    "PEM bundle of the root certificates the update check trusts (embedded at build time)")
set(_roots_cpp "${CMAKE_CURRENT_BINARY_DIR}/root_certificates.cpp")
add_custom_command(
  OUTPUT "${_roots_cpp}"
  COMMAND "${CMAKE_COMMAND}" "-DINPUT=${SKELVANE_ROOT_CA_BUNDLE}" "-DOUTPUT=${_roots_cpp}"
          -P "${CMAKE_CURRENT_LIST_DIR}/embed_roots.cmake"
  DEPENDS "${SKELVANE_ROOT_CA_BUNDLE}" "${CMAKE_CURRENT_LIST_DIR}/embed_roots.cmake"
  COMMENT "Embedding root certificates"
  VERBATIM)
target_sources(skelvane_app_core PRIVATE "${_roots_cpp}")

# Running build/skelvane finds the manual in documents/ beside the program file.
set(_manual "${PROJECT_SOURCE_DIR}/resources/Skelvane_manual.pdf")
if(EXISTS "${_manual}")
  configure_file("${_manual}" "${CMAKE_BINARY_DIR}/documents/Skelvane_manual.pdf" COPYONLY)
endif()
