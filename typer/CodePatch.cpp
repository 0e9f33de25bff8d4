#include "CodePatch.h"

#include <cstring>
#include <system_error>
#include <vector>

namespace {

// ERROR_INVALID_ADDRESS: the jump cannot reach its target.
constexpr int kErrorInvalidAddress = 487;

[[noreturn]] void Fail(int error) { throw std::system_error(error, std::system_category()); }

}  // namespace

void WriteCode(ICodeMemory& memory, void* at, const uint8_t* bytes, size_t n) {
  int error = 0;
  const std::optional<uint32_t> old = memory.Unprotect(at, n, error);
  if (!old) Fail(error);
  const std::vector<uint8_t> before(static_cast<const uint8_t*>(at), static_cast<const uint8_t*>(at) + n);
  std::memcpy(at, bytes, n);
  if (!memory.Reprotect(at, n, *old, error)) {
    // Still writable: take the write back, so that a failure changes nothing.
    std::memcpy(at, before.data(), n);
    int again = 0;
    memory.Reprotect(at, n, *old, again);
    memory.FlushCode(at, n);
    Fail(error);
  }
  memory.FlushCode(at, n);
}

void WriteJump(ICodeMemory& memory, void* from, void* to, uint8_t (&saved)[5]) {
  auto* at = static_cast<uint8_t*>(from);
  const intptr_t disp = reinterpret_cast<intptr_t>(to) - reinterpret_cast<intptr_t>(at + 5);
  if (disp < INT32_MIN || disp > INT32_MAX) Fail(kErrorInvalidAddress);
  const auto d = static_cast<uint32_t>(static_cast<int32_t>(disp));
  const uint8_t jump[5] = {0xE9, static_cast<uint8_t>(d), static_cast<uint8_t>(d >> 8),
                           static_cast<uint8_t>(d >> 16), static_cast<uint8_t>(d >> 24)};
  uint8_t original[5];
  std::memcpy(original, at, 5);
  WriteCode(memory, at, jump, 5);
  std::memcpy(saved, original, 5);
}

void RestoreCode(ICodeMemory& memory, void* at, const uint8_t (&saved)[5]) {
  WriteCode(memory, at, saved, 5);
}
