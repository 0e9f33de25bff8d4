#include "VerInf.h"

#include <cstdio>
#include <cstring>

TVersionInfo::TVersionInfo(VersionApi& api, const std::string& AFileName) : api_(api), FFileName(AFileName) {
  FSize = api_.GetFileVersionInfoSize(FFileName, FHandle);
  if (FSize == 0) return;
  FBuffer.assign(FSize, 0);
  FValid = api_.GetFileVersionInfo(FFileName, FHandle, FSize, FBuffer.data());
}

const void* TVersionInfo::Query(const std::string& subBlock, uint32_t minLength, uint32_t* lengthOut) const {
  if (!FValid) return nullptr;
  const void* value = nullptr;
  uint32_t length = 0;
  if (!api_.VerQueryValue(FBuffer.data(), subBlock, value, length) || !value || length < minLength)
    return nullptr;
  if (lengthOut) *lengthOut = length;
  return value;
}

const TFixedFileInfo* TVersionInfo::FixedFileInfo() const {
  return static_cast<const TFixedFileInfo*>(Query("\\", sizeof(TFixedFileInfo)));
}

TLongVersion TVersionInfo::FileLongVersion() const {
  const TFixedFileInfo* f = FixedFileInfo();
  if (!f) return {};
  return {static_cast<int32_t>(f->dwFileVersionMS), static_cast<int32_t>(f->dwFileVersionLS)};
}

const uint32_t* TVersionInfo::Translation() const {
  return static_cast<const uint32_t*>(Query("\\VarFileInfo\\Translation", sizeof(uint32_t)));
}

std::string TVersionInfo::TranslationKey() const {
  const uint32_t* t = Translation();
  if (!t) return "";
  uint32_t entry;
  std::memcpy(&entry, t, sizeof entry);  // the block gives no alignment promise
  char key[9];
  std::snprintf(key, sizeof key, "%04X%04X", static_cast<unsigned>(entry & 0xFFFF),
                static_cast<unsigned>(entry >> 16));
  return key;
}

std::string TVersionInfo::GetVerValue(const std::string& VerName) const {
  uint32_t length = 0;
  const void* value = Query("\\StringFileInfo\\" + TranslationKey() + "\\" + VerName, 1, &length);
  if (!value) return "";
  // The length counts characters; never read past it.
  const char* text = static_cast<const char*>(value);
  return std::string(text, strnlen(text, length));
}

std::string TVersionInfo::FileVersion() const {
  std::string v = GetVerValue("FileVersion");
  if (!v.empty() || !FValid) return v;
  const TLongVersion l = FileLongVersion();
  const auto ms = static_cast<uint32_t>(l.MS), ls = static_cast<uint32_t>(l.LS);
  char text[48];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", static_cast<int>(ms >> 16), static_cast<int>(ms & 0xFFFF),
                static_cast<int>(ls >> 16), static_cast<int>(ls & 0xFFFF));
  return text;
}
