#pragma once
// Force-included into the shipped Linux files of a release build (see
// ZxGlibcFloor.cmake): every glibc function whose default version is newer
// than 2.17 is bound to the oldest version that has it, so the files load on
// glibc 2.17 and later (x86-64, arm64; armhf: 2.4). Before 2.34 the dl
// functions live in libdl.so.2, which those files therefore link.
#if defined(__linux__)
// The first version of each architecture's glibc: every function it had from
// the start carries it.
#if defined(__x86_64__)
#define ZX_GLIBC_BASE "GLIBC_2.2.5"
#elif defined(__aarch64__)
#define ZX_GLIBC_BASE "GLIBC_2.17"
#elif defined(__arm__)
#define ZX_GLIBC_BASE "GLIBC_2.4"
#else
#error "no glibc floor for this architecture (ZxGlibcFloor.cmake)"
#endif
__asm__(".symver dlopen,dlopen@" ZX_GLIBC_BASE);
__asm__(".symver dlsym,dlsym@" ZX_GLIBC_BASE);
__asm__(".symver dlclose,dlclose@" ZX_GLIBC_BASE);
__asm__(".symver dlerror,dlerror@" ZX_GLIBC_BASE);
__asm__(".symver dladdr,dladdr@" ZX_GLIBC_BASE);
#endif
