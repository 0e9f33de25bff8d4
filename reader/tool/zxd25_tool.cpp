// zxd25-tool: lists the readers and talks to one, using nothing but the
// library's exports. A starting point for integrators and a check on site.
//
//   zxd25-tool                 list the readers
//   zxd25-tool open N          open reader N, report, close it
//   zxd25-tool read [N]        read the card in reader N's field (default 0)
//   zxd25-tool beep [N]        make reader N beep and blink
//   zxd25-tool mfc-read N BLOCK [A|B] KEY
//                              read a Mifare Classic block with a 6-byte key
//                              given as 12 hex digits (key A by default)
//   zxd25-tool --help | --version
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zx_version.h"
#include "zxd25.h"

#ifdef __linux__
#include "no_reader_linux.h"
#endif

namespace {

const char* ResultName(unsigned code) {
  switch (code) {
    case ZXD25_OK:
      return "ok";
    case ZXD25_E_NO_REPLY:
      return "no reply from the reader";
    case ZXD25_E_ALREADY_OPEN:
      return "the reader is already open";
    case ZXD25_E_WRITE_FAILED:
      return "the request could not be written";
    case ZXD25_E_NOT_OPEN:
      return "the reader is not open, or the driver refused to open it";
    case ZXD25_E_NO_READER:
      return "no such reader";
    case ZXD25_E_BAD_REPLY:
      return "bad reply or invalid argument";
    case ZXD25_E_OUT_OF_RANGE:
      return "argument out of range";
    default:
      return code < 256 ? "the reader reported an error status" : "unknown result";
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

// On Linux the library loads the bridge maker's driver library by name when
// it lists readers, and finds none without it, or none it may open: say why.
void ExplainNoReader() {
#ifdef __linux__
  std::fflush(stdout);  // keep the report in order when both go to one pipe
  ExplainNoReaderLinux();
#endif
}

int List() {
  const unsigned count = Enumerate();
  std::printf("Readers found: %u\n", count);
  if (count == 0) ExplainNoReader();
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
    ExplainNoReader();
    return 1;
  }
  char what[64];
  std::snprintf(what, sizeof what, "Opening reader %d", num);
  const unsigned rc = OpenByNum(num);
  Report(what, rc);
  if (rc != 0) return 1;
  uint32_t ms = 0;
  HostGetExecutionTime(&ms);
  std::printf("  open took %lu ms; reader %d open: %u\n", static_cast<unsigned long>(ms), num,
              ReaderOpened(num));
  std::snprintf(what, sizeof what, "Closing reader %d", num);
  return Report(what, CloseByNum(num));
}

void PrintHex(const char* label, const uint8_t* p, unsigned n) {
  std::printf("%s", label);
  for (unsigned i = 0; i < n; ++i) std::printf("%s%02X", i ? " " : "", p[i]);
  std::printf("\n");
}

// Opens reader num for one job and closes it afterwards.
template <class Job>
int WithReader(int16_t num, Job job) {
  if (Enumerate() == 0) {
    std::printf("No reader found.\n");
    ExplainNoReader();
    return 1;
  }
  const unsigned rc = OpenByNum(num);
  if (rc != 0) return Report("Opening the reader", rc);
  const int result = job();
  CloseByNum(num);
  return result;
}

// Tries the kinds of card in the order a card typer would: Type A, I-Code,
// then the low-frequency EM and HID cards.
int ReadCard() {
  RfFieldControl(2);
  uint8_t uidlen = 0, sak = 0, atqa = 0;
  uint8_t uid[7] = {};
  if (ActivateCardA3(&uidlen, uid, &sak, &atqa) == 0) {
    std::printf("ISO 14443-A card, SAK %02X\n", sak);
    PrintHex("  UID: ", uid, uidlen);
    return 0;
  }
  struct Kind {
    const char* name;
    uint8_t field;
    uint16_t(ZXD25_CALL* read)(uint16_t*, uint8_t*);
  };
  const Kind kinds[] = {
      {"I-Code card", 2, ReadCardICode}, {"EM card", 0, ReadCardEM}, {"HID card", 0, ReadCardHid}};
  for (const Kind& k : kinds) {
    uint16_t len = 0;
    uint8_t data[8];
    RfFieldControl(k.field);
    if (k.read(&len, data) == 0) {
      std::printf("%s\n", k.name);
      PrintHex("  code: ", data, len);
      return 0;
    }
  }
  std::printf("No card in the field.\n");
  return 1;
}

// The reader's Classic authentication modes.
constexpr uint8_t kKeyA = 0x0A;
constexpr uint8_t kKeyB = 0x0B;

bool ParseKey(const char* s, uint8_t key[6]) {
  if (std::strlen(s) != 12) return false;
  for (int i = 0; i < 6; ++i) {
    const char pair[3] = {s[2 * i], s[2 * i + 1], 0};
    if (!std::isxdigit(static_cast<unsigned char>(pair[0])) ||
        !std::isxdigit(static_cast<unsigned char>(pair[1])))
      return false;
    key[i] = static_cast<uint8_t>(std::strtoul(pair, nullptr, 16));
  }
  return true;
}

// Activates the card in the field, authenticates the block's sector and
// reads the block, saying plainly which step failed.
int MfcRead(uint16_t block, uint8_t mode, const uint8_t key[6]) {
  RfFieldControl(2);
  uint8_t uidlen = 0, sak = 0, atqa = 0;
  uint8_t uid[7] = {};
  if (ActivateCardA3(&uidlen, uid, &sak, &atqa) != 0) {
    std::printf("No ISO 14443-A card in the field.\n");
    return 1;
  }
  PrintHex("Card UID: ", uid, uidlen);
  const uint8_t* snr = uidlen == 4 ? uid : uid + 3;  // the last four bytes of a 7-byte UID
  const unsigned sector = BlockToSector4k(block);
  unsigned rc = MfcAuthenticateKey(block, mode, snr, key);
  if (rc != 0) {
    const char k = mode == kKeyA ? 'A' : 'B';
    if (rc < 160) {
      std::printf(
          "Authentication of sector %u with key %c failed: reader status %u (wrong key, or not a Mifare "
          "Classic card)\n",
          sector, k, rc);
    } else {
      std::printf("Authentication of sector %u with key %c failed, %u (%s)\n", sector, k, rc, ResultName(rc));
    }
    return 1;
  }
  uint8_t data[16] = {};
  rc = MfcReadBlock(block, data);
  if (rc != 0) {
    std::printf("Reading block %u failed, %u (%s)\n", block, rc, ResultName(rc));
    return 1;
  }
  char label[32];
  std::snprintf(label, sizeof label, "Block %u (sector %u): ", block, sector);
  PrintHex(label, data, 16);
  return 0;
}

// Asked for (--help) it goes to stdout and the tool succeeds; after a
// mistake, to stderr with exit code 2, so a script sees the mistake.
int Usage(std::FILE* to, int code) {
  std::fprintf(to,
               "usage: zxd25-tool              list the readers\n"
               "       zxd25-tool open N       open reader N, then close it\n"
               "       zxd25-tool read [N]     read the card in reader N's field\n"
               "       zxd25-tool beep [N]     make reader N beep and blink\n"
               "       zxd25-tool mfc-read N BLOCK [A|B] KEY\n"
               "                               read a Mifare Classic block with a key of\n"
               "                               12 hex digits (key A unless B is given)\n"
               "       zxd25-tool --help       this text\n"
               "       zxd25-tool --version    the version of this tool\n");
  return code;
}

int Usage() { return Usage(stderr, 2); }

}  // namespace

int main(int argc, char** argv) {
  if (argc == 1 || (argc == 2 && std::strcmp(argv[1], "list") == 0)) return List();
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
    return Usage(stdout, 0);
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("zxd25-tool %s\n", ZX_VERSION_STR);
    return 0;
  }
  int16_t num = 0;
  if (argc == 3 && std::strcmp(argv[1], "open") == 0 && ParseNumber(argv[2], &num)) return Open(num);
  if ((argc == 5 || argc == 6) && std::strcmp(argv[1], "mfc-read") == 0) {
    int16_t block = 0;
    uint8_t key[6];
    const char* which = argc == 6 ? argv[4] : "A";
    const bool keyB = std::strcmp(which, "B") == 0 || std::strcmp(which, "b") == 0;
    const bool keyOk = keyB || std::strcmp(which, "A") == 0 || std::strcmp(which, "a") == 0;
    if (!ParseNumber(argv[2], &num) || !ParseNumber(argv[3], &block) || block > 255 || !keyOk ||
        !ParseKey(argv[argc - 1], key)) {
      return Usage();
    }
    return WithReader(num, [&] { return MfcRead(static_cast<uint16_t>(block), keyB ? kKeyB : kKeyA, key); });
  }
  const bool withNum = argc == 3 && ParseNumber(argv[2], &num);
  if (argc == 2 || withNum) {
    if (std::strcmp(argv[1], "read") == 0) return WithReader(num, ReadCard);
    if (std::strcmp(argv[1], "beep") == 0)
      return WithReader(num, [] { return Report("Beep", BeepBlink(1, 1, 10)); });
  }
  return Usage();
}
