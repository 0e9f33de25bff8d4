#include <windows.h>

#include "VerInf.h"

namespace {

const wchar_t* W(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

}  // namespace

TVersionInfo::TVersionInfo(const std::u16string& AFileName) : FFileName(AFileName) { Load(); }

TVersionInfo::~TVersionInfo() { Release(); }

void TVersionInfo::SetFileName(const std::u16string& v) {
  Release();
  FFileName = v;
  Load();
}

void TVersionInfo::Release() {
  delete[] FBuffer;
  FBuffer = nullptr;
  FSize = 0;
  FValid = false;
}

void TVersionInfo::Load() {
  FValid = false;
  DWORD handle = 0;
  FSize = GetFileVersionInfoSizeW(W(FFileName), &handle);
  FHandle = handle;
  if (FSize == 0) return;
  FBuffer = new uint8_t[FSize];
  FValid = GetFileVersionInfoW(W(FFileName), FHandle, FSize, FBuffer) != 0;
}

const tagVS_FIXEDFILEINFO* TVersionInfo::FixedFileInfo() const {
  if (!FValid) return nullptr;
  void* p = nullptr;
  UINT len = 0;
  if (!VerQueryValueW(FBuffer, L"\\", &p, &len) || len < sizeof(VS_FIXEDFILEINFO)) return nullptr;
  return static_cast<const VS_FIXEDFILEINFO*>(p);
}

TLongVersion TVersionInfo::FileLongVersion() const {
  const VS_FIXEDFILEINFO* f = FixedFileInfo();
  if (!f) return {};
  return {static_cast<int32_t>(f->dwFileVersionMS), static_cast<int32_t>(f->dwFileVersionLS)};
}

TLongVersion TVersionInfo::ProductLongVersion() const {
  const VS_FIXEDFILEINFO* f = FixedFileInfo();
  if (!f) return {};
  return {static_cast<int32_t>(f->dwProductVersionMS), static_cast<int32_t>(f->dwProductVersionLS)};
}

const uint32_t* TVersionInfo::Translation() const {
  if (!FValid) return nullptr;
  void* p = nullptr;
  UINT len = 0;
  if (!VerQueryValueW(FBuffer, L"\\VarFileInfo\\Translation", &p, &len) || len < 4) return nullptr;
  return static_cast<const uint32_t*>(p);
}

TVersionLanguage TVersionInfo::VersionLanguage() const {
  const uint32_t* t = Translation();
  return t ? verinf::LanguageOf(*t) : vlUnknown;
}

TVersionCharSet TVersionInfo::VersionCharSet() const {
  const uint32_t* t = Translation();
  return t ? verinf::CharSetOf(*t) : vcsUnknown;
}

int32_t TVersionInfo::VersionNum() const {
  const VS_FIXEDFILEINFO* f = FixedFileInfo();
  return f ? static_cast<int32_t>(f->dwFileVersionMS) : 0;
}

std::u16string TVersionInfo::GetVerValue(const std::u16string& VerName) const {
  if (!FValid) return {};
  const uint32_t* t = Translation();
  const std::u16string path =
      u"\\StringFileInfo\\" + (t ? verinf::TranslationKey(*t) : u"") + u"\\" + VerName;
  void* p = nullptr;
  UINT len = 0;
  if (!VerQueryValueW(FBuffer, W(path), &p, &len) || !p) return {};
  return static_cast<const char16_t*>(p);
}

std::u16string TVersionInfo::FileVersion() const {
  std::u16string v = GetVerValue(u"FileVersion");
  if (v.empty() && FValid) v = verinf::FormatLongVersion(FileLongVersion());
  return v;
}

std::u16string TVersionInfo::ProductVersion() const {
  std::u16string v = GetVerValue(u"ProductVersion");
  if (v.empty() && FValid) v = verinf::FormatLongVersion(ProductLongVersion());
  return v;
}

double TVersionInfo::VerFileDate() const {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(W(FFileName), GetFileExInfoStandard, &data)) return 0;
  FILETIME local{};
  SYSTEMTIME st{};
  if (!FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) || !FileTimeToSystemTime(&local, &st)) return 0;
  return verinf::EncodeDateTime(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond,
                                st.wMilliseconds);
}
