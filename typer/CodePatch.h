#pragma once
// Writing a few bytes over the program's own code (the redirection of the
// resource-string loader). The code is writable only for the write: its old
// protection goes back at once, so no page of the program stays writable and
// executable, and the processor is told that the code changed.
// Plain C++; the page protection sits behind ICodeMemory.

#include <cstddef>
#include <cstdint>
#include <optional>

class ICodeMemory {
 public:
  virtual ~ICodeMemory() = default;
  // Makes n bytes at `at` writable, still executable: other code may run on
  // the same page meanwhile. Their old protection, or nothing with the
  // system's error code in `error`.
  virtual std::optional<uint32_t> Unprotect(void* at, size_t n, int& error) = 0;
  // Puts the old protection back; false with the system's error code in `error`.
  virtual bool Reprotect(void* at, size_t n, uint32_t old, int& error) = 0;
  // The processor forgets what it may have fetched of those bytes.
  virtual void FlushCode(const void* at, size_t n) = 0;
};

// Writes n bytes over code. All or nothing: throws std::system_error with the
// system's error code, the code as it was, when it cannot be made writable or
// its protection cannot be put back.
void WriteCode(ICodeMemory& memory, void* at, const uint8_t* bytes, size_t n);

// Saves the first five bytes at `from` and writes over them a jump to `to`
// (E9 and a 32-bit displacement). Throws std::system_error as WriteCode, and
// when `to` lies more than 2 GiB away.
void WriteJump(ICodeMemory& memory, void* from, void* to, uint8_t (&saved)[5]);
// Puts the five saved bytes back.
void RestoreCode(ICodeMemory& memory, void* at, const uint8_t (&saved)[5]);
