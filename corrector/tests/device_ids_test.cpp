#include <gtest/gtest.h>

#include "DeviceIds.h"
#include "device_id_print.h"

namespace {

struct ConversionCase {
  TDeviceId old, converted;
};

// Both directions of the conversion tables, one row each.
const ConversionCase kConversions[] = {
    {{0xE37C, 0xE37C}, {0xE3B0, 0xE3B0}}, {{0xE37D, 0xE37D}, {0xE3B2, 0xE3B2}},
    {{0xE37E, 0xE37E}, {0xE3B4, 0xE37E}}, {{0xE37F, 0xE37F}, {0xE3B4, 0xE37F}},
    {{0xE3B2, 0xE3B2}, {0xE3B4, 0xE379}},
};

TEST(DeviceIds, ConversionTablesBothWays) {
  for (const ConversionCase& c : kConversions) {
    SCOPED_TRACE(testing::Message() << std::hex << c.old.PID);
    EXPECT_TRUE(IsOldIdentity(c.old));
    EXPECT_TRUE(IsNewIdentity(c.converted));
    EXPECT_EQ(OldToNew(c.old), c.converted);
    EXPECT_EQ(NewToOld(c.converted), c.old);
    EXPECT_FALSE(NeedsRole(c.converted));
  }
}

TEST(DeviceIds, NativeKL12TakesARoleAndRestorationTakesK12AndL12Only) {
  EXPECT_TRUE(IsNewIdentity(kNativeKL12));
  EXPECT_FALSE(IsOldIdentity(kNativeKL12));
  EXPECT_TRUE(NeedsRole(kNativeKL12));
  EXPECT_EQ(NewToOld(kNativeKL12), std::nullopt);
  EXPECT_EQ(RoleIdentity(KL12Role::K12), (TDeviceId{0xE37E, 0xE37E}));
  EXPECT_EQ(RoleIdentity(KL12Role::L12), (TDeviceId{0xE37F, 0xE37F}));

  EXPECT_TRUE(IsRestorableToKL12({0xE37E, 0xE37E}));
  EXPECT_TRUE(IsRestorableToKL12({0xE37F, 0xE37F}));
  for (TDeviceId id : {TDeviceId{0xE37C, 0xE37C}, TDeviceId{0xE3B4, 0xE37E}, TDeviceId{0xE37E, 0xE37F}})
    EXPECT_FALSE(IsRestorableToKL12(id));
}

TEST(DeviceIds, OtherIdentitiesAreNeitherOldNorNew) {
  const TDeviceId others[] = {
      {0xE3B5, 0xE3B5},  // a ZX-D25 reader
      {0x6001, 0x4131},  // a plain USB-serial cable
      {0xE37C, 0xE37D},  // old PID, SPID not matching
      {0xE3B0, 0xE3B2},  // new PID with another device's SPID
      {0xE3B4, 0xE3B0}, {0xE379, 0xE379},
  };
  for (TDeviceId id : others) {
    SCOPED_TRACE(testing::Message() << std::hex << id.PID << "/" << id.SPID);
    EXPECT_FALSE(IsOldIdentity(id));
    EXPECT_FALSE(IsNewIdentity(id));
    EXPECT_EQ(OldToNew(id), std::nullopt);
    EXPECT_EQ(NewToOld(id), std::nullopt);
  }
}

}  // namespace
