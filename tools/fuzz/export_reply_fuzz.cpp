// Fuzz target for the library's exports over the simulated bus: a run of
// calls, each with its arguments and the reply the reader gives to it (any
// status byte, any data length a reply frame holds, now and then a DLen that
// claims more, now and then a line fault). Every caller buffer is exactly as
// large as zxd25.h says and has an allocation of its own, so a byte written or
// read past it stops the run. Besides memory errors it checks what the header
// promises: a failed call leaves its out-parameters alone, and a length handed
// back fits its buffer.
//
// Input, per call: export number (its place in reader/tests/zxd25_exports.txt,
// modulo the list's length), a word of null-pointer bits, eight argument
// bytes, then the reply: status, control (bit 0: a claimed DLen word follows
// the fill byte; high nibble: a line fault), data length (a byte below 0xF0,
// else a word taken modulo 506 follows), fill byte, the data bytes (the fill
// byte makes up any the input lacks).

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string_view>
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

// One call per export, in the order of the export list (the input's export
// number is the index here), with its arguments from the input and checks of
// what the header promises.
struct ExportCall {
  const char* name;
  uint16_t (*call)(Call& c, int16_t num);
};

constexpr ExportCall kCalls[] = {
    {"Enumerate",
     [](Call&, int16_t) -> uint16_t {
       Enumerate();
       return 0;
     }},
    {"GetFirstReader", [](Call& c, int16_t) -> uint16_t { return ListText(false, c); }},
    {"GetNextReader", [](Call& c, int16_t) -> uint16_t { return ListText(true, c); }},
    {"ReaderOpened", [](Call&, int16_t num) -> uint16_t { return ReaderOpened(num); }},
    {"GetReaderSerial",
     [](Call& c, int16_t num) -> uint16_t { return GetReaderSerial(num, c.OutOf<uint32_t>()); }},
    {"GetReaderSerialStr",
     [](Call& c, int16_t num) -> uint16_t {
       char* serstr = reinterpret_cast<char*>(c.Out(48));
       const uint16_t r = GetReaderSerialStr(num, serstr);
       if (r == 0) FUZZ_CHECK(std::memchr(serstr, 0, 48) != nullptr);
       return r;
     }},
    {"OpenByNum", [](Call&, int16_t num) -> uint16_t { return OpenByNum(num); }},
    {"CloseByNum", [](Call&, int16_t num) -> uint16_t { return CloseByNum(num); }},
    {"HostGetExecutionTime",
     [](Call& c, int16_t) -> uint16_t { return HostGetExecutionTime(c.OutOf<uint32_t>()); }},
    {"HostTransTmrStart", [](Call&, int16_t) -> uint16_t { return HostTransTmrStart(); }},
    {"HostTransTmrStop", [](Call& c, int16_t) -> uint16_t { return HostTransTmrStop(c.OutOf<uint32_t>()); }},
    {"Dummy", [](Call&, int16_t) -> uint16_t { return Dummy(); }},
    {"ReaderSoftReset", [](Call&, int16_t) -> uint16_t { return ReaderSoftReset(); }},
    {"TestTranceive",
     [](Call& c, int16_t) -> uint16_t {
       const uint16_t n = c.W(0) % 1024;
       const uint8_t* len = c.In(2, {static_cast<uint8_t>(n & 0xFF), static_cast<uint8_t>(n >> 8)});
       return TestTranceive(reinterpret_cast<const uint16_t*>(len), c.In(n));
     }},
    {"BeepBlink", [](Call& c, int16_t) -> uint16_t { return BeepBlink(c.B(0), c.B(1), c.B(2)); }},
    {"ReadRegister", [](Call& c, int16_t) -> uint16_t { return ReadRegister(c.B(0), c.OutOf<uint16_t>()); }},
    {"WriteRegister", [](Call& c, int16_t) -> uint16_t { return WriteRegister(c.B(0), c.B(1)); }},
    {"RfFieldControl", [](Call& c, int16_t) -> uint16_t { return RfFieldControl(c.B(0) % 4); }},
    {"GetReaderId", [](Call& c, int16_t) -> uint16_t { return GetReaderId(c.Out(512)); }},
    {"InitReaderSeproData",
     [](Call& c, int16_t) -> uint16_t { return InitReaderSeproData(c.B(0), c.B(1), c.B(2), c.B(3)); }},
    {"GetReaderSeproData",
     [](Call& c, int16_t) -> uint16_t {
       uint8_t* b[4];
       for (uint8_t*& p : b) p = c.Out(1);
       return GetReaderSeproData(b[0], b[1], b[2], b[3]);
     }},
    {"ActivateCardA3", [](Call& c, int16_t) -> uint16_t { return Activate(0, c); }},
    {"ActivateCardA4", [](Call& c, int16_t) -> uint16_t { return Activate(2, c); }},
    {"ActivateCardA3Ex", [](Call& c, int16_t) -> uint16_t { return Activate(1, c); }},
    {"ActivateCardA4Ex", [](Call& c, int16_t) -> uint16_t { return Activate(3, c); }},
    {"HaltA", [](Call&, int16_t) -> uint16_t { return HaltA(); }},
    {"Exchange3A", [](Call& c, int16_t) -> uint16_t { return Transceive(false, c); }},
    {"ExchangeApdu", [](Call& c, int16_t) -> uint16_t { return Transceive(true, c); }},
    {"ReadBankAsn", [](Call& c, int16_t) -> uint16_t { return IdReader(ReadBankAsn, 8, c); }},
    {"ReadBankAsnCoded", [](Call& c, int16_t) -> uint16_t { return IdReader(ReadBankAsnCoded, 8, c); }},
    {"ReadArduneSmart", [](Call& c, int16_t) -> uint16_t { return IdReader(ReadArduneSmart, 8, c); }},
    {"ReadCardB", [](Call& c, int16_t) -> uint16_t { return IdReader(ReadCardB, 8, c); }},
    {"ReadCardBCoded", [](Call& c, int16_t) -> uint16_t { return IdReader(ReadCardBCoded, 8, c); }},
    {"ReadCardICode", [](Call& c, int16_t) -> uint16_t { return IdReader(ReadCardICode, 8, c); }},
    {"ReadBankCardPan", [](Call& c, int16_t) -> uint16_t { return IdReader(ReadBankCardPan, 8, c); }},
    {"ReadCardPanHash", [](Call& c, int16_t) -> uint16_t { return IdReader(ReadCardPanHash, 8, c); }},
    {"ReadCardEM", [](Call& c, int16_t) -> uint16_t { return IdReader(ReadCardEM, 8, c); }},
    {"ReadCardHid", [](Call& c, int16_t) -> uint16_t { return IdReader(ReadCardHid, 8, c); }},
    {"ReadCardCP", [](Call& c, int16_t) -> uint16_t { return IdReader(ReadCardCP, 8, c); }},
    {"ReadCardPanFull", [](Call& c, int16_t) -> uint16_t { return IdReader(ReadCardPanFull, 18, c); }},
    {"BlockToSector4k", [](Call& c, int16_t) -> uint16_t { return BlockToSector4k(c.W(0)); }},
    {"SectorToBlock4k", [](Call& c, int16_t) -> uint16_t { return SectorToBlock4k(c.W(0)); }},
    {"MfcAuthenticateKey",
     [](Call& c, int16_t) -> uint16_t {
       const uint8_t* snr = c.In(4);
       return MfcAuthenticateKey(c.W(0), c.B(2), snr, c.In(6));
     }},
    {"MfcAuthentKeyNo",
     [](Call& c, int16_t) -> uint16_t { return MfcAuthentKeyNo(c.W(0), c.B(2), c.In(4), c.W(3), c.W(5)); }},
    {"MfcReadBlock", [](Call& c, int16_t) -> uint16_t { return MfcReadBlock(c.W(0), c.Out(16)); }},
    {"MfcWriteBlock", [](Call& c, int16_t) -> uint16_t { return MfcWriteBlock(c.W(0), c.In(16)); }},
    {"MfcStoreKeyE2",
     [](Call& c, int16_t) -> uint16_t {
       return MfcStoreKeyE2(c.B(0), c.B(1), c.In(std::size_t{c.B(1)} * 6));
     }},
    {"MfcReadSector", [](Call& c, int16_t) -> uint16_t { return ReadSector(false, c); }},
    {"MfcWriteSector",
     [](Call& c, int16_t) -> uint16_t {
       const uint16_t sector = c.B(0) < 0xF0 ? c.B(0) % 48 : c.W(0);
       return MfcWriteSector(sector, c.In(SectorBytes(sector)));
     }},
    {"WritePerso", [](Call& c, int16_t) -> uint16_t { return WritePerso(c.W(0), c.In(16)); }},
    {"CommitPerso", [](Call&, int16_t) -> uint16_t { return CommitPerso(); }},
    {"MifPlusAuthSl3", [](Call& c, int16_t) -> uint16_t { return MifPlusAuthSl3(c.B(0), c.W(1), c.W(3)); }},
    {"MifPlusAuthSl3Key",
     [](Call& c, int16_t) -> uint16_t { return MifPlusAuthSl3Key(c.B(0), c.W(1), c.In(16)); }},
    {"MifPlusReadBlocks",
     [](Call& c, int16_t) -> uint16_t {
       const uint8_t count = c.B(5) < 0xF0 ? c.B(5) % 5 : c.B(6);
       return MifPlusReadBlocks(c.B(0), c.B(1), c.B(2), c.W(3), count, c.Out(std::size_t{count} * 16));
     }},
    {"MifPlusWriteBlocks",
     [](Call& c, int16_t) -> uint16_t {
       const uint8_t count = c.B(4) < 0xF0 ? c.B(4) % 5 : c.B(5);
       return MifPlusWriteBlocks(c.B(0), c.B(1), c.W(2), count, c.In(std::size_t{count} * 16));
     }},
    {"MifPlusReadSector", [](Call& c, int16_t) -> uint16_t { return ReadSector(true, c); }},
    {"MifPlusWriteSector",
     [](Call& c, int16_t) -> uint16_t {
       const uint16_t sector = c.B(2) < 0xF0 ? c.B(2) % 48 : c.W(2);
       return MifPlusWriteSector(c.B(0), c.B(1), sector, c.In(SectorBytes(sector)));
     }},
    {"MifPlusChangeAesKey",
     [](Call& c, int16_t) -> uint16_t { return MifPlusChangeAesKey(c.B(0), c.W(1), c.In(16)); }},
    {"WriteAesKeyToEe",
     [](Call& c, int16_t) -> uint16_t { return WriteAesKeyToEe(c.B(0) % 20, c.B(1), c.In(16)); }},
};

// The export list as the build made it from reader/tests/zxd25_exports.txt.
constexpr const char* kListed[] = {
#define ZXD25_EXPORT(name) #name,
#include "zxd25_exports.inc"
#undef ZXD25_EXPORT
};

constexpr bool CallsAreTheList() {
  if (std::size(kCalls) != std::size(kListed)) return false;
  for (std::size_t i = 0; i < std::size(kCalls); ++i)
    if (std::string_view(kCalls[i].name) != kListed[i]) return false;
  return true;
}
static_assert(
    CallsAreTheList(),
    "export_reply_fuzz: kCalls must call every export of reader/tests/zxd25_exports.txt, in its order "
    "(then run tools/fuzz/make_seeds.py)");

uint16_t Invoke(uint8_t op, Call& c) {
  const int16_t num = static_cast<int16_t>(c.B(0) < 0xF0 ? c.B(0) % 3 : c.W(0));
  return kCalls[op % std::size(kCalls)].call(c, num);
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
