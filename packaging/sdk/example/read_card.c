/*
 * read_card: lists the ZX-D25 readers and reads the card lying on the first
 * one: a Type A card's UID, else an EM card's number.
 *
 * Exit code: 0 a card was read, 1 no card, 2 no reader or it could not be
 * opened. Build commands: README.md beside this file.
 */
#include <stdio.h>

#include "zxd25.h"

static const char* meaning(unsigned rc) {
  switch (rc) {
    case ZXD25_OK: return "ok";
    case ZXD25_E_NO_REPLY: return "no reply from the reader";
    case ZXD25_E_ALREADY_OPEN: return "the reader is already open";
    case ZXD25_E_WRITE_FAILED: return "the request could not be written";
    case ZXD25_E_NOT_OPEN: return "the reader is not open, or another program holds it";
    case ZXD25_E_NO_READER: return "no such reader";
    case ZXD25_E_BAD_REPLY: return "bad reply or invalid argument";
    case ZXD25_E_OUT_OF_RANGE: return "argument out of range";
    default: return "status byte of the reader";
  }
}

static void print_bytes(const char* what, const uint8_t* bytes, unsigned len) {
  printf("%s", what);
  for (unsigned i = 0; i < len; ++i) printf(" %02X", bytes[i]);
  printf("\n");
}

int main(void) {
  char text[64];
  uint16_t rc;
  int n = 0;

  /* Enumerate first: it lists the readers on the bus afresh. */
  unsigned count = Enumerate();
  printf("Readers found: %u\n", count);
  if (count == 0) return 2;
  for (rc = GetFirstReader(text, sizeof text); rc == 0; rc = GetNextReader(text, sizeof text))
    printf("  %d: %s\n", n++, text);

  /* Commands go to the reader opened last. */
  rc = OpenByNum(0);
  if (rc != ZXD25_OK) {
    printf("OpenByNum(0): %u, %s\n", rc, meaning(rc));
    return 2;
  }

  int found = 0;
  uint8_t uidlen = 0, uid[7], ext1, ext2;
  rc = RfFieldControl(2); /* the HF field, for Type A cards */
  if (rc == ZXD25_OK) rc = ActivateCardA3(&uidlen, uid, &ext1, &ext2);
  if (rc == ZXD25_OK) {
    print_bytes("Type A card, UID:", uid, uidlen);
    found = 1;
  } else {
    printf("No Type A card: %u, %s\n", rc, meaning(rc));
    uint8_t id[8];
    uint16_t len = 0;
    rc = RfFieldControl(0); /* the LF field, for EM cards */
    if (rc == ZXD25_OK) rc = ReadCardEM(&len, id);
    if (rc == ZXD25_OK) {
      print_bytes("EM card:", id, len);
      found = 1;
    } else {
      printf("No EM card: %u, %s\n", rc, meaning(rc));
    }
  }

  uint32_t ms = 0;
  HostGetExecutionTime(&ms);
  printf("Last call took %u ms\n", (unsigned)ms);

  CloseByNum(0);
  return found ? 0 : 1;
}
