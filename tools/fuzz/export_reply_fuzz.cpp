// Fuzz target for the library's exports over the simulated bus: a run of
// calls, each with its arguments and the reply the reader gives to it (any
// status byte, any data length a reply frame holds, now and then a DLen that
// claims more, now and then a line fault). Every caller buffer is exactly as
// large as zxd25.h says and has an allocation of its own, so a byte written or
// read past it stops the run. Besides memory errors it checks what the header
// promises: a failed call leaves its out-parameters alone, and a length handed
// back fits its buffer.
//
// Input, per call: export number, a word of null-pointer bits, eight argument
// bytes, then the reply: status, control (bit 0: a claimed DLen word follows
// the fill byte; high nibble: a line fault), data length (a byte below 0xF0,
// else a word taken modulo 506 follows), fill byte, the data bytes (the fill
// byte makes up any the input lacks).

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "CRC_8.h"
#include "FrameCodec.h"
#include "FuzzSupport.h"
#include "ReaderLibrary.h"
#include "SimBus.h"
#include "zxd25.h"

namespace {

using fuzz::Buffer;
using fuzz::Input;

// The most data bytes a reply frame of the 512-byte serial buffer carries.
constexpr std::size_t kMaxReplyData = 505;
constexpr int kMaxCalls = 8;

constexpr sim::Fault kFaults[] = {
    sim::Fault::NoReply, sim::Fault::ShortReply, sim::Fault::BadCheck,   sim::Fault::NoEndByte,
    sim::Fault::Trickle, sim::Fault::ShortWrite, sim::Fault::WriteError, sim::Fault::Garbage,
    sim::Fault::Flood,   sim::Fault::StatusOnly,
};

// Bytes on the line for a reply record: start, escaped body and check byte, end.
std::size_t FrameBytes(uint8_t status, uint16_t dlen, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> body{1, status, static_cast<uint8_t>(dlen & 0xFF), static_cast<uint8_t>(dlen >> 8)};
  body.insert(body.end(), data.begin(), data.end());
  body.push_back(Crc8(body.data(), body.size()));
  std::size_t n = 2;
  for (uint8_t b : body) n += b < frame::kFirstReserved ? 1 : 2;
  return n;
}

// Drops data bytes from the end until the reply's frame fits the serial
// buffer: the reply stays well-formed however its bytes escape.
void FitFrame(sim::Reply& r) {
  for (;;) {
    const uint16_t dlen =
        static_cast<uint16_t>(r.claimedDLen >= 0 ? r.claimedDLen : static_cast<int32_t>(r.data.size()));
    const std::size_t n = FrameBytes(r.status, dlen, r.data);
    if (n <= frame::kMaxFrame) return;
    r.data.resize(r.data.size() - std::min(r.data.size(), (n - frame::kMaxFrame + 1) / 2));
  }
}

// A library over one simulated reader, open and current; the reader answers
// every command with whatever the input chose for the call.
struct World {
  sim::VirtualClock clock;
  sim::SimBus bus{clock};
  ReaderLibrary lib{bus, clock};
  sim::SimReader* reader = nullptr;
  sim::Reply next;

  World() {
    sim::DeviceConfig c;
    c.productId = 0xE3B5;
    c.manufacturer = "ZX";
    c.description = "ZX-D25 Reader";
    c.serial = "\xE3\xB5\x05\x0C\x41\x11\x13\x46";
    c.reader = true;
    bus.Add(c);
    InstallReaderLibrary(&lib);
    Enumerate();
    OpenByNum(0);
    reader = bus.Device(0).Reader();
    reader->Model().OnEvery([this](const TPortData&, uint64_t) { return next; });
  }
  ~World() { InstallReaderLibrary(nullptr); }
  World(const World&) = delete;
  World& operator=(const World&) = delete;
};

// One call: its argument bytes and the buffers handed to it.
class Call {
 public:
  explicit Call(Input& in) : nulls_(in.Word()) {
    for (uint8_t& a : a_) a = in.Byte();
  }

  uint8_t B(int i) const { return a_[i]; }
  uint16_t W(int i) const { return static_cast<uint16_t>(a_[i] | a_[i + 1] << 8); }

  // The next pointer argument as an out-parameter of n bytes (starting as
  // `initial`, the rest 0xEE), or null when the input says so. Unless `anyway`,
  // a failed call must leave it as it was.
  uint8_t* Out(std::size_t n, std::vector<uint8_t> initial = {}, bool anyway = false) {
    if (NextIsNull()) return nullptr;
    bufs_.push_back(std::make_unique<Buffer>(n, initial));
    if (!anyway) outs_.push_back(bufs_.back().get());
    return bufs_.back()->data();
  }
  template <class T>
  T* OutOf(std::vector<uint8_t> initial = {}, bool anyway = false) {
    return reinterpret_cast<T*>(Out(sizeof(T), std::move(initial), anyway));
  }
  // The next pointer argument as an input of n bytes: `content`, else bytes
  // counting up from the last argument byte.
  const uint8_t* In(std::size_t n, std::vector<uint8_t> content = {}) {
    if (NextIsNull()) return nullptr;
    for (std::size_t i = content.size(); i < n; ++i) content.push_back(static_cast<uint8_t>(a_[7] + i));
    bufs_.push_back(std::make_unique<Buffer>(n, content));
    return bufs_.back()->data();
  }

  void CheckFailureLeftOutputsAlone(uint16_t result) const {
    if (result == 0) return;
    for (const Buffer* b : outs_) FUZZ_CHECK(b->Unchanged());
  }

 private:
  bool NextIsNull() { return (nulls_ >> (pointer_++ % 16) & 1) != 0; }

  uint16_t nulls_;
  uint8_t a_[8];
  int pointer_ = 0;
  std::vector<std::unique_ptr<Buffer>> bufs_;
  std::vector<const Buffer*> outs_;
};

std::size_t SectorBytes(uint16_t sector) { return sector < 32 ? 48 : sector < 40 ? 240 : 0; }

// A card identifier reader: *len is 0 on every failure, 1..bound on success.
uint16_t IdReader(uint16_t (*read)(uint16_t*, uint8_t*), std::size_t bound, Call& c) {
  uint16_t* len = c.OutOf<uint16_t>({0x34, 0x12}, true);
  uint8_t* data = c.Out(bound);
  const uint16_t r = read(len, data);
  if (len) FUZZ_CHECK(r == 0 ? *len >= 1 && *len <= bound : *len == 0);
  return r;
}

uint16_t Activate(int kind, Call& c) {
  const uint8_t option = c.B(1);
  uint8_t* uidlen = c.OutOf<uint8_t>({c.B(0)});
  uint8_t* uid = c.Out(7, {c.B(2), c.B(3), c.B(4), c.B(5), c.B(6), c.B(7), c.B(2)});
  uint8_t* pair = kind & 1 ? c.Out(2) : nullptr;
  uint8_t* ext[7] = {};
  for (int i = 0; i < (kind & 2 ? 7 : 2); ++i) ext[i] = c.Out(1);
  uint16_t r = 0;
  switch (kind) {
    case 0:
      r = ActivateCardA3(uidlen, uid, ext[0], ext[1]);
      break;
    case 1:
      r = ActivateCardA3Ex(uidlen, uid, pair, ext[0], ext[1]);
      break;
    case 2:
      r = ActivateCardA4(option, uidlen, uid, ext[0], ext[1], ext[2], ext[3], ext[4], ext[5], ext[6]);
      break;
    default:
      r = ActivateCardA4Ex(option, uidlen, uid, pair, ext[0], ext[1], ext[2], ext[3], ext[4], ext[5], ext[6]);
      break;
  }
  if (r == 0) FUZZ_CHECK(*uidlen == 4 || *uidlen == 7);
  return r;
}

uint16_t Transceive(bool apdu, Call& c) {
  const uint16_t slen = c.W(0) % 320;
  const uint8_t* send = c.In(slen);
  uint8_t* recv = c.Out(510);
  uint16_t* rlen = c.OutOf<uint16_t>();
  const uint16_t r = apdu ? ExchangeApdu(send, slen, recv, rlen) : Exchange3A(send, slen, recv, rlen);
  if (r == 0) FUZZ_CHECK(*rlen <= 510);
  return r;
}

uint16_t ReadSector(bool plus, Call& c) {
  const uint16_t sector = c.B(3) < 0xF0 ? c.B(3) % 48 : c.W(3);
  uint16_t* len = c.OutOf<uint16_t>();
  uint8_t* data = c.Out(240);
  const uint16_t r =
      plus ? MifPlusReadSector(c.B(0), c.B(1), c.B(2), sector, len, data) : MfcReadSector(sector, len, data);
  if (r == 0) FUZZ_CHECK(*len <= SectorBytes(sector));
  return r;
}

uint16_t ListText(bool next, Call& c) {
  const uint16_t maxlen = c.B(0) < 0xF0 ? c.B(0) : c.W(0);
  // maxlen 0 or 32768 and above: nothing may be written.
  const std::size_t size = maxlen >= 1 && maxlen < 32768 ? maxlen : 0;
  char* desc = reinterpret_cast<char*>(c.Out(size));
  const uint16_t r = next ? GetNextReader(desc, maxlen) : GetFirstReader(desc, maxlen);
  if (r == 0 && desc && size > 0) FUZZ_CHECK(desc[size - 1] == 0);
  return r;
}

uint16_t Invoke(uint8_t op, Call& c) {
  const int16_t num = static_cast<int16_t>(c.B(0) < 0xF0 ? c.B(0) % 3 : c.W(0));
  switch (op % 59) {
    case 0:
      return ListText(false, c);
    case 1:
      return ListText(true, c);
    case 2:
      return ReaderOpened(num);
    case 3:
      return GetReaderSerial(num, c.OutOf<uint32_t>());
    case 4: {
      char* serstr = reinterpret_cast<char*>(c.Out(48));
      const uint16_t r = GetReaderSerialStr(num, serstr);
      if (r == 0) FUZZ_CHECK(std::memchr(serstr, 0, 48) != nullptr);
      return r;
    }
    case 5:
      return OpenByNum(num);
    case 6:
      return CloseByNum(num);
    case 7:
      Enumerate();
      return 0;
    case 8:
      return HostGetExecutionTime(c.OutOf<uint32_t>());
    case 9:
      return HostTransTmrStart();
    case 10:
      return HostTransTmrStop(c.OutOf<uint32_t>());
    case 11:
      return Dummy();
    case 12:
      return ReaderSoftReset();
    case 13: {
      const uint16_t n = c.W(0) % 1024;
      const uint8_t* len = c.In(2, {static_cast<uint8_t>(n & 0xFF), static_cast<uint8_t>(n >> 8)});
      return TestTranceive(reinterpret_cast<const uint16_t*>(len), c.In(n));
    }
    case 14:
      return BeepBlink(c.B(0), c.B(1), c.B(2));
    case 15:
      return ReadRegister(c.B(0), c.OutOf<uint16_t>());
    case 16:
      return WriteRegister(c.B(0), c.B(1));
    case 17:
      return RfFieldControl(c.B(0) % 4);
    case 18:
      return GetReaderId(c.Out(512));
    case 19:
      return InitReaderSeproData(c.B(0), c.B(1), c.B(2), c.B(3));
    case 20: {
      uint8_t* b[4];
      for (uint8_t*& p : b) p = c.Out(1);
      return GetReaderSeproData(b[0], b[1], b[2], b[3]);
    }
    case 21:
    case 22:
    case 23:
    case 24:
      return Activate(op % 59 - 21, c);
    case 25:
      return HaltA();
    case 26:
    case 27:
      return Transceive(op % 59 == 27, c);
    case 28:
      return BlockToSector4k(c.W(0));
    case 29:
      return SectorToBlock4k(c.W(0));
    case 30: {
      const uint8_t* snr = c.In(4);
      return MfcAuthenticateKey(c.W(0), c.B(2), snr, c.In(6));
    }
    case 31:
      return MfcAuthentKeyNo(c.W(0), c.B(2), c.In(4), c.W(3), c.W(5));
    case 32:
      return MfcReadBlock(c.W(0), c.Out(16));
    case 33:
      return MfcWriteBlock(c.W(0), c.In(16));
    case 34:
      return MfcStoreKeyE2(c.B(0), c.B(1), c.In(std::size_t{c.B(1)} * 6));
    case 35:
      return ReadSector(false, c);
    case 36: {
      const uint16_t sector = c.B(0) < 0xF0 ? c.B(0) % 48 : c.W(0);
      return MfcWriteSector(sector, c.In(SectorBytes(sector)));
    }
    case 37:
      return WritePerso(c.W(0), c.In(16));
    case 38:
      return CommitPerso();
    case 39:
      return MifPlusAuthSl3(c.B(0), c.W(1), c.W(3));
    case 40:
      return MifPlusAuthSl3Key(c.B(0), c.W(1), c.In(16));
    case 41: {
      const uint8_t count = c.B(5) < 0xF0 ? c.B(5) % 5 : c.B(6);
      return MifPlusReadBlocks(c.B(0), c.B(1), c.B(2), c.W(3), count, c.Out(std::size_t{count} * 16));
    }
    case 42: {
      const uint8_t count = c.B(4) < 0xF0 ? c.B(4) % 5 : c.B(5);
      return MifPlusWriteBlocks(c.B(0), c.B(1), c.W(2), count, c.In(std::size_t{count} * 16));
    }
    case 43:
      return ReadSector(true, c);
    case 44: {
      const uint16_t sector = c.B(2) < 0xF0 ? c.B(2) % 48 : c.W(2);
      return MifPlusWriteSector(c.B(0), c.B(1), sector, c.In(SectorBytes(sector)));
    }
    case 45:
      return MifPlusChangeAesKey(c.B(0), c.W(1), c.In(16));
    case 46:
      return WriteAesKeyToEe(c.B(0) % 20, c.B(1), c.In(16));
    case 47:
      return IdReader(ReadBankAsn, 8, c);
    case 48:
      return IdReader(ReadBankAsnCoded, 8, c);
    case 49:
      return IdReader(ReadArduneSmart, 8, c);
    case 50:
      return IdReader(ReadCardB, 8, c);
    case 51:
      return IdReader(ReadCardBCoded, 8, c);
    case 52:
      return IdReader(ReadCardICode, 8, c);
    case 53:
      return IdReader(ReadBankCardPan, 8, c);
    case 54:
      return IdReader(ReadCardPanHash, 8, c);
    case 55:
      return IdReader(ReadCardEM, 8, c);
    case 56:
      return IdReader(ReadCardHid, 8, c);
    case 57:
      return IdReader(ReadCardCP, 8, c);
    default:
      return IdReader(ReadCardPanFull, 18, c);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  World w;
  Input in(data, size);
  for (int i = 0; i < kMaxCalls && !in.Empty(); ++i) {
    const uint8_t op = in.Byte();
    Call call(in);

    sim::Reply& reply = w.next;
    reply.status = in.Byte();
    const uint8_t control = in.Byte();
    const uint8_t shortLen = in.Byte();
    const std::size_t len = shortLen < 0xF0 ? shortLen : in.Word() % (kMaxReplyData + 1);
    const uint8_t fill = in.Byte();
    reply.claimedDLen = control & 1 ? in.Word() : -1;
    reply.data = in.Take(len);
    reply.data.resize(len, fill);
    FitFrame(reply);
    w.reader->ClearFaults();
    const unsigned fault = control >> 4;
    if (fault >= 1 && fault <= std::size(kFaults)) w.reader->Inject(kFaults[fault - 1]);

    const std::size_t sent = w.reader->Received().size();
    const uint16_t result = Invoke(op, call);
    // One request at most per call.
    FUZZ_CHECK(w.reader->Received().size() <= sent + 1);
    call.CheckFailureLeftOutputsAlone(result);
  }
  return 0;
}
