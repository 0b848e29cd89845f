# The web build (Emscripten): libraries for wasm from LYRNIX_WASM_PREFIX
# (scripts/wasm-libs.sh makes it), no window, and two programs of the same
# app and emulated phone:
#   lyrnix      the command-line program for Node, on the host's files
#               (node lyrnix.js --headless song.mp3);
#   lyrnix_web  the page's script and module (web/), whose drives live in
#               the page's memory and the browser's storage.
# The helper process runs as a coroutine (platform/host/helper_fiber.cpp),
# which Asyncify makes possible: the page needs no threads, and so no
# cross-origin isolation.
set(LYRNIX_WASM_PREFIX "" CACHE PATH "Libraries built for wasm (scripts/wasm-libs.sh)")
if(NOT EXISTS "${LYRNIX_WASM_PREFIX}/lib/libmpg123.a")
  message(FATAL_ERROR "LYRNIX_WASM_PREFIX must name what scripts/wasm-libs.sh built")
endif()
set(LYRNIX_WINDOW OFF CACHE BOOL "" FORCE)

foreach(lib mpg123 png freetype z)
  add_library(wasm_${lib} STATIC IMPORTED)
  set_target_properties(wasm_${lib} PROPERTIES
    IMPORTED_LOCATION ${LYRNIX_WASM_PREFIX}/lib/lib${lib}.a)
endforeach()
target_include_directories(lyrnix_libraries SYSTEM INTERFACE ${LYRNIX_WASM_PREFIX}/include
  ${LYRNIX_WASM_PREFIX}/include/freetype2)
target_link_libraries(lyrnix_libraries INTERFACE wasm_mpg123 wasm_png wasm_freetype wasm_z)

# The app and the emulator may use wasm's 128-bit vectors where the compiler
# finds loops for them, as the libraries do (the page requires them).
add_compile_options(-msimd128)

# Every program: memory that grows, and the helper's coroutine.
set(LYRNIX_WASM_LINK -sALLOW_MEMORY_GROWTH=1 -sASYNCIFY=1)

function(lyrnix_web_targets)
  # The command-line program under Node, on the host's own file system.
  set(node_env ${CMAKE_SOURCE_DIR}/web/node_env.js)
  target_link_options(lyrnix PRIVATE ${LYRNIX_WASM_LINK} -sENVIRONMENT=node -sNODERAWFS=1
    -sEXIT_RUNTIME=1 --pre-js ${node_env})
  set_property(TARGET lyrnix APPEND PROPERTY LINK_DEPENDS ${node_env})

  # The page's fonts go into its module (a page reads no system folder).
  set(fonts ${CMAKE_BINARY_DIR}/generated/fonts.cpp)
  set(font_files /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
    /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf)
  add_custom_command(OUTPUT ${fonts}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${fonts} -DTABLE=kFonts "-DFILES=${font_files}"
            -P ${CMAKE_SOURCE_DIR}/cmake/embed_files.cmake
    DEPENDS ${font_files} ${CMAKE_SOURCE_DIR}/cmake/embed_files.cmake
    COMMENT "Building the fonts into the page"
    VERBATIM)

  file(GLOB web_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/web/*.cpp)
  add_executable(lyrnix_web ${web_sources} ${fonts})
  target_link_libraries(lyrnix_web PRIVATE lyrnix_runtime)
  set_target_properties(lyrnix_web PROPERTIES OUTPUT_NAME lyrnix)
  set(page_js ${CMAKE_SOURCE_DIR}/web/page.js)
  set(loader_js ${CMAKE_SOURCE_DIR}/web/loader.js)
  target_link_options(lyrnix_web PRIVATE ${LYRNIX_WASM_LINK} -sENVIRONMENT=web --no-entry
    -sEXPORTED_RUNTIME_METHODS=[FS,cwrap] --pre-js ${loader_js} --post-js ${page_js})
  set_property(TARGET lyrnix_web APPEND PROPERTY LINK_DEPENDS ${page_js} ${loader_js})
  # Beside the Node program's lyrnix.js: the page's files get a folder of their own.
  set_target_properties(lyrnix_web PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/page)
endfunction()
