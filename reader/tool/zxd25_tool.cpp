// zxd25-tool: lists the readers and talks to one, using nothing but the
// library's exports. A starting point for integrators and a check on site.
//
//   zxd25-tool                 list the readers
//   zxd25-tool open N          open reader N, report, close it
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zxd25.h"

namespace {

const char* ResultName(unsigned code) {
  switch (code) {
    case ZXD25_OK: return "ok";
    case ZXD25_E_NO_REPLY: return "no reply from the reader";
    case ZXD25_E_ALREADY_OPEN: return "the reader is already open";
    case ZXD25_E_WRITE_FAILED: return "the request could not be written";
    case ZXD25_E_NOT_OPEN: return "the reader is not open, or the driver refused to open it";
    case ZXD25_E_NO_READER: return "no such reader";
    case ZXD25_E_BAD_REPLY: return "bad reply or invalid argument";
    case ZXD25_E_OUT_OF_RANGE: return "argument out of range";
    default: return code < 256 ? "the reader reported an error status" : "unknown result";
  }
}

int Report(const char* what, unsigned code) {
  if (code == 0) {
    std::printf("%s: ok\n", what);
  } else {
    std::printf("%s: failed, %u (%s)\n", what, code, ResultName(code));
  }
  return code == 0 ? 0 : 1;
}

int List() {
  const unsigned count = Enumerate();
  std::printf("Readers found: %u\n", count);
  char text[64];
  unsigned n = 0;
  for (unsigned rc = GetFirstReader(text, sizeof text); rc == 0; rc = GetNextReader(text, sizeof text), ++n) {
    uint32_t serial = 0;
    char serstr[48] = "";
    GetReaderSerial(static_cast<int16_t>(n), &serial);
    GetReaderSerialStr(static_cast<int16_t>(n), serstr);
    std::printf("  %u: %-40s serial %s (%lu)\n", n, text, serstr, static_cast<unsigned long>(serial));
  }
  return 0;
}

bool ParseNumber(const char* s, int16_t* out) {
  char* end = nullptr;
  const long v = std::strtol(s, &end, 10);
  if (!*s || *end || v < 0 || v > 32767) return false;
  *out = static_cast<int16_t>(v);
  return true;
}

int Open(int16_t num) {
  if (Enumerate() == 0) {
    std::printf("No reader found.\n");
    return 1;
  }
  char what[64];
  std::snprintf(what, sizeof what, "Opening reader %d", num);
  const unsigned rc = OpenByNum(num);
  Report(what, rc);
  if (rc != 0) return 1;
  uint32_t ms = 0;
  HostGetExecutionTime(&ms);
  std::printf("  open took %lu ms; reader %d open: %u\n", static_cast<unsigned long>(ms), num, ReaderOpened(num));
  std::snprintf(what, sizeof what, "Closing reader %d", num);
  return Report(what, CloseByNum(num));
}

int Usage() {
  std::fprintf(stderr,
               "usage: zxd25-tool              list the readers\n"
               "       zxd25-tool open N       open reader N, then close it\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 1 || (argc == 2 && std::strcmp(argv[1], "list") == 0)) return List();
  int16_t num = 0;
  if (argc == 3 && std::strcmp(argv[1], "open") == 0 && ParseNumber(argv[2], &num)) return Open(num);
  return Usage();
}
