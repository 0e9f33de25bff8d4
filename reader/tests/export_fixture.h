#pragma once
// A library installed over the simulated bus with one open reader, on a
// virtual clock: the exports run exactly as in the DLL, instantly.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ReaderLibrary.h"
#include "SimBus.h"
#include "zxd25.h"

class ExportFixture : public testing::Test {
 protected:
  sim::VirtualClock clock;
  sim::SimBus bus{clock};
  ReaderLibrary lib{bus, clock};
  sim::SimReader* reader = nullptr;

  void SetUp() override {
    bus.Add({0x0403, 0xE3B5, "ZX", "", "ZX-D25 Reader", "\xE3\xB5\x05\x0C\x41\x11\x13\x46", false, false,
             false, true});
    InstallReaderLibrary(&lib);
    ASSERT_EQ(Enumerate(), 1);
    ASSERT_EQ(OpenByNum(0), 0);
    reader = bus.Device(0).Reader();
  }
  void TearDown() override { InstallReaderLibrary(nullptr); }

  sim::ReaderModel& Model() { return reader->Model(); }
  sim::CardField& Field() { return reader->Field(); }
  std::size_t Sent() const { return reader->Received().size(); }
  // The last request as the reader received it: command and data bytes.
  const TPortData& LastRequest() const { return reader->Received().back().record; }
  std::vector<uint8_t> LastData() const {
    const TPortData& r = LastRequest();
    return std::vector<uint8_t>(r.Data, r.Data + r.DLen);
  }
  // Makes the reader answer a command with this status and data.
  void Answer(uint8_t command, uint8_t status, std::vector<uint8_t> data) {
    Model().On(command, [status, data](const TPortData&, uint64_t) { return sim::Reply{status, data}; });
  }
  sim::Card& AddTypeA(std::vector<uint8_t> uid, uint8_t sak = 0x08,
                      std::array<uint8_t, 2> atqa = {0x44, 0x00}) {
    sim::Card c;
    c.uid = std::move(uid);
    c.sak = sak;
    c.atqa = atqa;
    return Field().Add(c);
  }
};
