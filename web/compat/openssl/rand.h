// The browser build has no OpenSSL: cryptographic random bytes come from
// getentropy, which emscripten serves from the browser's crypto.getRandomValues.
#pragma once

#include <unistd.h>

#include <cstddef>

inline int RAND_bytes(unsigned char* buf, int num) {
  // getentropy gives at most 256 bytes a call.
  for (int done = 0; done < num;) {
    int n = num - done < 256 ? num - done : 256;
    if (getentropy(buf + done, static_cast<size_t>(n)) != 0) return 0;
    done += n;
  }
  return 1;
}
