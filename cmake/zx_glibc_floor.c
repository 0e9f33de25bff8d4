// Linked into the shipped Linux files of a release build (ZxGlibcFloor.cmake),
// which reach these functions through --wrap: the C++ runtime linked into
// them was built against this machine's glibc and asks for functions of
// glibc 2.32 and later. Each goes to the version glibc 2.17 already had.
#define _GNU_SOURCE  // struct stat64
#include <pthread.h>
#include <sys/stat.h>

// The C++ runtime skips atomic reference counts while this says the process
// is single-threaded; glibc before 2.32 has no such flag, so it always
// counts atomically.
char __wrap___libc_single_threaded = 0;

// Before glibc 2.34 pthread_once is libpthread's (ZxGlibcFloor.cmake links it).
int zx_pthread_once_old(pthread_once_t* once, void (*init)(void));
__asm__(".symver zx_pthread_once_old,pthread_once@GLIBC_2.2.5");
int __wrap_pthread_once(pthread_once_t* once, void (*init)(void));
int __wrap_pthread_once(pthread_once_t* once, void (*init)(void)) { return zx_pthread_once_old(once, init); }

// Before glibc 2.33 stat and fstat were inline calls of these, with the
// layout of struct stat as their first argument (1 on x86-64).
int zx_xstat_old(int layout, const char* path, struct stat* buf);
int zx_fxstat64_old(int layout, int fd, struct stat64* buf);
__asm__(".symver zx_xstat_old,__xstat@GLIBC_2.2.5");
__asm__(".symver zx_fxstat64_old,__fxstat64@GLIBC_2.2.5");
int __wrap_stat(const char* path, struct stat* buf);
int __wrap_fstat64(int fd, struct stat64* buf);
int __wrap_stat(const char* path, struct stat* buf) { return zx_xstat_old(1, path, buf); }
int __wrap_fstat64(int fd, struct stat64* buf) { return zx_fxstat64_old(1, fd, buf); }
