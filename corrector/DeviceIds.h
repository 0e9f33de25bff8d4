#pragma once
// The USB identities of the maker's FTDI-based devices and the two
// conversions between the older identities (PID equal to SPID) and the newer
// ones that the certified driver set expects.

#include <cstdint>
#include <optional>

inline constexpr uint16_t kFtdiVendorId = 0x0403;

// PID and the two-byte SPID at the start of the serial number string.
struct TDeviceId {
  uint16_t PID = 0;
  uint16_t SPID = 0;
  friend bool operator==(const TDeviceId&, const TDeviceId&) = default;
};

inline constexpr uint16_t kPidK12 = 0xE37E;   // ZX-K12 reader
inline constexpr uint16_t kPidL12 = 0xE37F;   // ZX-L12 reader
inline constexpr uint16_t kPidKL12 = 0xE3B4;  // ZX-KL12 reader, and converted old devices
inline constexpr TDeviceId kNativeKL12{kPidKL12, kPidKL12};

bool IsOldIdentity(TDeviceId id);
bool IsNewIdentity(TDeviceId id);

// The new identity of an old device; nothing for any other identity.
std::optional<TDeviceId> OldToNew(TDeviceId id);

// The old identity of a new device. A native ZX-KL12 has two: it takes the
// role chosen by the user, so it gives nothing here (see NeedsRole).
std::optional<TDeviceId> NewToOld(TDeviceId id);
bool NeedsRole(TDeviceId id);

enum class KL12Role { K12, L12 };
TDeviceId RoleIdentity(KL12Role role);

// Old ZX-K12 and ZX-L12 identities, which the restoration turns into a native ZX-KL12.
bool IsRestorableToKL12(TDeviceId id);
