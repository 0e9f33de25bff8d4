// What one exchange costs the host's processor, outside the driver and the
// sleeps: the driver answers from a ready-made reply and sleeping takes no time.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "FrameCodec.h"
#include "ReaderList.h"

namespace {

class NoSleep final : public Clock {
 public:
  uint32_t TickCount() override { return 0; }
  void Sleep(uint32_t) override {}
};

// One device that always answers with the same reply frame.
class CannedDriver final : public D2xxApi {
 public:
  explicit CannedDriver(std::vector<uint8_t> reply) : reply_(std::move(reply)) {}

  FT_STATUS ListDevices(uint32_t* count) override { return *count = 1, FT_OK; }
  FT_STATUS Open(int, FT_HANDLE* h) override { return *h = this, FT_OK; }
  FT_STATUS OpenEx(const char*, uint32_t, FT_HANDLE* h) override { return *h = this, FT_OK; }
  FT_STATUS Close(FT_HANDLE) override { return FT_OK; }
  FT_STATUS SetBaudRate(FT_HANDLE, uint32_t) override { return FT_OK; }
  FT_STATUS SetDataCharacteristics(FT_HANDLE, uint8_t, uint8_t, uint8_t) override { return FT_OK; }
  FT_STATUS SetFlowControl(FT_HANDLE, uint16_t, uint8_t, uint8_t) override { return FT_OK; }
  FT_STATUS SetTimeouts(FT_HANDLE, uint32_t, uint32_t) override { return FT_OK; }
  FT_STATUS Purge(FT_HANDLE, uint32_t) override { return FT_OK; }
  FT_STATUS Write(FT_HANDLE, const void*, uint32_t count, uint32_t* written) override {
    at_ = 0;
    return *written = count, FT_OK;
  }
  FT_STATUS GetQueueStatus(FT_HANDLE, uint32_t* rx) override {
    return *rx = static_cast<uint32_t>(reply_.size() - at_), FT_OK;
  }
  FT_STATUS Read(FT_HANDLE, void* buffer, uint32_t, uint32_t* got) override {
    static_cast<uint8_t*>(buffer)[0] = reply_[at_++];
    return *got = 1, FT_OK;
  }
  FT_STATUS EeRead(FT_HANDLE h, FT_PROGRAM_DATA* d) override {
    static char serial[] = "\xE3\xB5\x05\x0C\x41\x11\x13\x46";
    static char desc[] = "ZX-D25 Reader";
    d->VendorId = 0x0403;
    d->ProductId = 0xE3B5;
    std::strcpy(d->SerialNumber, serial);
    std::strcpy(d->Description, desc);
    (void)h;
    return FT_OK;
  }
  FT_STATUS EeProgram(FT_HANDLE, FT_PROGRAM_DATA*) override { return FT_OK; }

 private:
  std::vector<uint8_t> reply_;
  std::size_t at_ = 0;
};

std::vector<uint8_t> ReplyFrame(uint8_t dataBytes) {
  TPortData rec{};
  rec.Addr = 1;
  rec.DLen = dataBytes;
  std::memset(rec.Data, 0x42, dataBytes);
  std::vector<uint8_t> out(frame::kMaxFrame);
  out.resize(frame::BuildFrame(rec, 0xFC, frame::kReplyEnd, out.data(), out.size()));
  return out;
}

void Exchange(benchmark::State& state, std::vector<uint8_t> request, uint8_t replyBytes) {
  CannedDriver driver(ReplyFrame(replyBytes));
  NoSleep clock;
  TInterfList list(driver, clock);
  if (list.Enumerate() != 1 || list.OpenByNum(0) != 0) {
    state.SkipWithError("the canned reader did not open");
    return;
  }
  TPortData rec{};
  for (auto _ : state) {
    rec.Addr = 1;
    rec.CmdRes = 0x12;
    rec.DLen = static_cast<uint16_t>(request.size());
    std::memcpy(rec.Data, request.data(), request.size());
    if (list.Send(&rec) != 0) state.SkipWithError("exchange failed");
    benchmark::DoNotOptimize(rec);
  }
}

// A short command with a short answer, as the card typer sends twenty times a second.
void BM_ShortExchange(benchmark::State& state) { Exchange(state, {0x02}, 10); }
// The largest request there is, every byte escaped on the line (512 frame bytes).
void BM_LargestEscapedRequest(benchmark::State& state) {
  Exchange(state, std::vector<uint8_t>(250, 0xFF), 16);
}

BENCHMARK(BM_ShortExchange);
BENCHMARK(BM_LargestEscapedRequest);

}  // namespace
