// Linked into the shipped Linux files of a release build (ZxGlibcFloor.cmake),
// which reach these functions through --wrap: the C++ runtime linked into
// them was built against this machine's glibc and asks for functions of
// glibc 2.32 and later. Each goes to the version the architecture's first
// glibc had (ZX_GLIBC_BASE).
#define _GNU_SOURCE  // struct stat64
#include <pthread.h>
#include <sys/stat.h>

#include "zx_glibc_floor.h"

// The C++ runtime skips atomic reference counts while this says the process
// is single-threaded; glibc before 2.32 has no such flag, so it always
// counts atomically.
char __wrap___libc_single_threaded = 0;

// Before glibc 2.34 pthread_once is libpthread's (ZxGlibcFloor.cmake links it).
int zx_pthread_once_old(pthread_once_t* once, void (*init)(void));
__asm__(".symver zx_pthread_once_old,pthread_once@" ZX_GLIBC_BASE);
int __wrap_pthread_once(pthread_once_t* once, void (*init)(void));
int __wrap_pthread_once(pthread_once_t* once, void (*init)(void)) { return zx_pthread_once_old(once, init); }

// Before glibc 2.33 stat and fstat were inline calls of these, with the
// layout of struct stat as their first argument (_STAT_VER of the old
// <sys/stat.h>: 1 on x86-64, 0 on arm64, 3 on 32-bit ARM).
#if defined(__x86_64__)
#define ZX_STAT_VER 1
#elif defined(__aarch64__)
#define ZX_STAT_VER 0
#else
#define ZX_STAT_VER 3
#endif
int zx_xstat_old(int layout, const char* path, struct stat* buf);
int zx_fxstat64_old(int layout, int fd, struct stat64* buf);
__asm__(".symver zx_xstat_old,__xstat@" ZX_GLIBC_BASE);
__asm__(".symver zx_fxstat64_old,__fxstat64@" ZX_GLIBC_BASE);
int __wrap_stat(const char* path, struct stat* buf);
int __wrap_fstat64(int fd, struct stat64* buf);
int __wrap_stat(const char* path, struct stat* buf) { return zx_xstat_old(ZX_STAT_VER, path, buf); }
int __wrap_fstat64(int fd, struct stat64* buf) { return zx_fxstat64_old(ZX_STAT_VER, fd, buf); }

#if defined(__arm__)
// 32-bit ARM: the C++ runtime also calls stat64 (glibc 2.33) and
// clock_gettime, which was librt's before glibc 2.17 (ZxGlibcFloor.cmake
// links librt.so.1; later glibc keeps the old version in libc).
#include <time.h>
int zx_xstat64_old(int layout, const char* path, struct stat64* buf);
__asm__(".symver zx_xstat64_old,__xstat64@" ZX_GLIBC_BASE);
int __wrap_stat64(const char* path, struct stat64* buf);
int __wrap_stat64(const char* path, struct stat64* buf) { return zx_xstat64_old(ZX_STAT_VER, path, buf); }

int zx_clock_gettime_old(clockid_t clock, struct timespec* ts);
__asm__(".symver zx_clock_gettime_old,clock_gettime@" ZX_GLIBC_BASE);
int __wrap_clock_gettime(clockid_t clock, struct timespec* ts);
int __wrap_clock_gettime(clockid_t clock, struct timespec* ts) { return zx_clock_gettime_old(clock, ts); }
#endif
