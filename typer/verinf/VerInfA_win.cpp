// The corrector's reader over the platform's narrow version-information
// functions: texts in the system code page.

#include <windows.h>

#include "VerInf.h"

namespace {

class NarrowVersionApi final : public VersionApiA {
 public:
  uint32_t InfoSize(const std::string& fileName, uint32_t& handle) override {
    // DWORD is unsigned long, a different type from uint32_t, so the call can't write straight
    // into handle.
    DWORD h = 0;
    const DWORD size = GetFileVersionInfoSizeA(fileName.c_str(), &h);
    handle = h;
    return size;
  }
  bool InfoBlock(const std::string& fileName, uint32_t handle, uint32_t size, void* data) override {
    return GetFileVersionInfoA(fileName.c_str(), handle, size, data) != FALSE;
  }
  bool QueryValue(const void* block, const std::string& subBlock, const void*& value,
                  uint32_t& length) override {
    void* v = nullptr;
    UINT len = 0;
    // On failure value and length keep what the caller had. On success the pointer lies inside
    // block, so it must not be used after block is freed.
    if (!VerQueryValueA(block, subBlock.c_str(), &v, &len)) return false;
    value = v;
    length = len;
    return true;
  }
};

}  // namespace

// Built on the first call, so it is ready even for constructors that run before main.
VersionApiA& SystemVersionApiA() {
  static NarrowVersionApi api;
  return api;
}

TVersionInfoA::TVersionInfoA(const std::string& AFileName) : TVersionInfoA(SystemVersionApiA(), AFileName) {}
