// Linked into a second build of a test program (`qelda_nolinks`), so that its suites run as on a
// memory card's file system (vfat, exFAT): hard links are refused and rename takes no flags, so
// neither "rename unless the name is taken" nor "exchange" is there. The fallback paths of the
// file doors are tested for real this way.
#include <cerrno>

#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

extern "C" int link(const char*, const char*) {
  errno = EPERM;
  return -1;
}

extern "C" int linkat(int, const char*, int, const char*, int) {
  errno = EPERM;
  return -1;
}

extern "C" int renameat2(int fa, const char* a, int fb, const char* b, unsigned flags) {
  if (flags != 0) {
    errno = EINVAL;
    return -1;
  }
  static auto real = reinterpret_cast<int (*)(int, const char*, int, const char*)>(::dlsym(RTLD_NEXT, "renameat"));
  return real(fa, a, fb, b);
}
