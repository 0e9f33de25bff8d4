#pragma once
// Localization engine of the card typer: opens the language file, maps a
// locale identifier to the language's slots, redirects the program's
// resource-string loader to the language file and translates forms.
// Plain C++; the platform services sit behind ILcPlatform.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Components.h"
#include "ResStrings.h"

#if defined(_WIN32) && !defined(_WIN64)
#define LC_STDCALL __stdcall
#else
#define LC_STDCALL
#endif

// An open language file.
class ILangModule {
 public:
  virtual ~ILangModule() = default;
  // The bytes of the RT_RCDATA resource of that name, or nothing.
  virtual std::optional<std::span<const uint8_t>> FindRcData(std::u16string_view name) const = 0;
};

class ILcPlatform {
 public:
  virtual ~ILcPlatform() = default;
  // Opens a language file as data only; nothing when it cannot be opened.
  virtual std::unique_ptr<ILangModule> LoadLangModule(const std::u16string& fileName) = 0;
  // The program's own text of a resource string; empty when there is none.
  virtual std::u16string LoadBuiltinString(PResStringRec rec) = 0;
  // Stores newProc in the loader slot (a pointer held in data, see
  // ResStrings.h) and hands back the routine it held; puts that one back.
  // No code is written. A test's platform may refuse with std::system_error.
  virtual void* Redirect(void* slot, void* newProc);
  virtual void Restore(void* slot, void* oldProc);
};

// The build's own platform (LcUnitXE_win.cpp or LcUnitXE_native.cpp).
ILcPlatform& LcDefaultPlatform();
// The platform in use: the build's own, or the one set for tests (none: the build's own).
ILcPlatform& LcPlatform();
void LcSetPlatform(ILcPlatform* platform);

using TLcCallBack = int32_t(LC_STDCALL*)(int32_t iLCID, void* pUd);

// Leading part of the header resource; the LCID list follows it.
struct TLcHeaderRec {
  char aSign[8];
  int32_t iOpts;
  int32_t iLCIDCount;
};
static_assert(sizeof(TLcHeaderRec) == 16);

// One redirection of the loader, in place from construction to destruction:
// the slot at pPosition holds pNewProc, and pOldProc again afterwards.
class TProc {
 public:
  TProc(void* pSlot, void* pNewProc);
  virtual ~TProc();
  TProc(const TProc&) = delete;
  TProc& operator=(const TProc&) = delete;

  void* pOldProc = nullptr;  // the routine the slot held before
  void* pNewProc;
  void* pPosition;  // the slot
};

class TLcf {
 public:
  TLcf();  // becomes current (oCurLcf)
  virtual ~TLcf();
  TLcf(const TLcf&) = delete;
  TLcf& operator=(const TLcf&) = delete;

  // -1 file unusable, 0 usable but without iLCID, 1 language loaded.
  int32_t LoadLib(const char16_t* szFileName, uint32_t iLCID, TLcCallBack pCallBack, void* pUd);
  bool GetLangIndex(uint32_t iLCID, int32_t* pLangIndex, int32_t* pPropLangIndex) const;
  std::u16string GetResString(PResStringRec pResStrRec) const;
  // pO1: the loader slot (ResStringLoaderAddress).
  void RegProcs(void* pN1, void* pO1);
  bool TranslateComponent(TComponent* oComponent, uint32_t iLCID);

  int32_t iLangIndex = 0;
  int32_t iPropLangIndex = 0;
  std::unique_ptr<ILangModule> iLibHandle;
  uint32_t iLCID = 0;
  std::vector<std::unique_ptr<TProc>> aProc;
  // The header resource, checked to hold its whole LCID list; empty when none.
  std::span<const uint8_t> pHeader;

  int32_t HeaderOpts() const;
  int32_t HeaderCount() const;
  uint32_t HeaderLCID(int32_t i) const;
};

// One property record of a class resource, for one language.
class TProp {
 public:
  explicit TProp(TLcf* lcf) : oLcf(lcf) {}
  // res: the whole class resource; record: offset of the record in it.
  // False when the record cannot even be named (damaged).
  bool LoadFromResource(int32_t iLangIndex, std::span<const uint8_t> res, uint64_t record);
  void Translate(TComponent* oComponent);

  TLcf* oLcf;
  std::u16string sCompName;
  std::u16string sPropName;
  std::u16string wTranslation;
  bool isTranslated = false;
};

class TProps {
 public:
  TProps(TLcf* lcf, TComponent* component) : oLcf(lcf), oComponent(component) {}
  virtual ~TProps() = default;

  bool LoadFromResource(int32_t iLangIndex);
  bool LoadFromResource(int32_t iLangIndex, const TClassInfo* oClassType);

  TLcf* oLcf;
  TComponent* oComponent;
  std::vector<std::unique_ptr<TProp>> oItems;
};

extern TLcf* oCurLcf;

int32_t LcLoadLanguage(const std::u16string& szFileName, uint32_t iLCID, TLcCallBack pCallBack, void* pUd);
std::u16string LcLoadResString(PResStringRec pResStrRec);
bool LcTranslateComponent(TComponent* oComponent);
// What the unit's finalization does: frees the current language object.
void LcFinalize();
