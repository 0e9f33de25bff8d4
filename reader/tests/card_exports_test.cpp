#include "export_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

class CardAExports : public ExportFixture {
 protected:
  void SetUp() override {
    ExportFixture::SetUp();
    ASSERT_EQ(RfFieldControl(2), 0);
  }
};

TEST_F(CardAExports, ActivateA3AsTheTyperCallsIt) {
  AddTypeA({0x11, 0x22, 0x33, 0x44}, 0x08, {0x44, 0x00});
  uint8_t len = 0, ext1 = 0, ext2 = 0;
  uint8_t uid[7] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  ASSERT_EQ(ActivateCardA3(&len, uid, &ext1, &ext2), 0);
  EXPECT_EQ(LastRequest().CmdRes, 0x20);
  EXPECT_EQ(LastData(), Bytes(8, 0x00));
  EXPECT_EQ(len, 4);
  EXPECT_EQ(Bytes(uid, uid + 7), (Bytes{0x11, 0x22, 0x33, 0x44, 0xEE, 0xEE, 0xEE})) << "bytes 4-6 untouched";
  EXPECT_EQ(ext1, 0x08);
  EXPECT_EQ(ext2, 0x44);
}

TEST_F(CardAExports, UidBufferIsSentOnlyForLengthsOneToSeven) {
  AddTypeA({1, 2, 3, 4, 5, 6, 7});
  uint8_t uid[7] = {1, 2, 3, 4, 5, 6, 7};
  struct Case {
    uint8_t uidlen;
    bool withUid;
    Bytes sent;
  };
  const Case cases[] = {
      {4, true, {4, 1, 2, 3, 4, 5, 6, 7}},  // all 7 bytes, whatever the length
      {7, true, {7, 1, 2, 3, 4, 5, 6, 7}}, {8, true, {8, 0, 0, 0, 0, 0, 0, 0}},
      {0, true, {0, 0, 0, 0, 0, 0, 0, 0}}, {4, false, {4, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    uint8_t len = c.uidlen;
    uint8_t buf[7];
    std::memcpy(buf, uid, 7);
    ActivateCardA3(&len, c.withUid ? buf : nullptr, nullptr, nullptr);
    EXPECT_EQ(LastData(), c.sent) << int(c.uidlen);
  }
  uint8_t len = 7, e = 0;
  uint8_t buf[7] = {7, 6, 5, 4, 3, 2, 1};
  ActivateCardA4(0x5A, &len, buf, &e, &e, &e, &e, &e, &e, &e);
  EXPECT_EQ(LastRequest().CmdRes, 0x21);
  EXPECT_EQ(LastData(), (Bytes{0x5A, 7, 7, 6, 5, 4, 3, 2, 1})) << "option, length, then the 7 buffer bytes";
}

TEST_F(CardAExports, OnlyFourAndSevenByteUidsAreAccepted) {
  for (uint8_t reported : {0, 1, 5, 8, 10, 255}) {
    Bytes reply(10, 0);
    reply[0] = reported;
    Answer(0x20, 0, reply);
    uint8_t len = 3, ext1 = 0xEE, ext2 = 0xEE;
    uint8_t uid[7] = {0xEE};
    EXPECT_EQ(ActivateCardA3(&len, uid, &ext1, &ext2), 168) << int(reported);
    EXPECT_EQ(len, 3);
    EXPECT_EQ(uid[0], 0xEE);
    EXPECT_EQ(ext1, 0xEE);
  }
}

TEST_F(CardAExports, TenByteUidCardIsRefused) {
  AddTypeA({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  uint8_t len = 0;
  uint8_t uid[7];
  EXPECT_EQ(ActivateCardA3(&len, uid, nullptr, nullptr), 168);
  EXPECT_EQ(len, 0);
}

TEST_F(CardAExports, ExVariantsAndLevelFour) {
  sim::Card& c = AddTypeA({0x04, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6}, 0x20, {0x44, 0x03});
  c.ats = {0x05, 0x78, 0x80, 0x70, 0x02};
  uint8_t len = 0, pair[2] = {}, e[7] = {};
  uint8_t uid[7] = {};
  ASSERT_EQ(ActivateCardA3Ex(&len, uid, pair, &e[0], &e[1]), 0);
  EXPECT_EQ(len, 7);
  EXPECT_EQ(Bytes(uid, uid + 7), c.uid);
  EXPECT_EQ(Bytes(pair, pair + 2), (Bytes{0x44, 0x03}));
  EXPECT_EQ(e[0], 0x20);

  ASSERT_EQ(ActivateCardA4(0, &len, uid, &e[0], &e[1], &e[2], &e[3], &e[4], &e[5], &e[6]), 0);
  EXPECT_EQ(Bytes(e, e + 7), (Bytes{0x20, 0x05, 0x78, 0x80, 0x70, 0x02, 0x00}));
  std::memset(e, 0, sizeof e);
  ASSERT_EQ(ActivateCardA4Ex(0, &len, uid, pair, &e[0], &e[1], &e[2], &e[3], &e[4], &e[5], &e[6]), 0);
  EXPECT_EQ(Bytes(pair, pair + 2), (Bytes{0x44, 0x03}));
  EXPECT_EQ(Bytes(e, e + 7), (Bytes{0x20, 0x05, 0x78, 0x80, 0x70, 0x02, 0x00}));

  const std::size_t before = Sent();
  len = 0;
  EXPECT_EQ(ActivateCardA3Ex(&len, nullptr, pair, &e[0], &e[1]), 168);
  EXPECT_EQ(Sent(), before + 1) << "the exchange took place";
  EXPECT_EQ(len, 0);
  EXPECT_EQ(ActivateCardA4Ex(0, &len, nullptr, pair, &e[0], &e[1], &e[2], &e[3], &e[4], &e[5], &e[6]), 168);
}

TEST_F(CardAExports, NoCardStatusAndShortRepliesWriteNothing) {
  uint8_t len = 0, ext1 = 0xEE;
  uint8_t uid[7] = {9, 9, 9, 9, 9, 9, 9};
  EXPECT_EQ(ActivateCardA3(&len, uid, &ext1, nullptr), sim::kStatusNoCard);
  AddTypeA({1, 2, 3, 4});
  ASSERT_EQ(RfFieldControl(0), 0);
  EXPECT_EQ(ActivateCardA3(&len, uid, &ext1, nullptr), sim::kStatusNoCard) << "field off";
  ASSERT_EQ(RfFieldControl(2), 0);
  // A well-formed reply of status alone leaves the request in the record: it
  // must not be mistaken for a UID.
  len = 4;
  const uint8_t known[7] = {1, 2, 3, 4, 9, 9, 9};
  std::memcpy(uid, known, 7);
  reader->Inject(sim::Fault::StatusOnly);
  EXPECT_EQ(ActivateCardA3(&len, uid, &ext1, nullptr), 168);
  EXPECT_EQ(len, 4);
  EXPECT_EQ(ext1, 0xEE);
  EXPECT_EQ(uid[4], 9);
  EXPECT_EQ(ActivateCardA3(nullptr, uid, &ext1, nullptr), 168);
}

TEST_F(CardAExports, HaltedCardSleepsUntilPresentedAgain) {
  sim::Card& c = AddTypeA({1, 2, 3, 4});
  c.presence = {{0, 1'000'000}, {2'000'000, 3'000'000}};
  uint8_t len = 0;
  uint8_t uid[7];
  ASSERT_EQ(ActivateCardA3(&len, uid, nullptr, nullptr), 0);
  ASSERT_EQ(HaltA(), 0);
  EXPECT_EQ(ActivateCardA3(&len, uid, nullptr, nullptr), sim::kStatusNoCard);
  EXPECT_EQ(HaltA(), sim::kStatusNoCard) << "nothing active";
  clock.AdvanceUs(2'000'000);
  EXPECT_EQ(ActivateCardA3(&len, uid, nullptr, nullptr), 0);
  clock.AdvanceUs(1'000'000);
  EXPECT_EQ(ActivateCardA3(&len, uid, nullptr, nullptr), sim::kStatusNoCard);
}

TEST_F(CardAExports, ExchangeArgumentChecksSendNothing) {
  const Bytes data(300, 0x01);
  uint8_t recv[600];
  uint16_t rlen = 0xBEEF;
  struct Case {
    const uint8_t* send;
    uint16_t slen;
    uint8_t* recv;
    uint16_t* rlen;
  };
  const Case cases[] = {
      {data.data(), 257, recv, &rlen},  {data.data(), 0, recv, &rlen},   {nullptr, 4, recv, &rlen},
      {data.data(), 4, nullptr, &rlen}, {data.data(), 4, recv, nullptr},
  };
  for (const Case& c : cases) {
    const std::size_t before = Sent();
    EXPECT_EQ(Exchange3A(c.send, c.slen, c.recv, c.rlen), 168);
    EXPECT_EQ(ExchangeApdu(c.send, c.slen, c.recv, c.rlen), 168);
    EXPECT_EQ(Sent(), before);
  }
  EXPECT_EQ(rlen, 0xBEEF);
  Answer(0x25, 0, {0, 0});
  EXPECT_EQ(Exchange3A(data.data(), 256, recv, &rlen), 0);
  EXPECT_EQ(LastRequest().DLen, 258);
  EXPECT_EQ(LastData()[0], 0x00);
  EXPECT_EQ(LastData()[1], 0x01);
  EXPECT_EQ(rlen, 0) << "length word 0: nothing copied";
}

TEST_F(CardAExports, ExchangeRepliesAreCopiedExactlyAndCheckedAgainstWhatCame) {
  Answer(0x25, 0, {5, 0, 0xA, 0xB, 0xC, 0xD, 0xE});
  const Bytes send(12, 0x30);
  uint8_t recv[16];
  std::memset(recv, 0xEE, sizeof recv);
  uint16_t rlen = 0;
  ASSERT_EQ(Exchange3A(send.data(), 12, recv, &rlen), 0);
  EXPECT_EQ(rlen, 5);
  EXPECT_EQ(Bytes(recv, recv + 6), (Bytes{0xA, 0xB, 0xC, 0xD, 0xE, 0xEE}));

  // A length word past the bytes the reply carried.
  Answer(0x25, 0, {9, 0, 1, 2});
  std::memset(recv, 0xEE, sizeof recv);
  rlen = 0x7777;
  EXPECT_EQ(Exchange3A(send.data(), 12, recv, &rlen), 168);
  EXPECT_EQ(rlen, 0x7777);
  EXPECT_EQ(recv[0], 0xEE);
  Answer(0x25, 0x0B, {1, 0, 1});
  EXPECT_EQ(Exchange3A(send.data(), 12, recv, &rlen), 0x0B);
  EXPECT_EQ(rlen, 0x7777);
}

TEST_F(CardAExports, ApduExchangeWithASimpleCard) {
  sim::Card& c = AddTypeA({1, 2, 3, 4});
  c.ats = {0x05, 0x78};
  c.apdus[{0x00, 0xB0, 0x00, 0x00, 0x02}] = {0xCA, 0xFE, 0x90, 0x00};
  const Bytes select = {0x00, 0xA4, 0x04, 0x00, 0x02, 0x3F, 0x00};
  uint8_t recv[32];
  uint16_t rlen = 0;
  uint8_t len = 0, e = 0;
  uint8_t uid[7];
  ASSERT_EQ(ActivateCardA3(&len, uid, nullptr, nullptr), 0);
  EXPECT_EQ(ExchangeApdu(select.data(), 7, recv, &rlen), sim::kStatusNoAnswer) << "level 3 only";
  ASSERT_EQ(ActivateCardA4(0, &len, uid, &e, &e, &e, &e, &e, &e, &e), 0);
  ASSERT_EQ(ExchangeApdu(select.data(), 7, recv, &rlen), 0);
  EXPECT_EQ(Bytes(recv, recv + rlen), (Bytes{0x90, 0x00}));
  const Bytes read = {0x00, 0xB0, 0x00, 0x00, 0x02};
  ASSERT_EQ(ExchangeApdu(read.data(), 5, recv, &rlen), 0);
  EXPECT_EQ(Bytes(recv, recv + rlen), (Bytes{0xCA, 0xFE, 0x90, 0x00}));
}

class IdExports : public ExportFixture {};

struct IdReader {
  const char* name;
  uint16_t (*fn)(uint16_t*, uint8_t*);
  uint8_t command;
  uint16_t bound;
};

const IdReader kIdReaders[] = {
    {"ReadBankAsn", ReadBankAsn, 0x50, 8},         {"ReadBankAsnCoded", ReadBankAsnCoded, 0x51, 8},
    {"ReadArduneSmart", ReadArduneSmart, 0x52, 8}, {"ReadCardB", ReadCardB, 0x53, 8},
    {"ReadCardBCoded", ReadCardBCoded, 0x54, 8},   {"ReadCardICode", ReadCardICode, 0x55, 8},
    {"ReadBankCardPan", ReadBankCardPan, 0x56, 8}, {"ReadCardPanHash", ReadCardPanHash, 0x57, 8},
    {"ReadCardEM", ReadCardEM, 0x60, 8},           {"ReadCardHid", ReadCardHid, 0x61, 8},
    {"ReadCardCP", ReadCardCP, 0x62, 8},           {"ReadCardPanFull", ReadCardPanFull, 0x65, 18},
};

TEST_F(IdExports, EveryMemberChecksItsBound) {
  for (const IdReader& r : kIdReaders) {
    SCOPED_TRACE(r.name);
    uint8_t data[32];
    uint16_t len = 0xBEEF;
    const auto call = [&] {
      std::memset(data, 0xEE, sizeof data);
      len = 0xBEEF;
      return r.fn(&len, data);
    };
    Answer(r.command, 0, Bytes(r.bound, 0x5A));
    ASSERT_EQ(call(), 0);
    EXPECT_EQ(LastRequest().CmdRes, r.command);
    EXPECT_EQ(LastRequest().DLen, 0);
    EXPECT_EQ(len, r.bound);
    EXPECT_EQ(data[r.bound - 1], 0x5A);
    EXPECT_EQ(data[r.bound], 0xEE);

    struct Bad {
      const char* what;
      uint8_t status;
      Bytes reply;
      uint16_t result;
    };
    const Bad bads[] = {
        {"one byte too long", 0, Bytes(r.bound + 1u, 0x5A), 168},
        {"empty", 0, {}, 168},
        {"status 1", 1, {1, 2, 3}, 1},
    };
    for (const Bad& b : bads) {
      Answer(r.command, b.status, b.reply);
      EXPECT_EQ(call(), b.result) << b.what;
      EXPECT_EQ(len, 0) << b.what;
      EXPECT_EQ(data[0], 0xEE) << b.what;
    }
    reader->Inject(sim::Fault::NoReply);
    EXPECT_EQ(call(), 160);
    EXPECT_EQ(len, 0) << "written on every path";

    const std::size_t before = Sent();
    len = 0xBEEF;
    EXPECT_EQ(r.fn(&len, nullptr), 168);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(Sent(), before) << "null data sends nothing";
  }
}

TEST_F(IdExports, EmWithFiveAndNineBytes) {
  Answer(0x60, 0, {1, 2, 3, 4, 5});
  uint8_t data[18];
  std::memset(data, 0xEE, sizeof data);
  uint16_t len = 0;
  EXPECT_EQ(ReadCardEM(&len, data), 0);
  EXPECT_EQ(len, 5);
  EXPECT_EQ(data[5], 0xEE);
  Answer(0x60, 0, Bytes(9, 7));
  EXPECT_EQ(ReadCardEM(&len, data), 168);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(data[0], 1);
}

TEST_F(IdExports, ClaimedLengthBeyondTheCarriedBytesIsRefused) {
  sim::Reply lying{0, {1, 2}, 6};
  Model().On(0x61, [lying](const TPortData&, uint64_t) { return lying; });
  uint8_t data[8] = {};
  uint16_t len = 0;
  EXPECT_EQ(ReadCardHid(&len, data), 168);
  EXPECT_EQ(len, 0);
}

TEST_F(IdExports, SimulatedCardsAnswerInTheirFieldMode) {
  sim::Card em;
  em.kind = sim::CardKind::EM;
  em.ids[0x60] = {0x01, 0x23, 0x45, 0x67, 0x89};
  Field().Add(em);
  sim::Card icode;
  icode.kind = sim::CardKind::ICode;
  icode.ids[0x55] = {0xE0, 0x04, 1, 2, 3, 4, 5, 6};
  Field().Add(icode);
  uint8_t data[8];
  uint16_t len = 0;
  ASSERT_EQ(RfFieldControl(0), 0);
  EXPECT_EQ(ReadCardEM(&len, data), 0);
  EXPECT_EQ(len, 5);
  EXPECT_EQ(ReadCardICode(&len, data), sim::kStatusNoCard) << "HF card with the field off";
  ASSERT_EQ(RfFieldControl(2), 0);
  EXPECT_EQ(ReadCardICode(&len, data), 0);
  EXPECT_EQ(data[0], 0xE0);
  EXPECT_EQ(ReadCardHid(&len, data), sim::kStatusNoCard);
}

}  // namespace

namespace {

// A reply that carried the UID but stopped before the bytes after it: those
// bytes come back as zeros; a reply that stopped inside the UID is refused.
TEST_F(CardAExports, ShortActivationRepliesKeepTheUidAndZeroTheRest) {
  struct Case {
    const char* what;
    uint8_t command;
    Bytes reply;
    int32_t expect;
    Bytes uid;  // as handed back, when accepted
  };
  const Bytes uid4{0x11, 0x22, 0x33, 0x44};
  const Bytes uid7{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
  const Case cases[] = {
      {"A3, 4-byte UID, 5 bytes", 0x20, {4, 0x11, 0x22, 0x33, 0x44}, 0, uid4},
      {"A3, 7-byte UID, 8 bytes", 0x20, {7, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}, 0, uid7},
      {"A3, UID cut short", 0x20, {4, 0x11, 0x22, 0x33}, 168, {}},
      {"A3, length byte only", 0x20, {7}, 168, {}},
      {"A4, 4-byte UID, 6 bytes", 0x21, {0xAA, 4, 0x11, 0x22, 0x33, 0x44}, 0, uid4},
      {"A4, 7-byte UID, 9 bytes", 0x21, {0xAA, 7, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}, 0, uid7},
      {"A4, byte 0 only", 0x21, {0xAA}, 168, {}},
      {"A3Ex, 4-byte UID, 5 bytes", 0x22, {4, 0x11, 0x22, 0x33, 0x44}, 0, uid4},
      {"A3Ex, 7-byte UID, 8 bytes", 0x22, {7, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}, 0, uid7},
      {"A4Ex, 4-byte UID, 6 bytes", 0x23, {0xAA, 4, 0x11, 0x22, 0x33, 0x44}, 0, uid4},
      {"A4Ex, 7-byte UID, 9 bytes", 0x23, {0xAA, 7, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}, 0, uid7},
      {"A4Ex, UID cut short", 0x23, {0xAA, 7, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}, 168, {}},
  };
  for (const Case& c : cases) {
    Answer(c.command, 0, c.reply);
    // The caller's own UID bytes go out in the request: they must never come back.
    uint8_t uid[7] = {0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7};
    uint8_t len = 7;
    uint8_t pair[2] = {0xEE, 0xEE};
    uint8_t e[7];
    std::memset(e, 0xEE, sizeof e);
    int32_t r = 0;
    switch (c.command) {
      case 0x20:
        r = ActivateCardA3(&len, uid, &e[0], &e[1]);
        break;
      case 0x21:
        r = ActivateCardA4(0, &len, uid, &e[0], &e[1], &e[2], &e[3], &e[4], &e[5], &e[6]);
        break;
      case 0x22:
        r = ActivateCardA3Ex(&len, uid, pair, &e[0], &e[1]);
        break;
      default:
        r = ActivateCardA4Ex(0, &len, uid, pair, &e[0], &e[1], &e[2], &e[3], &e[4], &e[5], &e[6]);
        break;
    }
    EXPECT_EQ(r, c.expect) << c.what;
    const bool level4 = c.command == 0x21 || c.command == 0x23;
    const bool ex = c.command >= 0x22;
    const int exts = level4 ? 7 : 2;
    if (c.expect != 0) {
      EXPECT_EQ(len, 7) << c.what << ": nothing written";
      EXPECT_EQ(uid[0], 0xC1) << c.what;
      EXPECT_EQ(e[0], 0xEE) << c.what;
      continue;
    }
    EXPECT_EQ(len, c.uid.size()) << c.what;
    EXPECT_EQ(Bytes(uid, uid + c.uid.size()), c.uid) << c.what;
    EXPECT_EQ(Bytes(e, e + exts), Bytes(static_cast<std::size_t>(exts), 0)) << c.what;
    if (ex) {
      EXPECT_EQ(Bytes(pair, pair + 2), Bytes(2, 0)) << c.what;
    }
  }
  // Status alone: the record still holds the request, whose length byte is a
  // plausible 7. Refused, as before.
  reader->Inject(sim::Fault::StatusOnly);
  uint8_t len = 7, e1 = 0xEE, e2 = 0xEE;
  uint8_t uid[7] = {0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7};
  EXPECT_EQ(ActivateCardA3(&len, uid, &e1, &e2), 168);
  EXPECT_EQ(uid[0], 0xC1);
}

}  // namespace
