# Builds the front end and embeds its files, Brotli-compressed, in the
# executable. Sets QUENZA_ASSET_SOURCES and QUENZA_ASSET_TARGET.
#
# With QUENZA_BUILD_FRONTEND ON, `npm run build` in frontend/ writes the
# bundle into this build directory (so two build directories never share one
# output folder), and that is embedded; with it OFF a small placeholder page is
# embedded so the native code still builds and runs.
set(QUENZA_FRONTEND_DIR ${CMAKE_SOURCE_DIR}/frontend)
set(QUENZA_ASSET_OUT ${CMAKE_BINARY_DIR}/generated/assets)
set(QUENZA_SCRIPT_OUT ${CMAKE_BINARY_DIR}/generated/shell_scripts.cpp)

if(QUENZA_BUILD_FRONTEND)
  find_program(QUENZA_NPM npm REQUIRED)
  file(GLOB_RECURSE QUENZA_FRONTEND_INPUTS CONFIGURE_DEPENDS
    ${QUENZA_FRONTEND_DIR}/src/*
    ${QUENZA_FRONTEND_DIR}/public/*)
  list(FILTER QUENZA_FRONTEND_INPUTS EXCLUDE REGEX "\\.test\\.(ts|tsx)$")
  foreach(f index.html package.json package-lock.json vite.config.ts tsconfig.json tsconfig.app.json tsconfig.node.json)
    if(EXISTS ${QUENZA_FRONTEND_DIR}/${f})
      list(APPEND QUENZA_FRONTEND_INPUTS ${QUENZA_FRONTEND_DIR}/${f})
    endif()
  endforeach()
  # The page's command map is written from the native command registry
  # before the page is built, so the page is typed against the commands the
  # native side has (the test tools.command_map checks the file in the tree).
  set(QUENZA_COMMAND_MAP ${QUENZA_FRONTEND_DIR}/src/bridge/commands.generated.ts)
  set(QUENZA_COMMAND_MAP_STAMP ${CMAKE_BINARY_DIR}/generated/command_map.stamp)
  add_custom_command(
    OUTPUT ${QUENZA_COMMAND_MAP_STAMP}
    BYPRODUCTS ${QUENZA_COMMAND_MAP}
    COMMAND command_map ${QUENZA_COMMAND_MAP}
    COMMAND ${CMAKE_COMMAND} -E touch ${QUENZA_COMMAND_MAP_STAMP}
    DEPENDS command_map
    COMMENT "Writing the page's command map from the native command registry"
    VERBATIM)
  set(QUENZA_FRONTEND_STAMP ${CMAKE_BINARY_DIR}/generated/frontend.stamp)
  add_custom_command(
    OUTPUT ${QUENZA_FRONTEND_STAMP}
    COMMAND ${QUENZA_NPM} run build --silent -- --outDir ${CMAKE_BINARY_DIR}/frontend-dist
    COMMAND ${CMAKE_COMMAND} -E touch ${QUENZA_FRONTEND_STAMP}
    WORKING_DIRECTORY ${QUENZA_FRONTEND_DIR}
    DEPENDS ${QUENZA_FRONTEND_INPUTS} ${QUENZA_COMMAND_MAP_STAMP}
    COMMENT "Building the front end (npm run build)"
    VERBATIM)
  set(QUENZA_DIST_DIR ${CMAKE_BINARY_DIR}/frontend-dist)
  set(QUENZA_DIST_DEPENDS ${QUENZA_FRONTEND_STAMP})
else()
  set(QUENZA_DIST_DIR ${CMAKE_SOURCE_DIR}/cmake/placeholder_frontend)
  file(GLOB_RECURSE QUENZA_DIST_DEPENDS CONFIGURE_DEPENDS ${QUENZA_DIST_DIR}/*)
endif()

add_custom_command(
  OUTPUT ${QUENZA_ASSET_OUT}/asset_blobs.S ${QUENZA_ASSET_OUT}/asset_table.cpp
  COMMAND embed_assets ${QUENZA_DIST_DIR} ${QUENZA_ASSET_OUT}
  DEPENDS embed_assets ${QUENZA_DIST_DEPENDS}
  COMMENT "Compressing and embedding the front end"
  VERBATIM)
add_custom_target(quenza_assets DEPENDS ${QUENZA_ASSET_OUT}/asset_blobs.S ${QUENZA_ASSET_OUT}/asset_table.cpp)

# The shell's own page scripts, as string constants. They are read when CMake
# configures; editing one makes the build configure again.
set(QUENZA_SCRIPT_DIR ${CMAKE_SOURCE_DIR}/src/shell/scripts)
file(READ ${QUENZA_SCRIPT_DIR}/bridge.js QUENZA_BRIDGE_JS)
file(READ ${QUENZA_SCRIPT_DIR}/opener.js QUENZA_OPENER_JS)
file(READ ${QUENZA_SCRIPT_DIR}/test_hooks.js QUENZA_TEST_HOOKS_JS)
file(READ ${QUENZA_SCRIPT_DIR}/startup_trace.js QUENZA_STARTUP_TRACE_JS)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${QUENZA_SCRIPT_DIR}/bridge.js ${QUENZA_SCRIPT_DIR}/opener.js ${QUENZA_SCRIPT_DIR}/test_hooks.js ${QUENZA_SCRIPT_DIR}/startup_trace.js
  ${CMAKE_SOURCE_DIR}/cmake/shell_scripts.cpp.in)
configure_file(${CMAKE_SOURCE_DIR}/cmake/shell_scripts.cpp.in ${QUENZA_SCRIPT_OUT} @ONLY)

set(QUENZA_ASSET_SOURCES
  ${QUENZA_ASSET_OUT}/asset_blobs.S
  ${QUENZA_ASSET_OUT}/asset_table.cpp
  ${QUENZA_SCRIPT_OUT})
set_source_files_properties(${QUENZA_ASSET_OUT}/asset_blobs.S ${QUENZA_ASSET_OUT}/asset_table.cpp
  PROPERTIES GENERATED TRUE)
set(QUENZA_ASSET_TARGET quenza_assets)
