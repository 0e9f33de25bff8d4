#pragma once
// Force-included into the shipped Linux files of a release build (see
// ZxGlibcFloor.cmake): every glibc function whose default version is newer
// than 2.17 is bound to the oldest version that has it, so the files load on
// glibc 2.17 and later. Before 2.34 the dl functions live in libdl.so.2,
// which those files therefore link.
#if defined(__linux__) && defined(__x86_64__)
__asm__(".symver dlopen,dlopen@GLIBC_2.2.5");
__asm__(".symver dlsym,dlsym@GLIBC_2.2.5");
__asm__(".symver dlclose,dlclose@GLIBC_2.2.5");
__asm__(".symver dlerror,dlerror@GLIBC_2.2.5");
#endif
