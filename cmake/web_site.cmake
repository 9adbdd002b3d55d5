# Puts the linked program into the site under names taken from its content
# (ninefold.<digest>.js, .wasm, .data), stamps the page with those names and
# the sizes its download bar counts, and the service worker with them and a
# digest of the whole build, so each different build gets a cache of its
# own. Files of earlier builds are removed.
#   -DPROGRAM=<folder of the linked ninefold.js/.wasm/.data>
#   -DSITE=<the site>  -DWEB=<the web/ folder of the sources>
set(BUILD_ALL "")
set(BUILT_FILES "")
file(GLOB stale "${SITE}/ninefold.*.js" "${SITE}/ninefold.*.wasm" "${SITE}/ninefold.*.data"
     "${SITE}/ninefold.js" "${SITE}/ninefold.wasm" "${SITE}/ninefold.data")
foreach(ext js wasm data)
  file(SHA256 "${PROGRAM}/ninefold.${ext}" digest)
  string(SUBSTRING "${digest}" 0 12 short)
  set(name "ninefold.${short}.${ext}")
  list(REMOVE_ITEM stale "${SITE}/${name}")
  if(NOT EXISTS "${SITE}/${name}")
    file(COPY_FILE "${PROGRAM}/ninefold.${ext}" "${SITE}/${name}")
  endif()
  string(TOUPPER "${ext}" EXT)
  set(${EXT}_FILE "${name}")
  file(SIZE "${PROGRAM}/ninefold.${ext}" ${EXT}_SIZE)
  string(APPEND BUILD_ALL "${name}\n")
  if(BUILT_FILES)
    string(APPEND BUILT_FILES ", ")
  endif()
  string(APPEND BUILT_FILES "'${name}'")
endforeach()
foreach(f ${stale})
  file(REMOVE "${f}" "${f}.gz" "${f}.br")
endforeach()
foreach(f index.html sw.js manifest.webmanifest icons/icon-192.png icons/icon-512.png)
  file(SHA256 "${WEB}/${f}" digest)
  string(APPEND BUILD_ALL "${f}:${digest}\n")
endforeach()
string(SHA256 id "${BUILD_ALL}")
string(SUBSTRING "${id}" 0 16 BUILD_ID)
configure_file("${WEB}/index.html" "${SITE}/index.html" @ONLY)
configure_file("${WEB}/sw.js" "${SITE}/sw.js" @ONLY)
