// Writing over code: writable only for the write, the old protection back
// and the processor told, all or nothing when the system refuses. The code
// here is a buffer and the page protection a number, as Windows keeps it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "CodePatch.h"

namespace {

constexpr uint32_t kExecute = 0x10, kExecuteRead = 0x20, kExecuteReadWrite = 0x40;
constexpr int kDynamicCodeBlocked = 1655, kAccessDenied = 5;

class FakeCodeMemory : public ICodeMemory {
 public:
  explicit FakeCodeMemory(uint32_t initial) : protection(initial) {}

  uint32_t protection;
  int unprotectError = 0;  // refuses with this code; 0: allows
  int reprotectError = 0;
  int reprotectRefusals = 0;  // how many times it refuses
  std::vector<std::string> log;
  std::vector<uint8_t> atReprotect;  // the code as it was when protected again

  std::optional<uint32_t> Unprotect(void*, size_t n, int& error) override {
    log.push_back("unprotect " + std::to_string(n));
    if (unprotectError) {
      error = unprotectError;
      return std::nullopt;
    }
    const uint32_t old = protection;
    protection = kExecuteReadWrite;
    return old;
  }
  bool Reprotect(void* at, size_t n, uint32_t old, int& error) override {
    log.push_back("reprotect " + std::to_string(old));
    atReprotect.assign(static_cast<uint8_t*>(at), static_cast<uint8_t*>(at) + n);
    if (reprotectRefusals > 0) {
      --reprotectRefusals;
      error = reprotectError;
      return false;
    }
    protection = old;
    return true;
  }
  void FlushCode(const void*, size_t n) override { log.push_back("flush " + std::to_string(n)); }
};

using Log = std::vector<std::string>;

// A routine's first bytes: a few NOPs in a buffer, with room for a target.
struct Routine {
  uint8_t bytes[0x80];
  Routine() { std::fill(std::begin(bytes), std::end(bytes), uint8_t{0x90}); }
  std::vector<uint8_t> Head() const { return {bytes, bytes + 5}; }
};

TEST(CodePatch, JumpIsWrittenWhileWritableThenTheOldProtectionComesBack) {
  for (uint32_t initial : {kExecuteRead, kExecute}) {
    SCOPED_TRACE(initial);
    Routine r;
    FakeCodeMemory memory(initial);
    uint8_t saved[5] = {};
    WriteJump(memory, r.bytes, r.bytes + 0x40, saved);
    // E9, then the distance from the end of the jump: 0x40 - 5.
    EXPECT_EQ(r.Head(), (std::vector<uint8_t>{0xE9, 0x3B, 0x00, 0x00, 0x00}));
    EXPECT_EQ(std::vector<uint8_t>(saved, saved + 5), std::vector<uint8_t>(5, 0x90));
    EXPECT_EQ(memory.atReprotect, r.Head());  // written before the page was closed again
    EXPECT_EQ(memory.protection, initial);
    EXPECT_EQ(memory.log, (Log{"unprotect 5", "reprotect " + std::to_string(initial), "flush 5"}));

    memory.log.clear();
    RestoreCode(memory, r.bytes, saved);
    EXPECT_EQ(r.Head(), std::vector<uint8_t>(5, 0x90));
    EXPECT_EQ(memory.protection, initial);
    EXPECT_EQ(memory.log, (Log{"unprotect 5", "reprotect " + std::to_string(initial), "flush 5"}));
  }
}

TEST(CodePatch, BackwardJumpCarriesANegativeDistance) {
  Routine r;
  FakeCodeMemory memory(kExecuteRead);
  uint8_t saved[5] = {};
  WriteJump(memory, r.bytes + 0x40, r.bytes, saved);
  EXPECT_EQ(std::vector<uint8_t>(r.bytes + 0x40, r.bytes + 0x45),
            (std::vector<uint8_t>{0xE9, 0xBB, 0xFF, 0xFF, 0xFF}));  // -0x45
}

// Where the system refuses, the code stays as it was and the system's code
// goes up: the caller decides, nothing is half done.
TEST(CodePatch, RefusalsLeaveTheCodeAsItWas) {
  struct Case {
    const char* what;
    int unprotectError;
    int reprotectRefusals;
    int want;
    uint32_t protectionAfter;
    Log log;
  };
  const std::string rx = "reprotect " + std::to_string(kExecuteRead);
  const Case cases[] = {
      // A process that prohibits dynamic code: nothing written, nothing to put back.
      {"not writable", kDynamicCodeBlocked, 0, kDynamicCodeBlocked, kExecuteRead, {"unprotect 5"}},
      {"protection refused once", 0, 1, kAccessDenied, kExecuteRead, {"unprotect 5", rx, rx, "flush 5"}},
      {"protection refused", 0, 2, kAccessDenied, kExecuteReadWrite, {"unprotect 5", rx, rx, "flush 5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Routine r;
    FakeCodeMemory memory(kExecuteRead);
    memory.unprotectError = c.unprotectError;
    memory.reprotectError = kAccessDenied;
    memory.reprotectRefusals = c.reprotectRefusals;
    uint8_t saved[5] = {1, 2, 3, 4, 5};
    try {
      WriteJump(memory, r.bytes, r.bytes + 0x40, saved);
      ADD_FAILURE() << "no exception";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code().value(), c.want);
    }
    EXPECT_EQ(r.Head(), std::vector<uint8_t>(5, 0x90));
    EXPECT_EQ(std::vector<uint8_t>(saved, saved + 5), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(memory.protection, c.protectionAfter);
    EXPECT_EQ(memory.log, c.log);
  }
}

TEST(CodePatch, TargetBeyondTheJumpsReachAsksNothingOfTheSystem) {
  if constexpr (sizeof(void*) == 8) {
    Routine r;
    FakeCodeMemory memory(kExecuteRead);
    uint8_t saved[5] = {};
    void* far = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(r.bytes) + (uintptr_t{1} << 31) + 5);
    try {
      WriteJump(memory, r.bytes, far, saved);
      ADD_FAILURE() << "no exception";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code().value(), 487);  // ERROR_INVALID_ADDRESS
    }
    EXPECT_TRUE(memory.log.empty());
    EXPECT_EQ(r.Head(), std::vector<uint8_t>(5, 0x90));
    // The farthest reachable target still goes.
    void* edge = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(r.bytes) + 5 + 0x7FFFFFFF);
    WriteJump(memory, r.bytes, edge, saved);
    EXPECT_EQ(r.Head(), (std::vector<uint8_t>{0xE9, 0xFF, 0xFF, 0xFF, 0x7F}));
  }
}

}  // namespace
