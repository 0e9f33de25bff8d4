/* zxd25.h as it ships gives the version the build was made with, as numbers
 * a program can test in #if. */
#include <stdio.h>

#include "zxd25.h"

#if ZXD25_VERSION_MAJOR != EXPECT_MAJOR || ZXD25_VERSION_MINOR != EXPECT_MINOR || ZXD25_VERSION_PATCH != EXPECT_PATCH
#error "zxd25.h does not give the project's version"
#endif
#if ZXD25_VERSION < ZXD25_MAKE_VERSION(EXPECT_MAJOR, EXPECT_MINOR, EXPECT_PATCH) || \
    ZXD25_VERSION >= ZXD25_MAKE_VERSION(EXPECT_MAJOR, EXPECT_MINOR, EXPECT_PATCH + 1) || \
    ZXD25_MAKE_VERSION(1, 99, 99) >= ZXD25_MAKE_VERSION(2, 0, 0)
#error "ZXD25_VERSION does not order releases"
#endif

int main(void) {
  printf("zxd25.h: %d.%d.%d\n", ZXD25_VERSION_MAJOR, ZXD25_VERSION_MINOR, ZXD25_VERSION_PATCH);
  return 0;
}
