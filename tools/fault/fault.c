/* Crashes on purpose: a write through a null pointer. */
#include <stdio.h>

int main(void) {
  volatile int* volatile nowhere = 0;
  puts("writing through a null pointer");
  fflush(stdout);
  *nowhere = 1;
  return 0;
}
