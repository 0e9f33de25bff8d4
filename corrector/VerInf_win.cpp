#include <windows.h>

#include "VerInf.h"

namespace {

class NarrowVersionApi final : public VersionApi {
 public:
  uint32_t GetFileVersionInfoSize(const std::string& fileName, uint32_t& handle) override {
    DWORD h = 0;
    const DWORD size = GetFileVersionInfoSizeA(fileName.c_str(), &h);
    handle = h;
    return size;
  }
  bool GetFileVersionInfo(const std::string& fileName, uint32_t handle, uint32_t size, void* data) override {
    return GetFileVersionInfoA(fileName.c_str(), handle, size, data) != FALSE;
  }
  bool VerQueryValue(const void* block, const std::string& subBlock, const void*& value,
                     uint32_t& length) override {
    void* v = nullptr;
    UINT len = 0;
    if (!VerQueryValueA(block, subBlock.c_str(), &v, &len)) return false;
    value = v;
    length = len;
    return true;
  }
};

}  // namespace

VersionApi& SystemVersionApi() {
  static NarrowVersionApi api;
  return api;
}
