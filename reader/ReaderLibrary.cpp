#include "ReaderLibrary.h"

#include <cstring>

#include "Exports.h"

namespace {
ReaderLibrary* g_library = nullptr;
}

void InstallReaderLibrary(ReaderLibrary* library) { g_library = library; }

ReaderLibrary& TheReaderLibrary() { return *g_library; }

namespace exports {

int32_t Exchange(ReaderLibrary& lib, uint8_t command, const uint8_t* data, uint16_t len) {
  if (len > sizeof lib.port.Data) return kBadReply;
  lib.port.Addr = 1;
  lib.port.CmdRes = command;
  lib.port.DLen = len;
  if (len) std::memcpy(lib.port.Data, data, len);
  return lib.list.Send(&lib.port);
}

int32_t Exchange(ReaderLibrary& lib, uint8_t command, std::initializer_list<uint8_t> data) {
  return Exchange(lib, command, data.begin(), static_cast<uint16_t>(data.size()));
}

uint32_t TickDistance(uint32_t later, uint32_t earlier) {
  const int64_t d = static_cast<int32_t>(later - earlier);
  return static_cast<uint32_t>(d < 0 ? -d : d);
}

}  // namespace exports
