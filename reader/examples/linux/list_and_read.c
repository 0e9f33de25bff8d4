/*
 * Lists the ZX-D25 readers and reads the card lying on the first one.
 *
 * Build against an installed library (or dist/linux-x86_64 in place: its
 * lib/pkgconfig on PKG_CONFIG_PATH, or the folder as CMAKE_PREFIX_PATH):
 *   cc list_and_read.c $(pkg-config --cflags --libs zxd25) -o list_and_read
 * or with CMake, find_package(zxd25) as in CMakeLists.txt beside this file.
 */
#include <stdio.h>

#include "zxd25.h"

static void print_hex(const char *label, const uint8_t *p, unsigned n) {
  unsigned i;
  printf("%s", label);
  for (i = 0; i < n; ++i) printf("%s%02X", i ? " " : "", p[i]);
  printf("\n");
}

int main(void) {
  char text[64];
  uint8_t uidlen = 0, sak = 0, atqa = 0;
  uint8_t uid[7] = {0};
  uint16_t len = 0;
  uint8_t code[8];
  uint16_t rc;
  unsigned n = 0;
  int status = 0;

  printf("%u reader(s)\n", (unsigned)Enumerate());
  for (rc = GetFirstReader(text, sizeof text); rc == ZXD25_OK; rc = GetNextReader(text, sizeof text))
    printf("  %u: %s\n", n++, text);
  if (n == 0) return 1;

  rc = OpenByNum(0);
  if (rc != ZXD25_OK) {
    printf("OpenByNum(0): %u\n", (unsigned)rc);
    return 1;
  }
  /* Type A cards need field mode 2; EM cards field mode 0. */
  RfFieldControl(2);
  if (ActivateCardA3(&uidlen, uid, &sak, &atqa) == ZXD25_OK) {
    print_hex("Type A card, UID ", uid, uidlen);
  } else {
    RfFieldControl(0);
    if (ReadCardEM(&len, code) == ZXD25_OK) {
      print_hex("EM card ", code, len);
    } else {
      printf("No card on reader 0\n");
      status = 1;
    }
  }
  BeepBlink(1, 1, 10);
  CloseByNum(0);
  return status;
}
