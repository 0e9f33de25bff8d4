// A program's start for glibc 2.17 and later (ZxGlibcFloor.cmake links it
// in with --wrap=__libc_start_main). The start code of glibc 2.34 and later
// calls __libc_start_main@GLIBC_2.34 without an init function, as that glibc
// runs the program's constructors itself; older glibc has only the first
// version (ZX_GLIBC_BASE), which runs the init function it is given and
// nothing else. So the old entry is called, with an init function doing
// what the old start code's did: _init, then .init_array (the dynamic linker
// runs .preinit_array, and the destructors, on every glibc). Newer glibc runs
// a given init function in place of its own pass, so the constructors run
// once there too.
#include <stddef.h>

#include "zx_glibc_floor.h"

typedef int (*zx_main_fn)(int, char**, char**);
typedef void (*zx_init_fn)(int, char**, char**);

int zx_libc_start_main_old(zx_main_fn main, int argc, char** argv, zx_init_fn init, void (*fini)(void),
                           void (*rtld_fini)(void), void* stack_end);
__asm__(".symver zx_libc_start_main_old,__libc_start_main@" ZX_GLIBC_BASE);

void _init(void);
extern zx_init_fn __init_array_start[] __attribute__((visibility("hidden")));
extern zx_init_fn __init_array_end[] __attribute__((visibility("hidden")));

static void zx_run_constructors(int argc, char** argv, char** envp) {
  _init();
  const size_t count = (size_t)(__init_array_end - __init_array_start);
  for (size_t i = 0; i < count; ++i) __init_array_start[i](argc, argv, envp);
}

int __wrap___libc_start_main(zx_main_fn main, int argc, char** argv, zx_init_fn init, void (*fini)(void),
                             void (*rtld_fini)(void), void* stack_end);
int __wrap___libc_start_main(zx_main_fn main, int argc, char** argv, zx_init_fn init, void (*fini)(void),
                             void (*rtld_fini)(void), void* stack_end) {
  (void)init;
  (void)fini;
  return zx_libc_start_main_old(main, argc, argv, zx_run_constructors, NULL, rtld_fini, stack_end);
}
