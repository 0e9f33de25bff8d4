// Reply unpacking takes whatever the line delivered: any length up to the
// serial buffer, any bytes. Nothing may be read or written past a buffer.
#include <cstring>
#include <vector>

#include "FrameCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > frame::kMaxFrame) size = frame::kMaxFrame;
  std::vector<uint8_t> raw(data, data + size);  // exactly sized: overruns are caught
  const frame::UnpackResult r = frame::UnpackFrame(raw.data(), raw.size());
  if (r.status == frame::Unpack::Ok) {
    if (r.recordBytes + 1 > size) __builtin_trap();
    TPortData rec;
    std::memset(&rec, 0xEE, sizeof rec);
    frame::CopyIntoRecord(raw.data(), r.recordBytes, rec);
  }
  return 0;
}
