#include "DeviceIds.h"

#include <array>
#include <utility>

namespace {

// Old PID (= SPID) -> new identity; the new-to-old table is its inverse.
constexpr std::array<std::pair<uint16_t, TDeviceId>, 5> kConversions{{
    {0xE37C, {0xE3B0, 0xE3B0}},
    {0xE37D, {0xE3B2, 0xE3B2}},
    {kPidK12, {kPidKL12, kPidK12}},
    {kPidL12, {kPidKL12, kPidL12}},
    {0xE3B2, {kPidKL12, 0xE379}},
}};

}  // namespace

bool IsOldIdentity(TDeviceId id) { return OldToNew(id).has_value(); }

bool IsNewIdentity(TDeviceId id) { return id == kNativeKL12 || NewToOld(id).has_value(); }

std::optional<TDeviceId> OldToNew(TDeviceId id) {
  if (id.PID != id.SPID) return std::nullopt;
  for (const auto& [old, converted] : kConversions)
    if (old == id.PID) return converted;
  return std::nullopt;
}

std::optional<TDeviceId> NewToOld(TDeviceId id) {
  for (const auto& [old, converted] : kConversions)
    if (converted == id) return TDeviceId{old, old};
  return std::nullopt;
}

bool NeedsRole(TDeviceId id) { return id == kNativeKL12; }

TDeviceId RoleIdentity(KL12Role role) {
  const uint16_t pid = role == KL12Role::K12 ? kPidK12 : kPidL12;
  return {pid, pid};
}

bool IsRestorableToKL12(TDeviceId id) {
  return id == TDeviceId{kPidK12, kPidK12} || id == TDeviceId{kPidL12, kPidL12};
}
