#include "CardCode.h"

#include <gtest/gtest.h>

#include "settings_print.h"

namespace {

struct RenderCase {
  uint64_t code;
  int count;
  int n;
  bool rot;
  bool cut;
  const wchar_t* decimal;
  const wchar_t* hex;
};

void PrintTo(const RenderCase& c, std::ostream* os) {
  *os << "code 0x" << std::hex << c.code << std::dec << ", " << c.count << " bytes read, " << c.n << " shown"
      << (c.rot ? ", reversed" : "") << (c.cut ? ", cut from the left" : "") << ": decimal "
      << testing::PrintToString(c.decimal) << ", hex " << testing::PrintToString(c.hex);
}

class CardCodeRender : public testing::TestWithParam<RenderCase> {};

TEST_P(CardCodeRender, DecimalAndHexadecimal) {
  const RenderCase& c = GetParam();
  ShapeOptions options{c.n, c.rot, c.cut};
  EXPECT_EQ(CardCodeText(c.code, c.count, options, 0), c.decimal);
  EXPECT_EQ(CardCodeText(c.code, c.count, options, 1), c.hex);
}

// Bytes 04 A1 B2 C3 as delivered; 04 11 22 33 44 55 66 for the 7-byte UID.
constexpr uint64_t kUid4 = 0x00000000C3B2A104;
constexpr uint64_t kUid7 = 0x0066554433221104;

INSTANTIATE_TEST_SUITE_P(Table, CardCodeRender,
                         testing::Values(RenderCase{kUid4, 4, 4, false, false, L"77705923", L"04A1B2C3"},
                                         RenderCase{kUid4, 4, 3, false, false, L"303538", L"04A1B2"},
                                         RenderCase{kUid4, 4, 3, false, true, L"10597059", L"A1B2C3"},
                                         RenderCase{kUid4, 4, 4, true, false, L"3283263748", L"C3B2A104"},
                                         RenderCase{kUid4, 4, 6, false, false, L"77705923", L"000004A1B2C3"},
                                         RenderCase{kUid4, 4, 6, false, true, L"77705923", L"000004A1B2C3"},
                                         RenderCase{kUid4, 4, 6, true, false, L"215171972988928",
                                                    L"C3B2A1040000"},
                                         RenderCase{kUid7, 7, 4, false, false, L"68231731", L"04112233"},
                                         RenderCase{kUid7, 7, 4, false, true, L"860116326", L"33445566"},
                                         RenderCase{kUid7, 7, 4, true, false, L"1716864051", L"66554433"},
                                         RenderCase{kUid7, 7, 4, true, true, L"857870596", L"33221104"},
                                         // Reversal covers all count bytes before the cut keeps N of them.
                                         RenderCase{kUid7, 7, 2, true, false, L"26197", L"6655"},
                                         // Eight bytes with the top bit set: unsigned, 20 digits.
                                         RenderCase{0x78563412000104E0, 8, 8, false, false,
                                                    L"16142028064219747960", L"E004010012345678"},
                                         RenderCase{0xFFFFFFFFFFFFFFFF, 8, 8, false, false,
                                                    L"18446744073709551615", L"FFFFFFFFFFFFFFFF"},
                                         // All-zero codes.
                                         RenderCase{0, 4, 4, false, false, L"0", L"00000000"},
                                         RenderCase{0, 8, 8, true, true, L"0", L"0000000000000000"},
                                         RenderCase{0, 1, 1, false, false, L"0", L"00"}));

TEST(CardCodeRender, BinaryIsEightDigitsPerByteMostSignificantFirst) {
  ShapeOptions options{4, false, false};
  EXPECT_EQ(CardCodeText(kUid4, 4, options, 2), L"00000100101000011011001011000011");
  options.cardBytes = 1;
  EXPECT_EQ(CardCodeText(0, 4, options, 2), L"00000000");
}

TEST(CardCodeRender, UnknownNumberSystemRendersNothing) {
  EXPECT_EQ(CardCodeText(kUid4, 4, ShapeOptions{4, false, false}, 3), L"");
}

TEST(CardCodeRender, LengthsOutsideTheBufferStayInsideIt) {
  // Bytes beyond the identifier length never show, and odd lengths cannot overrun.
  EXPECT_EQ(CardCodeText(0xFFFFFFFFC3B2A104, 4, ShapeOptions{4, false, false}, 1), L"04A1B2C3");
  EXPECT_EQ(CardCodeText(kUid4, 99, ShapeOptions{8, false, false}, 1), L"04A1B2C300000000");
  EXPECT_EQ(CardCodeText(kUid4, -1, ShapeOptions{2, false, false}, 1), L"0000");
}

TEST(CardCodeRender, TakesItsOptionsFromTheSettings) {
  TyperSettings s;
  s.CARD_BYTES = 3;
  s.CUT_FROM_LEFT = true;
  s.NUMERING_SYS = 0;
  EXPECT_EQ(CardCodeText(kUid4, 4, s), L"10597059");
}

}  // namespace
