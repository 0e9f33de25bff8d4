#include "LcUnitXE.h"

#include <cstring>
#include <system_error>

TLcf* oCurLcf = nullptr;

namespace {

ILcPlatform* gPlatform = nullptr;

// The built-in text is fetched through a 1024-unit buffer.
constexpr size_t kMaxBuiltin = 1023;

constexpr char kSign[8] = {'L', 'C', 'H', 'E', 'A', 'D', 'E', 'R'};

// Little-endian reads that refuse to leave the resource.
std::optional<int32_t> I32(std::span<const uint8_t> b, uint64_t off) {
  if (off > b.size() || b.size() - off < 4) return std::nullopt;
  const uint32_t v = static_cast<uint32_t>(b[off]) | (static_cast<uint32_t>(b[off + 1]) << 8) |
                     (static_cast<uint32_t>(b[off + 2]) << 16) | (static_cast<uint32_t>(b[off + 3]) << 24);
  return static_cast<int32_t>(v);
}

// The UTF-16LE text of len bytes at start; nothing when it leaves the resource.
std::optional<std::u16string> Text(std::span<const uint8_t> b, int64_t start, int32_t len) {
  if (start < 0 || len < 0 || static_cast<uint64_t>(start) > b.size() ||
      b.size() - static_cast<uint64_t>(start) < static_cast<uint64_t>(len)) {
    return std::nullopt;
  }
  std::u16string s(static_cast<size_t>(len) / 2, u'\0');
  for (size_t i = 0; i < s.size(); ++i) {
    const size_t at = static_cast<size_t>(start) + 2 * i;
    s[i] = static_cast<char16_t>(b[at] | (b[at + 1] << 8));
  }
  return s;
}

std::u16string Decimal(uintptr_t v) {
  std::u16string s;
  do {
    s.insert(s.begin(), static_cast<char16_t>(u'0' + v % 10));
    v /= 10;
  } while (v);
  return s;
}

std::u16string UpperName(std::string_view className) {
  std::u16string s;
  for (char c : className) s += static_cast<char16_t>((c >= 'a' && c <= 'z') ? c - 32 : c);
  return s;
}

std::u16string BuiltinText(PResStringRec rec) {
  std::u16string s = LcPlatform().LoadBuiltinString(rec);
  if (s.size() > kMaxBuiltin) s.resize(kMaxBuiltin);
  return s;
}

std::string Narrow(std::u16string_view s) {
  std::string out;
  for (char16_t c : s) out += c < 0x80 ? static_cast<char>(c) : '\x7f';
  return out;
}

// A decimal integer with an optional sign; nothing for anything else.
std::optional<int64_t> ParseIndex(std::u16string_view s) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) negative = s[i++] == u'-';
  if (i == s.size()) return std::nullopt;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < u'0' || s[i] > u'9') return std::nullopt;
    v = v * 10 + (s[i] - u'0');
    if (v > 0x7fffffff) return std::nullopt;
  }
  return negative ? -v : v;
}

enum class StepKind { Plain, ListIndex, CollectionIndex };

struct Step {
  std::u16string name;
  StepKind kind = StepKind::Plain;
  std::optional<int64_t> index;  // nothing: the index is not a number
};

Step ParseStep(std::u16string_view step) {
  Step st;
  size_t open = step.find(u'<');
  char16_t close = u'>';
  if (open != std::u16string_view::npos) {
    st.kind = StepKind::CollectionIndex;
  } else if ((open = step.find(u'(')) != std::u16string_view::npos) {
    st.kind = StepKind::ListIndex;
    close = u')';
  } else {
    st.name = step;
    return st;
  }
  st.name = step.substr(0, open);
  std::u16string_view rest = step.substr(open + 1);
  st.index = ParseIndex(rest.substr(0, rest.find(close)));
  return st;
}

std::vector<std::u16string_view> Split(std::u16string_view s, char16_t sep) {
  std::vector<std::u16string_view> parts;
  size_t from = 0;
  for (;;) {
    const size_t at = s.find(sep, from);
    parts.push_back(s.substr(from, at == std::u16string_view::npos ? std::u16string_view::npos : at - from));
    if (at == std::u16string_view::npos) return parts;
    from = at + 1;
  }
}

}  // namespace

ILcPlatform& LcPlatform() { return gPlatform ? *gPlatform : LcDefaultPlatform(); }

void LcSetPlatform(ILcPlatform* platform) { gPlatform = platform; }

void* ILcPlatform::Redirect(void* slot, void* newProc) {
  return reinterpret_cast<void*>(static_cast<TLoaderSlot*>(slot)->exchange(
      reinterpret_cast<TLoadResStringProc>(newProc), std::memory_order_acq_rel));
}

void ILcPlatform::Restore(void* slot, void* oldProc) {
  static_cast<TLoaderSlot*>(slot)->store(reinterpret_cast<TLoadResStringProc>(oldProc),
                                         std::memory_order_release);
}

// ---- TProc

TProc::TProc(void* slot, void* newProc) : pNewProc(newProc), pPosition(slot) {
  pOldProc = LcPlatform().Redirect(pPosition, pNewProc);
}

TProc::~TProc() {
  try {
    LcPlatform().Restore(pPosition, pOldProc);
  } catch (const std::system_error&) {
    // The redirection stays; with no language in force it leads to the built-in texts.
  }
}

// ---- TLcf

TLcf::TLcf() { oCurLcf = this; }

TLcf::~TLcf() {
  if (oCurLcf == this) oCurLcf = nullptr;
  aProc.clear();
  iLibHandle.reset();
}

int32_t TLcf::HeaderOpts() const { return I32(pHeader, 8).value_or(0); }
int32_t TLcf::HeaderCount() const { return I32(pHeader, 12).value_or(0); }
uint32_t TLcf::HeaderLCID(int32_t i) const {
  return static_cast<uint32_t>(I32(pHeader, 16 + 4 * static_cast<uint64_t>(i)).value_or(0));
}

int32_t TLcf::LoadLib(const char16_t* szFileName, uint32_t lcid, TLcCallBack pCallBack, void* pUd) {
  // A second load starts afresh: the old header lives in the file released here.
  pHeader = {};
  iLCID = 0;
  iLangIndex = 0;
  iPropLangIndex = 0;
  iLibHandle.reset();
  iLibHandle = LcPlatform().LoadLangModule(szFileName ? szFileName : u"");
  if (!iLibHandle) return -1;
  auto header = iLibHandle->FindRcData(u"LCHEADE3");
  if (!header || header->size() < sizeof(TLcHeaderRec)) return -1;
  if (std::memcmp(header->data(), kSign, sizeof kSign) != 0) return -1;
  // A list that does not fit its resource makes the header unusable.
  const int32_t count = I32(*header, 12).value_or(-1);
  if (count < 0 || (header->size() - sizeof(TLcHeaderRec)) / 4 < static_cast<uint64_t>(count)) return -1;
  pHeader = *header;

  if (pCallBack) {
    for (int32_t i = 0; i < count; ++i) {
      if (pCallBack(static_cast<int32_t>(HeaderLCID(i)), pUd) == 0) break;
    }
  }
  if (GetLangIndex(lcid, &iLangIndex, &iPropLangIndex)) {
    iLCID = lcid;
    return 1;
  }
  return 0;
}

bool TLcf::GetLangIndex(uint32_t lcid, int32_t* pLangIndex, int32_t* pPropLangIndex) const {
  if (pHeader.empty()) return false;
  if (lcid == iLCID) {
    if (pLangIndex) *pLangIndex = iLangIndex;
    if (pPropLangIndex) *pPropLangIndex = iPropLangIndex;
    return true;
  }
  const int32_t count = HeaderCount();
  for (int32_t i = 0; i < count; ++i) {
    if (HeaderLCID(i) == lcid) {
      if (pLangIndex) *pLangIndex = (HeaderOpts() & 1) ? i + 1 : i;
      if (pPropLangIndex) *pPropLangIndex = i;
      return true;
    }
  }
  return false;
}

std::u16string TLcf::GetResString(PResStringRec rec) const {
  if (!pHeader.empty() && iLCID != 0 && iLibHandle && rec) {
    if (auto res = iLibHandle->FindRcData(Decimal(rec->Identifier))) {
      const uint64_t slot = 8 * static_cast<uint64_t>(iLangIndex);
      auto offset = I32(*res, slot), length = I32(*res, slot + 4);
      if (offset && length && *length >= 0) {
        // A text outside the resource counts as no translation.
        if (auto text = Text(*res, *offset, *length)) {
          if (!text->empty() && (*text)[0] == u'"') text->erase(0, 1);
          return *text;
        }
      }
    }
  }
  return BuiltinText(rec);
}

void TLcf::RegProcs(void* pN1, void* pO1) {
  if (!pN1 || !pO1) return;
  aProc.clear();  // put the old bytes back before saving them again
  aProc.push_back(std::make_unique<TProc>(pO1, pN1));
}

bool TLcf::TranslateComponent(TComponent* oComponent, uint32_t lcid) {
  int32_t propIndex = 0;
  if (!oComponent || !GetLangIndex(lcid, nullptr, &propIndex)) return false;
  TProps props(this, oComponent);
  const bool found = props.LoadFromResource(propIndex);
  if (found) {
    for (const auto& p : props.oItems) {
      if (p->isTranslated) p->Translate(oComponent);
    }
  }
  return found;
}

// ---- TProps

bool TProps::LoadFromResource(int32_t iLangIndex) {
  return oComponent && LoadFromResource(iLangIndex, oComponent->ClassType());
}

bool TProps::LoadFromResource(int32_t iLangIndex, const TClassInfo* oClassType) {
  if (!oClassType || !oLcf || !oLcf->iLibHandle) return false;
  const TClassInfo* parent = oClassType->Parent;
  if (parent && parent->InheritsFrom(TComponent::StaticClass())) LoadFromResource(iLangIndex, parent);

  auto res = oLcf->iLibHandle->FindRcData(UpperName(oClassType->ClassName));
  if (!res) return false;
  // A resource too short for its own counts is treated as absent.
  auto skip = I32(*res, 0);
  if (!skip || *skip < 0) return false;
  auto n = I32(*res, 4 + static_cast<uint64_t>(*skip));
  if (!n) return false;
  const uint64_t table = 8 + static_cast<uint64_t>(*skip);
  // Entries past the end of the resource are not there; the others still count.
  const uint64_t fit = res->size() >= table ? (res->size() - table) / 8 : 0;
  const int64_t count = std::min<int64_t>(*n < 0 ? 0 : *n, static_cast<int64_t>(fit));
  for (int64_t j = count - 1; j >= 0; --j) {
    const uint64_t entry = table + 8 * static_cast<uint64_t>(j);
    const uint64_t record = table + static_cast<uint32_t>(*I32(*res, entry));
    auto prop = std::make_unique<TProp>(oLcf);
    if (prop->LoadFromResource(iLangIndex, *res, record)) oItems.push_back(std::move(prop));
  }
  return true;
}

// ---- TProp

bool TProp::LoadFromResource(int32_t iLangIndex, std::span<const uint8_t> res, uint64_t record) {
  auto slotText = [&](uint64_t slot) -> std::optional<std::u16string> {
    const uint64_t at = record + 8 * slot;
    auto offset = I32(res, at), length = I32(res, at + 4);
    if (!offset || !length || *length < 0) return std::nullopt;
    return Text(res, static_cast<int64_t>(record) + *offset, *length);
  };
  auto path = slotText(0);
  if (!path) return false;
  const size_t dash = path->find(u'-');
  if (dash == std::u16string::npos) {
    sCompName = *path;
  } else {
    sCompName = path->substr(0, dash);
    const size_t end = path->find(u'-', dash + 1);
    sPropName = path->substr(dash + 1, end == std::u16string::npos ? std::u16string::npos : end - dash - 1);
  }
  isTranslated = false;
  wTranslation.clear();
  if (iLangIndex >= 0) {
    if (auto text = slotText(static_cast<uint64_t>(iLangIndex) + 1)) {
      isTranslated = true;
      wTranslation = *text;
    }
  }
  return true;
}

void TProp::Translate(TComponent* oComponent) {
  if (!oComponent) return;
  TComponent* target = nullptr;
  if (SameText(sCompName, oComponent->Name())) {
    target = oComponent;
  } else {
    target = oComponent->FindComponent(sCompName);
  }
  if (!target) return;

  const std::vector<std::u16string_view> steps = Split(sPropName, u'.');
  TObject* current = target;
  const TPropInfo* prop = nullptr;
  Step last;
  for (size_t i = 0; i < steps.size(); ++i) {
    last = ParseStep(steps[i]);
    const TPropInfo* info = GetPropInfo(current->ClassType(), Narrow(last.name));
    if (!info) break;
    if (i + 1 == steps.size()) {
      prop = info;
      break;
    }
    if (info->Kind != TTypeKind::tkClass || !info->GetObj) break;
    current = info->GetObj(*current);
    if (last.kind == StepKind::ListIndex) break;
    if (last.kind == StepKind::CollectionIndex) {
      auto* coll = dynamic_cast<TCollection*>(current);
      TCollectionItem* item = (coll && last.index) ? coll->Items(static_cast<int>(*last.index)) : nullptr;
      // Resolves to nothing; nothing below applies to a collection.
      if (!item) return;
      current = item;
      continue;
    }
    if (!current) return;
  }

  if (prop) {
    if (!IsStringKind(prop->Kind) || !prop->GetStr) return;
    if (prop->SetStr && prop->GetStr(*current) != wTranslation) prop->SetStr(*current, wTranslation);
    return;
  }
  auto* list = dynamic_cast<TStrings*>(current);
  if (!list || last.kind != StepKind::ListIndex || !last.index) return;
  const int64_t n = *last.index;
  if (n < 0 || n >= list->Count()) return;
  if (list->Get(static_cast<int>(n)) != wTranslation) list->Put(static_cast<int>(n), wTranslation);
}

// ---- Unit operations

int32_t LcLoadLanguage(const std::u16string& szFileName, uint32_t iLCID, TLcCallBack pCallBack, void* pUd) {
  // The old redirection and file go before anything of the new one happens.
  delete oCurLcf;
  auto* lcf = new TLcf();
  const int32_t result = lcf->LoadLib(szFileName.c_str(), iLCID, pCallBack, pUd);
  if (result >= 1) {
    try {
      lcf->RegProcs(reinterpret_cast<void*>(&LcLoadResString), ResStringLoaderAddress());
    } catch (...) {
      delete lcf;  // half a language is none: forms and strings keep their built-in texts
      throw;
    }
  } else {
    delete lcf;
  }
  return result;
}

std::u16string LcLoadResString(PResStringRec pResStrRec) {
  if (!pResStrRec) return {};
  if (pResStrRec->Identifier >= 0x10000) return reinterpret_cast<const char16_t*>(pResStrRec->Identifier);
  if (oCurLcf) return oCurLcf->GetResString(pResStrRec);
  return BuiltinText(pResStrRec);
}

bool LcTranslateComponent(TComponent* oComponent) {
  return oCurLcf ? oCurLcf->TranslateComponent(oComponent, oCurLcf->iLCID) : false;
}

void LcFinalize() { delete oCurLcf; }

namespace {
// Unit finalization: restores the loader and releases the file at exit.
struct Finalizer {
  ~Finalizer() { LcFinalize(); }
} gFinalizer;
}  // namespace
