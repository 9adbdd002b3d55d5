# The browser build (make web): the same engine, game and assets compiled
# with emscripten into a static site. Configured by emcmake with
#   -DNINEFOLD_WEB_DEPS=<prefix of tools/build-web-deps>
#   -DNINEFOLD_WEB_SITE=<folder of the site>
# What differs from the desktop build lives in small files of its own:
# app/main_web.cpp (the entry point), net/*_web.cpp (HTTP through fetch, no
# TCP), web/ (the page, its storage glue, the service worker, the manifest,
# shims for what the toolchain's libc++ and libc lack and for the two OpenSSL
# calls) and tools/web-assets (music and the longer effects as OGG, fonts cut
# to the characters the game shows).

set(NINEFOLD_WEB_DEPS "" CACHE PATH "Prefix of the libraries built by tools/build-web-deps")
set(NINEFOLD_WEB_SITE "${CMAKE_SOURCE_DIR}/build-web" CACHE PATH "Folder the site is written to")
if(NOT EXISTS "${NINEFOLD_WEB_DEPS}/.complete")
  message(FATAL_ERROR "NINEFOLD_WEB_DEPS must name the prefix tools/build-web-deps printed")
endif()
set(DEPS "${NINEFOLD_WEB_DEPS}")

file(GLOB_RECURSE WEB_ENGINE_SOURCES CONFIGURE_DEPENDS engine/*.cpp)
file(GLOB_RECURSE WEB_GAME_SOURCES CONFIGURE_DEPENDS
  startup/*.cpp services/*.cpp data/*.cpp rules/*.cpp pieces/*.cpp player/*.cpp
  screens/*.cpp net/*.cpp util/*.cpp)
# Each *_web.cpp takes the place of the desktop file of the same stem.
foreach(web_source ${WEB_GAME_SOURCES})
  if(web_source MATCHES "^(.*)_web\\.cpp$")
    list(REMOVE_ITEM WEB_GAME_SOURCES "${CMAKE_MATCH_1}.cpp")
  endif()
endforeach()

# Headers-only libraries come from the desktop's Debian packages, copied so
# the rest of /usr/include stays out of the browser build.
set(WEB_HEADERS "${CMAKE_BINARY_DIR}/headers")
file(COPY /usr/include/nlohmann /usr/include/fmt /usr/include/spdlog DESTINATION "${WEB_HEADERS}")

# Coroutines come from <experimental/coroutine> (web/compat/coroutine), which
# clang 14 calls deprecated. C++ exceptions are WebAssembly's own: emscripten's
# JavaScript ones route every call that may throw through a JavaScript
# trampoline, a round trip out of the module and back, and enlarge the code.
set(WEB_COMPILE_OPTIONS -Os -fwasm-exceptions -mtail-call -Wall -Wextra -Wno-deprecated-experimental-coroutine)
if(NINEFOLD_WERROR)
  list(APPEND WEB_COMPILE_OPTIONS -Werror)
endif()

# The program around the game as on the desktop, with main_web.cpp as its entry point.
file(GLOB WEB_APP_SOURCES CONFIGURE_DEPENDS app/*.cpp)
list(REMOVE_ITEM WEB_APP_SOURCES "${CMAKE_SOURCE_DIR}/app/main.cpp")
# The balancing run is a desktop tool (threads, a child process for the plots).
list(REMOVE_ITEM WEB_APP_SOURCES "${CMAKE_SOURCE_DIR}/app/balance.cpp" "${CMAKE_SOURCE_DIR}/app/balance_compare.cpp")
# So are the daily game's file checks (--verify-daily, --export-daily).
list(REMOVE_ITEM WEB_APP_SOURCES "${CMAKE_SOURCE_DIR}/app/daily_cli.cpp")

add_executable(ninefold_web ${WEB_ENGINE_SOURCES} ${WEB_GAME_SOURCES} ${WEB_APP_SOURCES})
target_include_directories(ninefold_web BEFORE PRIVATE ${CMAKE_SOURCE_DIR})
target_include_directories(ninefold_web SYSTEM BEFORE PRIVATE ${CMAKE_SOURCE_DIR}/web/compat)
target_include_directories(ninefold_web SYSTEM PRIVATE ${WEB_HEADERS} ${DEPS}/include ${DEPS}/include/SDL2
  ${DEPS}/include/imgui ${DEPS}/include/imgui/backends)
# fmt and spdlog header-only (spdlog formatting through that fmt, as Debian's
# build does).
target_compile_definitions(ninefold_web PRIVATE NINEFOLD_VERSION="${PROJECT_VERSION}" FMT_HEADER_ONLY
  SPDLOG_FMT_EXTERNAL)
target_compile_options(ninefold_web PRIVATE ${WEB_COMPILE_OPTIONS})
target_link_libraries(ninefold_web PRIVATE
  ${DEPS}/lib/libimgui.a ${DEPS}/lib/libSDL2_ttf.a ${DEPS}/lib/libfreetype.a ${DEPS}/lib/libSDL2_image.a
  ${DEPS}/lib/libSDL2_mixer.a ${DEPS}/lib/libSDL2.a ${DEPS}/lib/libsqlite3.a)

# The packed files: assets (music as OGG) and the cut fonts.
set(WEB_STAGE "${CMAKE_BINARY_DIR}/stage")
file(GLOB_RECURSE WEB_ASSET_FILES CONFIGURE_DEPENDS assets/*)
add_custom_command(OUTPUT "${WEB_STAGE}/.stamp"
  COMMAND "${CMAKE_SOURCE_DIR}/tools/web-assets" "${WEB_STAGE}"
  COMMAND ${CMAKE_COMMAND} -E touch "${WEB_STAGE}/.stamp"
  DEPENDS ${WEB_ASSET_FILES} ${WEB_ENGINE_SOURCES} ${WEB_GAME_SOURCES} "${CMAKE_SOURCE_DIR}/tools/web-assets"
  COMMENT "Preparing the browser build's assets and fonts")
add_custom_target(ninefold_web_stage DEPENDS "${WEB_STAGE}/.stamp")
add_dependencies(ninefold_web ninefold_web_stage)

set(WEB_LIBRARY "${CMAKE_SOURCE_DIR}/web/library_ninefold.js")
target_link_options(ninefold_web PRIVATE
  -Os -fwasm-exceptions -mtail-call
  -sENVIRONMENT=web -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=33554432 -sFETCH=1 -lidbfs.js
  "-sEXPORTED_RUNTIME_METHODS=['UTF8ToString','ccall']"
  "--js-library=${WEB_LIBRARY}"
  "--preload-file=${WEB_STAGE}/assets@/assets" "--preload-file=${WEB_STAGE}/fonts@/fonts")
# Linked beside the build; the site gets the program under names taken from
# its content (cmake/web_site.cmake).
set(WEB_PROGRAM "${CMAKE_BINARY_DIR}/program")
set_target_properties(ninefold_web PROPERTIES OUTPUT_NAME ninefold SUFFIX ".js"
  RUNTIME_OUTPUT_DIRECTORY "${WEB_PROGRAM}" LINK_DEPENDS "${WEB_LIBRARY};${WEB_STAGE}/.stamp")

# The page around the program: the manifest and icons copied as they are;
# the page and the service worker stamped with the program's names and a
# digest of the whole build, so a new build replaces the cached one. Then a
# gzip and a Brotli copy beside every file, for servers that serve them.
set(WEB_PAGE_FILES manifest.webmanifest icons/icon-192.png icons/icon-512.png)
foreach(f ${WEB_PAGE_FILES})
  configure_file("${CMAKE_SOURCE_DIR}/web/${f}" "${NINEFOLD_WEB_SITE}/${f}" COPYONLY)
endforeach()
# Run on every build: each step leaves what is already current alone.
add_custom_target(ninefold_web_site ALL
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=${WEB_PROGRAM} -DSITE=${NINEFOLD_WEB_SITE} -DWEB=${CMAKE_SOURCE_DIR}/web
    -P ${CMAKE_SOURCE_DIR}/cmake/web_site.cmake
  COMMAND node ${CMAKE_SOURCE_DIR}/tools/web-compress ${NINEFOLD_WEB_SITE}
  COMMENT "Writing the site: the program under its content's names, the page, the service worker, compressed copies")
add_dependencies(ninefold_web_site ninefold_web)
