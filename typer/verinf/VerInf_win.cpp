// The typer's reader over the platform's wide version-information functions.

#include <windows.h>

#include "VerInf.h"

// Only the sizes are compared, so two swapped fields of equal width would pass unnoticed.
static_assert(sizeof(VS_FIXEDFILEINFO) == sizeof(TFixedFileInfo));

namespace {

// The cast relies on wchar_t being 16 bits wide on Windows. The pointer belongs to s and is good
// until s changes or dies.
const wchar_t* W(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

class WideVersionApi final : public VersionApiW {
 public:
  uint32_t InfoSize(const std::u16string& fileName, uint32_t& handle) override {
    DWORD h = 0;
    const DWORD size = GetFileVersionInfoSizeW(W(fileName), &h);
    handle = h;
    return size;
  }
  bool InfoBlock(const std::u16string& fileName, uint32_t handle, uint32_t size, void* data) override {
    return GetFileVersionInfoW(W(fileName), handle, size, data) != FALSE;
  }
  bool QueryValue(const void* block, const std::u16string& subBlock, const void*& value,
                  uint32_t& length) override {
    void* v = nullptr;
    UINT len = 0;
    if (!VerQueryValueW(block, W(subBlock), &v, &len)) return false;
    value = v;
    length = len;
    return true;
  }
  // Gives the last write time as local time, or nullopt when the attributes can't be read or a
  // conversion fails.
  std::optional<verinf::FileTime> FileAge(const std::u16string& fileName) override {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(W(fileName), GetFileExInfoStandard, &data)) return std::nullopt;
    FILETIME local{};
    SYSTEMTIME st{};
    // The second conversion reads what the first wrote. The first applies today's daylight saving
    // setting, so where clocks change, a file written in winter shows an hour later when read in
    // summer.
    if (!FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) || !FileTimeToSystemTime(&local, &st))
      return std::nullopt;
    return verinf::FileTime{st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
  }
};

}  // namespace

VersionApiW& SystemVersionApiW() {
  static WideVersionApi api;
  return api;
}

TVersionInfo::TVersionInfo(const std::u16string& AFileName) : TVersionInfo(SystemVersionApiW(), AFileName) {}
