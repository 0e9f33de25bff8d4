/*
 * Checks two ways of reading an 8-byte serial string. DecodeSerial turns it into one number, which
 * SerialToStr prints with four final digits, so larger digit values carry into the middle group.
 * SerialText prints the fields straight from the bytes, with six digits and a base from
 * SerialBase, and carries nothing. The same string can therefore print differently on the two
 * paths.
 */
#include <gtest/gtest.h>

#include <string>

#include "SerNumUSB.h"

namespace {

// Appends byte by byte, so a zero byte stays in the string instead of ending it.
std::string S(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

struct SerialCase {
  std::string str;
  uint32_t n;
  const char* printed;
};

TEST(SerNumUSB, DecodesAndPrintsTheWorkedExamples) {
  // In the second row the nibbles of 12 34 56 are digits plus one, giving 012345, and 0x8C counts
  // as 12 without its top bit. 841 * 1000000 + 12 * 10000 + 12345 = 841132345, so the middle group
  // prints as 13.
  const SerialCase cases[] = {
      {S({0xE3, 0xB5, 0x05, 0x0C, 0x41, 0x11, 0x13, 0x46}), 815120235u, "815-12-0235"},
      {S({0xE3, 0xB6, 0x01, 0x8C, 0x41, 0x12, 0x34, 0x56}), 841132345u, "841-13-2345"},
      {S({0xE3, 0xB6, 0x01, 0x0C, 0x41, 0x12, 0x34, 0x56}), 841132345u, "841-13-2345"},
      {S({0xE3, 0xB5, 0x01, 0x81, 0x41, 0x11, 0x11, 0x11}), 811010000u, "811-01-0000"},
      {S({0xE3, 0xB5, 0xFF, 0x7F, 0x41, 0xAA, 0xAA, 0xAA}), 1067269999u, "1067-26-9999"},
      {S({0xE3, 0xB7, 0x05, 0x0C, 0x41, 0x11, 0x13, 0x46}), 5120235u, "005-12-0235"},
      // Only the first 8 bytes count.
      {S({0xE3, 0xB5, 0x05, 0x0C, 0x41, 0x11, 0x13, 0x46, 0x99}), 815120235u, "815-12-0235"},
  };
  for (const SerialCase& c : cases) {
    EXPECT_EQ(DecodeSerial(c.str), c.n) << c.printed;
    EXPECT_EQ(SerialToStr(DecodeSerial(c.str)), c.printed);
  }
}

TEST(SerNumUSB, ZeroNibblesCountAsMinusOneAndWrap) {
  // Digits -1: D = -1 * 100000 ... summed as stored, then taken modulo 2^32.
  const std::string s = S({0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
  // Six digits of -1 make -111111, which wraps to 4294856185.
  const int64_t d = ((-11) * 100 + -11) * 100 + -11;
  EXPECT_EQ(DecodeSerial(s), static_cast<uint32_t>(d));
}

TEST(SerNumUSB, ShortStringsDecodeToZeroWithoutReadingPastThem) {
  for (std::size_t len = 0; len < 8; ++len) {
    // A heap copy of exactly len bytes lets the sanitizer catch over-reads.
    const std::string s(len, '\xAA');
    // Each 0xAA would decode to the digits 99, so a partial decode would not come out as 0.
    EXPECT_EQ(DecodeSerial(std::string_view(s.data(), len)), 0u) << len;
  }
}

TEST(SerNumUSB, ZeroPadPadsButNeverCuts) {
  EXPECT_EQ(ZeroPad("7", 3), "007");
  EXPECT_EQ(ZeroPad("1067", 3), "1067");
  EXPECT_EQ(ZeroPad("", 2), "00");
  EXPECT_EQ(ZeroPad("12", 0), "12");
}

TEST(SerNumUSB, CorrectorTextUsesTheProductBaseAndSixDigits) {
  const uint32_t base = SerialBase(0xE3B3);
  EXPECT_EQ(base, 840u);
  EXPECT_EQ(SerialText(S({0xE3, 0xB5, 0x05, 0x0C, 0x41, 0x11, 0x13, 0x46}), base), "845-12-000235");
  EXPECT_EQ(SerialText(S({0xE3, 0xB6, 0x01, 0x8C, 0x41, 0x12, 0x34, 0x56}), base), "841-12-012345");
  EXPECT_EQ(SerialText(S({0xE3, 0xB5, 0x01, 0x81, 0x41, 0x11, 0x11, 0x11}), base), "841-01-000000");
  // No carry: AA prints as 99, nibble 0 as the character before '0'.
  EXPECT_EQ(SerialText(S({0, 0, 0, 0, 0, 0xAA, 0x00, 0x1F}), 0), "000-00-99//0>");
}

// Unlike DecodeSerial, which ignores a ninth byte, SerialText answers a longer string with the
// fixed text too, and the base is not added to it.
TEST(SerNumUSB, CorrectorTextNeedsExactlyEightBytes) {
  for (std::size_t len : {0u, 1u, 7u, 9u, 16u})
    EXPECT_EQ(SerialText(std::string(len, '\x11'), 840), "000-00-0000") << len;
}

TEST(SerNumUSB, CorrectorBaseTable) {
  const std::pair<uint16_t, uint32_t> table[] = {{0xAA10, 20},  {0xE37C, 872}, {0xE37D, 60}, {0xE37E, 830},
                                                 {0xE37F, 850}, {0xE3B0, 872}, {0xE3B1, 46}, {0xE3B2, 60},
                                                 {0xE3B3, 840}, {0xE3B5, 0},   {0x6001, 0}};
  for (auto [pid, base] : table) EXPECT_EQ(SerialBase(pid), base) << std::hex << pid;
}

}  // namespace
