# Writes SITE/sw.js from TEMPLATE with @BUILD_ID@ set to a digest of the
# site's files, so each different build gets a cache of its own and the old
# one is dropped when the new worker takes over.
set(files index.html manifest.webmanifest ninefold.js ninefold.wasm ninefold.data icons/icon-192.png icons/icon-512.png)
set(all "")
foreach(f ${files})
  file(SHA256 "${SITE}/${f}" digest)
  string(APPEND all "${f}:${digest}\n")
endforeach()
string(SHA256 id "${all}")
string(SUBSTRING "${id}" 0 16 BUILD_ID)
configure_file("${TEMPLATE}" "${SITE}/sw.js" @ONLY)
