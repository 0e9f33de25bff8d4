#include "Settings.h"

#include <atomic>

namespace {

const std::wstring kCommon = L"COMMON";
const std::wstring kKwg = L"KWG_SETTINGS";
const std::wstring kMchip = L"MCHIP_CARDS";

int32_t CardBytesRule(int32_t value) { return value < 1 || value > 8 ? 4 : value; }

uint8_t NumeringSysRule(int32_t value) { return value < 0 || value > 2 ? 1 : static_cast<uint8_t>(value); }

uint8_t MchipModeRule(int32_t value) {
  auto mode = static_cast<uint8_t>(value & 0xFF);
  return mode == 0 || mode == 3 || mode == 7 ? mode : 0;
}

struct SharedSettings {
  std::atomic<int32_t> language{0};
  std::atomic<bool> useCrlf{false};
  std::atomic<bool> rotBytes{false};
  std::atomic<int32_t> cardBytes{3};
  std::atomic<uint8_t> numeringSys{1};
  std::atomic<bool> cutFromLeft{false};
  std::atomic<bool> beepOnCard{false};
  std::atomic<bool> useLfCards{false};
  std::atomic<uint8_t> mchipMode{0};
  std::atomic<bool> mifareSecur{false};
};

SharedSettings& Shared() {
  static SharedSettings shared;
  return shared;
}

}  // namespace

TyperSettings ReadSettings(IniFile& ini) {
  TyperSettings s;
  s.LANGUAGE = ini.ReadInteger(kCommon, L"LANGUAGE", 0);
  s.USE_CRLF = ini.ReadBool(kKwg, L"USE_CRLF", false);
  s.ROT_BYTES = ini.ReadBool(kKwg, L"ROT_BYTES", false);
  s.CARD_BYTES = CardBytesRule(ini.ReadInteger(kKwg, L"CARD_BYTES", 3));
  s.NUMERING_SYS = NumeringSysRule(ini.ReadInteger(kKwg, L"NUMERING_SYS", 1));
  s.CUT_FROM_LEFT = ini.ReadBool(kKwg, L"CUT_FROM_LEFT", false);
  s.BEEP_ON_CARD = ini.ReadBool(kKwg, L"BEEP_ON_CARD", false);
  s.USE_LF_CARDS = ini.ReadBool(kKwg, L"USE_LF_CARDS", false);
  s.MCHIP_MODE = MchipModeRule(ini.ReadInteger(kMchip, L"MCHIP_MODE", 0));
  s.MIFARE_SECUR = ini.ReadBool(kKwg, L"MIFARE_SECUR", false);
  return s;
}

bool WriteSettings(ProfileStore& store, const TyperSettings& s, SettingsNotifier& notifier) {
  IniFile ini(store);
  bool ok = ini.WriteInteger(kCommon, L"LANGUAGE", s.LANGUAGE) &&  //
            ini.WriteBool(kKwg, L"USE_CRLF", s.USE_CRLF) &&        //
            ini.WriteBool(kKwg, L"ROT_BYTES", s.ROT_BYTES) &&      //
            ini.WriteInteger(kKwg, L"CARD_BYTES", s.CARD_BYTES) &&
            ini.WriteInteger(kKwg, L"NUMERING_SYS", s.NUMERING_SYS) &&
            ini.WriteBool(kKwg, L"CUT_FROM_LEFT", s.CUT_FROM_LEFT) &&
            ini.WriteBool(kKwg, L"BEEP_ON_CARD", s.BEEP_ON_CARD) &&
            ini.WriteBool(kKwg, L"USE_LF_CARDS", s.USE_LF_CARDS) &&
            ini.WriteInteger(kMchip, L"MCHIP_MODE", s.MCHIP_MODE) &&
            ini.WriteBool(kKwg, L"MIFARE_SECUR", s.MIFARE_SECUR);
  if (!ok) notifier.WriteFailed(store.Name());
  return ok;
}

std::wstring SettingsPathFor(const std::wstring& programPath) {
  size_t folderEnd = programPath.find_last_of(L"\\/");
  size_t dot = programPath.find_last_of(L'.');
  if (dot == std::wstring::npos || (folderEnd != std::wstring::npos && dot < folderEnd)) {
    return programPath + L".set";
  }
  return programPath.substr(0, dot) + L".set";
}

TyperSettings CurrentSettings() {
  const SharedSettings& sh = Shared();
  TyperSettings s;
  s.LANGUAGE = sh.language.load(std::memory_order_relaxed);
  s.USE_CRLF = sh.useCrlf.load(std::memory_order_relaxed);
  s.ROT_BYTES = sh.rotBytes.load(std::memory_order_relaxed);
  s.CARD_BYTES = sh.cardBytes.load(std::memory_order_relaxed);
  s.NUMERING_SYS = sh.numeringSys.load(std::memory_order_relaxed);
  s.CUT_FROM_LEFT = sh.cutFromLeft.load(std::memory_order_relaxed);
  s.BEEP_ON_CARD = sh.beepOnCard.load(std::memory_order_relaxed);
  s.USE_LF_CARDS = sh.useLfCards.load(std::memory_order_relaxed);
  s.MCHIP_MODE = sh.mchipMode.load(std::memory_order_relaxed);
  s.MIFARE_SECUR = sh.mifareSecur.load(std::memory_order_relaxed);
  return s;
}

void SetCurrentSettings(const TyperSettings& s) {
  SharedSettings& sh = Shared();
  sh.language.store(s.LANGUAGE, std::memory_order_relaxed);
  sh.useCrlf.store(s.USE_CRLF, std::memory_order_relaxed);
  sh.rotBytes.store(s.ROT_BYTES, std::memory_order_relaxed);
  sh.cardBytes.store(s.CARD_BYTES, std::memory_order_relaxed);
  sh.numeringSys.store(s.NUMERING_SYS, std::memory_order_relaxed);
  sh.cutFromLeft.store(s.CUT_FROM_LEFT, std::memory_order_relaxed);
  sh.beepOnCard.store(s.BEEP_ON_CARD, std::memory_order_relaxed);
  sh.useLfCards.store(s.USE_LF_CARDS, std::memory_order_relaxed);
  sh.mchipMode.store(s.MCHIP_MODE, std::memory_order_relaxed);
  sh.mifareSecur.store(s.MIFARE_SECUR, std::memory_order_relaxed);
}
