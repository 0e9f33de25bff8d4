// Under Wine: our import library reaches the driver double by its plain names,
// and the double serves the scenario named in ZXSIM_SCENARIO.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "D2xxApi.h"
#include "EepromRecord.h"

namespace {

TEST(DriverDouble, ListsTheScenarioAndExchangesAFrame) {
  D2xxApi& d = SystemD2xx();
  uint32_t n = 0;
  ASSERT_EQ(d.ListDevices(&n), FT_OK);
  ASSERT_EQ(n, 3u);

  FT_HANDLE h = nullptr;
  ASSERT_EQ(d.Open(1, &h), FT_OK);
  EepromRecord ee;
  ee.SetHeader();
  ASSERT_EQ(d.EeRead(h, &ee.data), FT_OK);
  EXPECT_EQ(ee.data.ProductId, 0x6001);
  EXPECT_EQ(ee.Description(), "USB Serial Cable");
  d.Close(h);

  ASSERT_EQ(d.OpenEx("\xE3\xB5\x05\x0C\x41\x11\x13\x46", FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
  d.Purge(h, FT_PURGE_RX | FT_PURGE_TX);
  const uint8_t reset[] = {0xFB, 0x01, 0x0F, 0x00, 0x00, 0x13, 0xFD};
  uint32_t written = 0;
  ASSERT_EQ(d.Write(h, reset, sizeof reset, &written), FT_OK);
  EXPECT_EQ(written, 7u);
  uint32_t waiting = 0;
  // The reply comes from the double's own thread: a loaded machine may take a while.
  for (const ULONGLONG deadline = GetTickCount64() + 10000; waiting < 7 && GetTickCount64() < deadline;) {
    Sleep(2);
    d.GetQueueStatus(h, &waiting);
  }
  ASSERT_EQ(waiting, 7u);
  uint8_t reply[7];
  uint32_t got = 0;
  ASSERT_EQ(d.Read(h, reply, 7, &got), FT_OK);
  const uint8_t expect[] = {0xFC, 0x01, 0x00, 0x00, 0x00, 0x4C, 0xFE};
  EXPECT_EQ(0, memcmp(reply, expect, 7));
  d.Close(h);
}

// Through the real entry points: the double's own checks on our callers'
// record header, stricter than the driver (no later versions, a spent header).
TEST(DriverDouble, TheDoubleChecksTheRecordHeaderOurCallersSet) {
  D2xxApi& d = SystemD2xx();
  FT_HANDLE h = nullptr;
  ASSERT_EQ(d.Open(1, &h), FT_OK);
  EepromRecord ee;
  ee.SetHeader();
  ee.data.Version = 3;  // the driver takes it; the double serves our layouts only
  EXPECT_EQ(d.EeRead(h, &ee.data), FT_INVALID_PARAMETER);
  EXPECT_EQ(ee.data.ProductId, 0);

  ee.SetHeader();
  ASSERT_EQ(d.EeRead(h, &ee.data), FT_OK);
  EXPECT_EQ(d.EeProgram(h, &ee.data), FT_INVALID_PARAMETER) << "the header was not set again";
  ee.SetHeader();
  ee.data.Signature1 = FT_PROGRAM_DATA_SIGNATURE2;
  ee.data.Signature2 = FT_PROGRAM_DATA_SIGNATURE1;
  EXPECT_EQ(d.EeProgram(h, &ee.data), FT_INVALID_PARAMETER);
  d.Close(h);
}

}  // namespace

namespace {

// Two processes of one machine (the same scenario and log): a device open in
// one is refused to the other until it is closed, as with the real driver.
// The test runs itself a second time as the other process.
TEST(DriverDouble, DeviceIsOpenInOneProcessAtATime) {
  D2xxApi& d = SystemD2xx();
  wchar_t holder[32] = {};
  if (GetEnvironmentVariableW(L"ZXSIM_TEST_HOLDER", holder, 32)) {
    HANDLE held = OpenEventW(EVENT_MODIFY_STATE, FALSE, (std::wstring(L"zxsim-held-") + holder).c_str());
    HANDLE done = OpenEventW(SYNCHRONIZE, FALSE, (std::wstring(L"zxsim-done-") + holder).c_str());
    ASSERT_TRUE(held && done);
    FT_HANDLE h = nullptr;
    ASSERT_EQ(d.Open(1, &h), FT_OK);
    SetEvent(held);
    WaitForSingleObject(done, 30000);
    d.Close(h);
    return;
  }
  const std::wstring id = std::to_wstring(GetCurrentProcessId());
  HANDLE held = CreateEventW(nullptr, TRUE, FALSE, (L"zxsim-held-" + id).c_str());
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, (L"zxsim-done-" + id).c_str());
  wchar_t exe[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring cmd =
      L"\"" + std::wstring(exe) + L"\" --gtest_filter=DriverDouble.DeviceIsOpenInOneProcessAtATime";
  SetEnvironmentVariableW(L"ZXSIM_TEST_HOLDER", id.c_str());
  STARTUPINFOW si{sizeof si};
  PROCESS_INFORMATION pi{};
  const BOOL started =
      CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
  SetEnvironmentVariableW(L"ZXSIM_TEST_HOLDER", nullptr);
  ASSERT_TRUE(started);
  ASSERT_EQ(WaitForSingleObject(held, 30000), WAIT_OBJECT_0) << "the other process never opened the device";
  FT_HANDLE h = nullptr;
  EXPECT_EQ(d.Open(1, &h), FT_DEVICE_NOT_OPENED);
  ASSERT_EQ(d.Open(0, &h), FT_OK);  // the other devices are free
  d.Close(h);
  SetEvent(done);
  WaitForSingleObject(pi.hProcess, 30000);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(d.Open(1, &h), FT_OK);
  d.Close(h);
  for (HANDLE x : {pi.hProcess, pi.hThread, held, done}) CloseHandle(x);
}

}  // namespace
