// The library through the simulated bridge as its maker documents it: USB
// packets, the latency timer a site set, the line's time both ways.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "D2xxSpy.h"
#include "FrameCodec.h"
#include "ReaderLibrary.h"
#include "SimBus.h"
#include "zxd25.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One reader behind an FT232R whose site set `latencyMs`; with the worst
// case of the timer, so every partial packet waits the whole period.
struct Bench {
  sim::VirtualClock clock;
  sim::SimBus bus{clock};
  sim::D2xxSpy driver{bus, clock};
  ReaderLibrary lib{driver, clock};
  sim::SimReader* reader = nullptr;

  Bench(uint8_t latencyMs, bool tuning) {
    driver.refuseTuning = !tuning;
    sim::DeviceConfig c{0x0403, 0xE3B5, "ZX",  "",  "ZX-D25", "\xE3\xB5\x05\x0C\x41\x11\x13\x46",
                        false,  false,  false, true};
    c.bridge = sim::Chip::FT232R;
    c.latencyTimerMs = latencyMs;
    c.latencyWorstCase = true;
    bus.Add(c);
    reader = bus.Device(0).Reader();
    InstallReaderLibrary(&lib);
  }
  ~Bench() { InstallReaderLibrary(nullptr); }
  void Answer(uint8_t command, Bytes data) {
    reader->Model().On(command, [data](const TPortData&, uint64_t) { return sim::Reply{0, data}; });
  }
};

Bytes Pattern(std::size_t n, uint8_t seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
  return b;
}

// Raw reply frame length for `data`, as the reader sends it.
std::size_t ReplyFrameBytes(const Bytes& data) {
  TPortData rec{};
  rec.Addr = 1;
  rec.DLen = static_cast<uint16_t>(data.size());
  std::memcpy(rec.Data, data.data(), data.size());
  uint8_t buf[2 * sizeof(TPortData) + 4];
  return frame::BuildFrame(rec, sim::kReplyStart, frame::kReplyEnd, buf, sizeof buf);
}

struct ExportCase {
  const char* name;
  uint8_t command;
  Bytes reply;  // the reader's reply data
  // Calls the export; returns its result and what it copied out.
  std::function<uint16_t(Bytes* out)> call;
  // The bytes the caller must see from `reply`.
  std::function<Bytes(const Bytes& reply)> expect;
};

Bytes Same(const Bytes& r) { return r; }
Bytes AfterLength(const Bytes& r) { return Bytes(r.begin() + 2, r.end()); }
Bytes WithLength(const Bytes& answer) {
  Bytes d(answer.size() + 2);
  d[0] = static_cast<uint8_t>(answer.size());
  d[1] = static_cast<uint8_t>(answer.size() >> 8);
  std::copy(answer.begin(), answer.end(), d.begin() + 2);
  return d;
}

std::vector<ExportCase> Cases() {
  const auto sector = [](auto fn) {
    return [fn](Bytes* out) {
      out->assign(240, 0);
      uint16_t len = 0;
      const uint16_t r = fn(&len, out->data());
      out->resize(r == 0 ? len : 0);
      return r;
    };
  };
  const auto identifier = [](auto fn) {
    return [fn](Bytes* out) {
      out->assign(18, 0);
      uint16_t len = 0;
      const uint16_t r = fn(&len, out->data());
      out->resize(r == 0 ? len : 0);
      return r;
    };
  };
  const auto exchange = [](auto fn, Bytes send) {
    return [fn, send](Bytes* out) {
      out->assign(512, 0);
      uint16_t len = 0;
      const uint16_t r = fn(send.data(), static_cast<uint16_t>(send.size()), out->data(), &len);
      out->resize(r == 0 ? len : 0);
      return r;
    };
  };
  Bytes escaped(48, 0xFE);  // every byte escaped on the line: 96 bytes
  return {
      // Long: replies of more than one USB packet.
      {"MfcReadSector 4K big sector", 0x35, Pattern(240, 1),
       sector([](uint16_t* l, uint8_t* d) { return MfcReadSector(39, l, d); }), Same},
      {"MifPlusReadSector big sector", 0x46, Pattern(240, 2),
       sector([](uint16_t* l, uint8_t* d) { return MifPlusReadSector(0, 0, 0, 39, l, d); }), Same},
      {"MfcReadSector, escaped bytes", 0x35, escaped,
       sector([](uint16_t* l, uint8_t* d) { return MfcReadSector(1, l, d); }), Same},
      {"MifPlusReadBlocks 3 blocks, escaped", 0x44, escaped,
       [](Bytes* out) {
         out->assign(48, 0);
         return MifPlusReadBlocks(0, 0, 0, 4, 3, out->data());
       },
       Same},
      {"ExchangeApdu 250-byte answer", 0x26, WithLength(Pattern(248, 3)),
       exchange(ExchangeApdu, {0x00, 0xB0, 0x00, 0x00, 0x00}), AfterLength},
      {"Exchange3A 100-byte answer", 0x25, WithLength(Pattern(100, 4)), exchange(Exchange3A, {0x30, 0x04}),
       AfterLength},
      // An end byte that falls alone into a packet of its own (62 + 1).
      {"Exchange3A, end byte alone", 0x25, WithLength(Bytes(54, 0x11)), exchange(Exchange3A, {0x30, 0x04}),
       AfterLength},
      {"GetReaderId 200 bytes", 0x18, Pattern(200, 5),
       [](Bytes* out) {
         out->assign(512, 0);
         const uint16_t r = GetReaderId(out->data());
         out->resize(r == 0 ? 200 : 0);
         return r;
       },
       Same},
      // Identifier readers: their longest reply, every byte escaped.
      {"ReadCardPanFull 18 bytes", 0x65, Bytes(18, 0xFF), identifier(ReadCardPanFull), Same},
      {"ReadCardICode", 0x55, Pattern(8, 6), identifier(ReadCardICode), Same},
      // Short.
      {"MfcReadBlock", 0x32, Pattern(16, 7),
       [](Bytes* out) {
         out->assign(16, 0);
         return MfcReadBlock(4, out->data());
       },
       Same},
      {"ReaderSoftReset",
       0x0F,
       {},
       [](Bytes* out) {
         out->clear();
         return ReaderSoftReset();
       },
       Same},
  };
}

// Every exchange succeeds with its reply copied at every timer a site may
// set, because the library enables the end byte as the event character and
// caps the timer at 16 ms. The same table through a driver without those
// calls shows the fault mended: the long replies fail from 32 ms on.
TEST(RealBridge, LongRepliesArriveWholeAtEverySiteLatency) {
  const std::vector<ExportCase> cases = Cases();
  {
    // The end-byte-alone case is one: 62 + 1 bytes, as the table means it.
    EXPECT_EQ(ReplyFrameBytes(WithLength(Bytes(54, 0x11))), 63u);
  }
  for (bool tuning : {true, false}) {
    for (uint8_t latency : {1, 16, 32, 64, 128, 255}) {
      Bench bench(latency, tuning);
      ASSERT_EQ(Enumerate(), 1);
      ASSERT_EQ(OpenByNum(0), 0);
      for (const ExportCase& c : cases) {
        bench.Answer(c.command, c.reply);
        Bytes out;
        const uint16_t r = c.call(&out);
        // Without the mend a reply longer than a packet fails once the timer
        // holds its last partial packet past the byte wait: the longest ones
        // (a big sector) from 32 ms, all of them from 64 ms.
        const std::size_t raw = ReplyFrameBytes(c.reply);
        const bool fails = !tuning && raw > 62 && (latency >= 64 || (latency >= 32 && raw > 200));
        const std::string what =
            std::string(c.name) + " at " + std::to_string(latency) + " ms" + (tuning ? "" : ", untuned");
        if (!fails) {
          EXPECT_EQ(r, 0) << what;
          EXPECT_EQ(out, c.expect(c.reply)) << what;
        } else {
          EXPECT_NE(r, 0) << what << ": the last partial packet outwaits the byte wait";
        }
      }
      CloseByNum(0);
    }
  }
}

// A late reply, or the rest of one cut off by the byte wait, must never be
// taken by the next call as its own.
struct LateCase {
  const char* what;
  std::function<void(sim::SimReader&)> misbehave;
};

TEST(RealBridge, NoCallTakesAnEarlierCallsReply) {
  const LateCase cases[] = {
      {"a reader that answers 300 ms late", [](sim::SimReader& r) { r.SetReplyLatencyUs(300000); }},
      // One reply with 50 ms between its bytes: the replies after it queue
      // behind it on the reader's line.
      {"a 50 ms gap inside a reply", [](sim::SimReader& r) { r.Inject(sim::Fault::Trickle, 1, 50000); }},
  };
  for (const LateCase& c : cases) {
    Bench bench(16, true);
    ASSERT_EQ(Enumerate(), 1);
    ASSERT_EQ(OpenByNum(0), 0);
    // The reader answers each ICode request with the request's number.
    uint8_t served = 0;
    bench.reader->Model().On(0x55, [&served](const TPortData&, uint64_t) {
      ++served;
      return sim::Reply{0, {0x01, 0x02, 0x03, served}};
    });
    c.misbehave(*bench.reader);
    for (uint8_t call = 1; call <= 20; ++call) {
      Bytes id(18, 0);
      uint16_t len = 0;
      const uint16_t r = ReadCardICode(&len, id.data());
      if (r == 0) {
        ASSERT_EQ(len, 4) << c.what;
        EXPECT_EQ(id[3], call) << c.what << ", call " << int{call} << ": an earlier request's reply";
      }
    }
    // And once the reader behaves, the line is its own again at once.
    bench.reader->SetReplyLatencyUs(2000);
    bench.reader->ClearFaults();
    Bytes id(18, 0);
    uint16_t len = 0;
    ASSERT_EQ(ReadCardICode(&len, id.data()), 0) << c.what;
    EXPECT_EQ(id[3], served) << c.what;
  }
}

}  // namespace
