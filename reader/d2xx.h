#pragma once
// Our declarations of the USB-serial bridge driver (ftd2xx.dll): the values and
// the EEPROM program-data record (version-2 layout) the product uses, written
// from the driver's documented interface.

#include <cstddef>
#include <cstdint>

#ifdef _WIN32
#define D2XX_API __stdcall
#else
#define D2XX_API
#endif

using FT_HANDLE = void*;
using FT_STATUS = uint32_t;  // 0 is success; callers never tell failures apart

inline constexpr FT_STATUS FT_OK = 0;
inline constexpr FT_STATUS FT_INVALID_HANDLE = 1;
inline constexpr FT_STATUS FT_DEVICE_NOT_FOUND = 2;
inline constexpr FT_STATUS FT_DEVICE_NOT_OPENED = 3;
inline constexpr FT_STATUS FT_IO_ERROR = 4;
inline constexpr FT_STATUS FT_INVALID_PARAMETER = 6;
inline constexpr FT_STATUS FT_EEPROM_READ_FAILED = 11;
inline constexpr FT_STATUS FT_EEPROM_WRITE_FAILED = 12;
inline constexpr FT_STATUS FT_NOT_SUPPORTED = 17;
inline constexpr FT_STATUS FT_OTHER_ERROR = 18;

inline constexpr uint32_t FT_LIST_NUMBER_ONLY = 0x80000000u;
inline constexpr uint32_t FT_OPEN_BY_SERIAL_NUMBER = 1;

inline constexpr uint8_t FT_BITS_8 = 8;
inline constexpr uint8_t FT_STOP_BITS_1 = 0;
inline constexpr uint8_t FT_PARITY_NONE = 0;
inline constexpr uint16_t FT_FLOW_NONE = 0x0000;

inline constexpr uint32_t FT_PURGE_RX = 1;
inline constexpr uint32_t FT_PURGE_TX = 2;

// A reply frame's end byte: as the bridge's event character, it sends each
// reply to the host the moment that byte arrives.
inline constexpr uint8_t kEventCharReplyEnd = 0xFE;
// The bridge's latency timer after plug-in, in milliseconds (the driver's default).
inline constexpr uint8_t kDefaultLatencyTimerMs = 16;

// EEPROM record, header Signature1 0, Signature2 0xFFFFFFFF, Version 2. The
// string fields point at caller buffers: Manufacturer 32, ManufacturerId 16,
// Description 64, SerialNumber 16 bytes.
struct FT_PROGRAM_DATA {
  uint32_t Signature1;
  uint32_t Signature2;
  uint32_t Version;
  uint16_t VendorId;
  uint16_t ProductId;
  char* Manufacturer;
  char* ManufacturerId;
  char* Description;
  char* SerialNumber;
  uint16_t MaxPower;
  uint16_t PnP;
  uint16_t SelfPowered;
  uint16_t RemoteWakeup;
  // Version 0 chip extensions
  uint8_t Rev4;
  uint8_t IsoIn;
  uint8_t IsoOut;
  uint8_t PullDownEnable;
  uint8_t SerNumEnable;
  uint8_t USBVersionEnable;
  uint16_t USBVersion;
  // Version 1: dual-channel chip extensions
  uint8_t Rev5;
  uint8_t IsoInA;
  uint8_t IsoInB;
  uint8_t IsoOutA;
  uint8_t IsoOutB;
  uint8_t PullDownEnable5;
  uint8_t SerNumEnable5;
  uint8_t USBVersionEnable5;
  uint16_t USBVersion5;
  uint8_t AIsHighCurrent;
  uint8_t BIsHighCurrent;
  uint8_t IFAIsFifo;
  uint8_t IFAIsFifoTar;
  uint8_t IFAIsFastSer;
  uint8_t AIsVCP;
  uint8_t IFBIsFifo;
  uint8_t IFBIsFifoTar;
  uint8_t IFBIsFastSer;
  uint8_t BIsVCP;
  // Version 2: single-channel R-chip extensions
  uint8_t UseExtOsc;
  uint8_t HighDriveIOs;
  uint8_t EndpointSize;
  uint8_t PullDownEnableR;
  uint8_t SerNumEnableR;
  uint8_t InvertTXD;
  uint8_t InvertRXD;
  uint8_t InvertRTS;
  uint8_t InvertCTS;
  uint8_t InvertDTR;
  uint8_t InvertDSR;
  uint8_t InvertDCD;
  uint8_t InvertRI;
  uint8_t Cbus0;
  uint8_t Cbus1;
  uint8_t Cbus2;
  uint8_t Cbus3;
  uint8_t Cbus4;
  uint8_t RIsD2XX;
};

inline constexpr uint32_t FT_PROGRAM_DATA_SIGNATURE1 = 0;
inline constexpr uint32_t FT_PROGRAM_DATA_SIGNATURE2 = 0xFFFFFFFFu;
inline constexpr uint32_t FT_PROGRAM_DATA_VERSION = 2;

// The driver's example sizes. FT_EE_Read does not check the buffers it is
// given (its documentation says so), so callers give 64 bytes each (kEeBufferSize):
// whatever an EEPROM holds, a string of it fits.
inline constexpr std::size_t kEeManufacturerSize = 32;
inline constexpr std::size_t kEeManufacturerIdSize = 16;
inline constexpr std::size_t kEeDescriptionSize = 64;
inline constexpr std::size_t kEeSerialNumberSize = 16;
inline constexpr std::size_t kEeBufferSize = 64;

// FT_GetDeviceInfo's chip types (FT_DEVICE), as the D2XX Programmer's Guide numbers them.
inline constexpr uint32_t FT_DEVICE_BM = 0;
inline constexpr uint32_t FT_DEVICE_AM = 1;
inline constexpr uint32_t FT_DEVICE_100AX = 2;
inline constexpr uint32_t FT_DEVICE_UNKNOWN = 3;
inline constexpr uint32_t FT_DEVICE_2232C = 4;
inline constexpr uint32_t FT_DEVICE_232R = 5;
inline constexpr uint32_t FT_DEVICE_2232H = 6;
inline constexpr uint32_t FT_DEVICE_4232H = 7;
inline constexpr uint32_t FT_DEVICE_232H = 8;
inline constexpr uint32_t FT_DEVICE_X_SERIES = 9;

// The driver reads and writes this layout; keep it exact for both widths.
#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
static_assert(sizeof(FT_PROGRAM_DATA) == 104);
static_assert(offsetof(FT_PROGRAM_DATA, Manufacturer) == 16);
static_assert(offsetof(FT_PROGRAM_DATA, SerialNumber) == 40);
static_assert(offsetof(FT_PROGRAM_DATA, MaxPower) == 48);
static_assert(offsetof(FT_PROGRAM_DATA, Rev4) == 56);
static_assert(offsetof(FT_PROGRAM_DATA, USBVersion) == 62);
static_assert(offsetof(FT_PROGRAM_DATA, Rev5) == 64);
static_assert(offsetof(FT_PROGRAM_DATA, USBVersion5) == 72);
static_assert(offsetof(FT_PROGRAM_DATA, UseExtOsc) == 84);
static_assert(offsetof(FT_PROGRAM_DATA, RIsD2XX) == 102);
#else
static_assert(sizeof(FT_PROGRAM_DATA) == 88);
static_assert(offsetof(FT_PROGRAM_DATA, Manufacturer) == 16);
static_assert(offsetof(FT_PROGRAM_DATA, SerialNumber) == 28);
static_assert(offsetof(FT_PROGRAM_DATA, MaxPower) == 32);
static_assert(offsetof(FT_PROGRAM_DATA, Rev4) == 40);
static_assert(offsetof(FT_PROGRAM_DATA, USBVersion) == 46);
static_assert(offsetof(FT_PROGRAM_DATA, Rev5) == 48);
static_assert(offsetof(FT_PROGRAM_DATA, USBVersion5) == 56);
static_assert(offsetof(FT_PROGRAM_DATA, UseExtOsc) == 68);
static_assert(offsetof(FT_PROGRAM_DATA, RIsD2XX) == 86);
#endif
static_assert(offsetof(FT_PROGRAM_DATA, Signature2) == 4);
static_assert(offsetof(FT_PROGRAM_DATA, Version) == 8);
static_assert(offsetof(FT_PROGRAM_DATA, VendorId) == 12);
static_assert(offsetof(FT_PROGRAM_DATA, ProductId) == 14);

// The driver's entry points. On 32-bit Windows they use the standard (stdcall)
// convention but are exported under plain names; our import library maps them.
// A module that implements these entry points itself defines D2XX_NO_IMPORTS.
#if defined(_WIN32) && !defined(D2XX_NO_IMPORTS)
extern "C" {
__declspec(dllimport) FT_STATUS D2XX_API FT_ListDevices(void* arg1, void* arg2, uint32_t flags);
__declspec(dllimport) FT_STATUS D2XX_API FT_Open(int index, FT_HANDLE* handle);
__declspec(dllimport) FT_STATUS D2XX_API FT_OpenEx(void* arg, uint32_t flags, FT_HANDLE* handle);
__declspec(dllimport) FT_STATUS D2XX_API FT_Close(FT_HANDLE handle);
__declspec(dllimport) FT_STATUS D2XX_API FT_SetBaudRate(FT_HANDLE handle, uint32_t baud);
__declspec(dllimport) FT_STATUS D2XX_API
    FT_SetDataCharacteristics(FT_HANDLE handle, uint8_t wordLength, uint8_t stopBits, uint8_t parity);
__declspec(dllimport) FT_STATUS D2XX_API
    FT_SetFlowControl(FT_HANDLE handle, uint16_t flow, uint8_t xon, uint8_t xoff);
__declspec(dllimport) FT_STATUS D2XX_API FT_SetTimeouts(FT_HANDLE handle, uint32_t readMs, uint32_t writeMs);
__declspec(dllimport) FT_STATUS D2XX_API FT_Purge(FT_HANDLE handle, uint32_t mask);
__declspec(dllimport) FT_STATUS D2XX_API
    FT_Write(FT_HANDLE handle, void* buffer, uint32_t count, uint32_t* written);
__declspec(dllimport) FT_STATUS D2XX_API FT_GetQueueStatus(FT_HANDLE handle, uint32_t* rxCount);
__declspec(dllimport) FT_STATUS D2XX_API
    FT_Read(FT_HANDLE handle, void* buffer, uint32_t count, uint32_t* received);
__declspec(dllimport) FT_STATUS D2XX_API FT_EE_Read(FT_HANDLE handle, FT_PROGRAM_DATA* data);
__declspec(dllimport) FT_STATUS D2XX_API FT_EE_Program(FT_HANDLE handle, FT_PROGRAM_DATA* data);
__declspec(dllimport) FT_STATUS D2XX_API
    FT_SetChars(FT_HANDLE handle, uint8_t eventChar, uint8_t eventEnabled, uint8_t errorChar,
                uint8_t errorEnabled);
__declspec(dllimport) FT_STATUS D2XX_API FT_GetLatencyTimer(FT_HANDLE handle, uint8_t* timerMs);
__declspec(dllimport) FT_STATUS D2XX_API FT_SetLatencyTimer(FT_HANDLE handle, uint8_t timerMs);
// The corrector's: the chip type and the EEPROM's user area.
__declspec(dllimport) FT_STATUS D2XX_API FT_GetDeviceInfo(FT_HANDLE handle, uint32_t* type, uint32_t* id,
                                                          char* serialNumber, char* description, void* dummy);
__declspec(dllimport) FT_STATUS D2XX_API FT_EE_UASize(FT_HANDLE handle, uint32_t* size);
__declspec(dllimport) FT_STATUS D2XX_API
    FT_EE_UARead(FT_HANDLE handle, unsigned char* data, uint32_t length, uint32_t* read);
}
#endif
