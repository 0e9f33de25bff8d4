// Shows the simulated bus of a scenario file and one exchange with a reader,
// both in hex: the foundation the reader library stands on.
#include <cstdio>
#include <string>

#include "EepromRecord.h"
#include "FrameCodec.h"
#include "Scenario.h"
#include "SerNumUSB.h"
#include "SimBus.h"

namespace {

void Hex(const char* label, const uint8_t* p, std::size_t n) {
  std::printf("%s", label);
  for (std::size_t i = 0; i < n; ++i) std::printf(" %02X", p[i]);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zxsim-demo SCENARIO\n");
    return 2;
  }
  sim::VirtualClock clock;
  sim::SimBus bus(clock);
  try {
    sim::LoadScenarioFile(argv[1], bus);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  uint32_t count = 0;
  bus.ListDevices(&count);
  std::printf("Simulated bus: %u device(s)\n", count);
  std::string readerSerial;
  for (uint32_t i = 0; i < count; ++i) {
    FT_HANDLE h = nullptr;
    if (bus.Open(static_cast<int>(i), &h) != FT_OK) {
      std::printf("  #%u  (cannot be opened: held elsewhere)\n", i);
      continue;
    }
    EepromRecord ee;
    ee.SetHeader();
    if (bus.EeRead(h, &ee.data) == FT_OK) {
      const std::string ser = ee.SerialNumber();
      std::printf("  #%u  VID %04X PID %04X  \"%s\"\n", i, ee.data.VendorId, ee.data.ProductId,
                  ee.Description().c_str());
      Hex("       serial string:", reinterpret_cast<const uint8_t*>(ser.data()), ser.size());
      if (sim::IsReaderIdentity(ee.data.VendorId, ee.data.ProductId)) {
        std::printf("       serial number: %s\n", SerialToStr(DecodeSerial(ser)).c_str());
        if (readerSerial.empty()) readerSerial = ser;
      }
    }
    bus.Close(h);
  }
  if (readerSerial.empty()) return 0;

  FT_HANDLE h = nullptr;
  bus.OpenEx(readerSerial.c_str(), FT_OPEN_BY_SERIAL_NUMBER, &h);
  TPortData req{};
  req.Addr = 1;
  req.CmdRes = 0x11;  // beep and blink
  req.DLen = 3;
  req.Data[0] = 1, req.Data[1] = 1, req.Data[2] = 10;
  uint8_t f[frame::kMaxFrame];
  const std::size_t n = frame::BuildRequestFrame(req, f, sizeof f);
  std::printf("\nExchange with %s:\n", SerialToStr(DecodeSerial(readerSerial)).c_str());
  Hex("  request frame:", f, n);
  uint32_t written = 0;
  bus.Write(h, f, static_cast<uint32_t>(n), &written);
  clock.Sleep(20);
  uint8_t raw[frame::kMaxFrame];
  uint32_t got = 0;
  bus.Read(h, raw, sizeof raw, &got);
  Hex("  reply frame:  ", raw, got);
  const frame::UnpackResult r = frame::UnpackFrame(raw, got);
  if (r.status == frame::Unpack::Ok && r.recordBytes >= 2)
    std::printf("  reply record: Addr %u, status %u (%s)\n", raw[0], raw[1],
                raw[1] == 0 ? "success" : "error");
  bus.Close(h);
  return 0;
}
