/* The browser toolchain's C library has no renameat2: it reports ENOSYS,
   as Linux does on a file system without the call, and callers take their
   fallback. */
#include_next <stdio.h>

#ifndef NF_COMPAT_STDIO_RENAMEAT2
#define NF_COMPAT_STDIO_RENAMEAT2
#include <errno.h>
#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif
static inline int renameat2(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, unsigned int flags) {
  (void)olddirfd;
  (void)oldpath;
  (void)newdirfd;
  (void)newpath;
  (void)flags;
  errno = ENOSYS;
  return -1;
}
#endif
