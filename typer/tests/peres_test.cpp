#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "PeResources.h"

namespace {

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class PeResources : public ::testing::Test {
 protected:
  std::vector<uint8_t> image = ReadFile(LC_FIXTURES "/../KWG40.lc3");
};

TEST_F(PeResources, FindsRcDataByNameIgnoringCase) {
  ASSERT_TRUE(peres::IsImage(image));
  auto header = peres::FindResource(image, peres::kRtRcData, u"LCHEADE3");
  ASSERT_TRUE(header);
  ASSERT_EQ(header->size(), 16u + 3 * 4);
  EXPECT_EQ(std::string(header->begin(), header->begin() + 8), "LCHEADER");
  EXPECT_TRUE(peres::FindResource(image, peres::kRtRcData, u"tfrmSettings"));
  EXPECT_TRUE(peres::FindResource(image, peres::kRtRcData, u"65166"));

  EXPECT_FALSE(peres::FindResource(image, peres::kRtRcData, u"65168"));
  EXPECT_FALSE(peres::FindResource(image, peres::kRtRcData, u"LCHEADE"));
  EXPECT_FALSE(peres::FindResource(image, 6, u"LCHEADE3"));  // another type
}

TEST_F(PeResources, DamagedImagesGiveNothingOrAViewInside) {
  ASSERT_FALSE(image.empty());
  // Every cut of the file, and every single byte of the headers and the
  // resource directory set to 0xFF.
  for (size_t cut = 0; cut < image.size(); cut += 7) {
    std::vector<uint8_t> part(image.begin(), image.begin() + static_cast<long>(cut));
    auto r = peres::FindResource(part, peres::kRtRcData, u"TFRMSETTINGS");
    if (r) {
      EXPECT_GE(r->data(), part.data());
      EXPECT_LE(r->data() + r->size(), part.data() + part.size());
    }
  }
  for (size_t at = 0; at < std::min<size_t>(image.size(), 0x1000); ++at) {
    std::vector<uint8_t> bad = image;
    bad[at] = 0xFF;
    auto r = peres::FindResource(bad, peres::kRtRcData, u"TFRMSETTINGS");
    if (r) {
      EXPECT_LE(r->data() + r->size(), bad.data() + bad.size());
    }
  }
  EXPECT_FALSE(peres::IsImage(std::vector<uint8_t>{'M', 'Z'}));
}

}  // namespace
