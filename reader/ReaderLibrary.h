#pragma once
// The library's process-wide state: one reader list, one request record, the
// tick stamps. The Windows DLL creates it at load over the real driver; native
// tests install one over the simulated bus.

#include <cstdint>

#include "Clock.h"
#include "D2xxApi.h"
#include "PortData.h"
#include "ReaderList.h"

struct ReaderLibrary {
  ReaderLibrary(D2xxApi& driver, Clock& clk) : list(driver, clk), clock(clk) {}

  TInterfList list;
  TPortData port{};
  uint32_t startStamp = 0;
  uint32_t endStamp = 0;
  uint32_t transStart = 0;
  uint32_t transStop = 0;
  Clock& clock;
};

// The one instance the exports work on. Installing replaces it (tests only;
// the DLL installs once at load and never again).
void InstallReaderLibrary(ReaderLibrary* library);
ReaderLibrary& TheReaderLibrary();
