#pragma once
// The two reader libraries as the typer uses them. Methods carry the exports' names
// and parameter widths; every result is 16 bits, 0 for success.

#include <cstdint>

// The maker's library for the older ZX-x12 readers.
class Zxx12Api {
 public:
  virtual ~Zxx12Api() = default;

  // Number of readers found; above 0 means this library serves a reader.
  virtual int16_t Enumerate() = 0;
  virtual uint16_t GetFirstReader(uint8_t* buffer, uint16_t size) = 0;
  virtual uint16_t OpenReader(int16_t num) = 0;
  virtual uint16_t CloseReader(int16_t num) = 0;
  // Each writes at most 16 bytes to buffer.
  virtual uint16_t ReadCardNumberRaw(int16_t num, uint16_t* type, uint8_t* buffer, int16_t* length) = 0;
  virtual uint16_t ReadMifareSecur(int16_t num, uint16_t* type, uint8_t* buffer, int16_t* length) = 0;
  virtual uint16_t ReadBankCardEx(int16_t num, uint16_t* type, uint8_t* buffer, int16_t* length) = 0;
  virtual uint16_t BeepBlink(int16_t num) = 0;
};

// Our reader library for the ZX-D25 readers; commands go to the reader it opened last.
class Zxd25Api {
 public:
  virtual ~Zxd25Api() = default;

  virtual uint16_t Enumerate() = 0;
  virtual uint16_t GetFirstReader(uint8_t* desc, uint16_t maxlen) = 0;
  virtual uint16_t OpenByNum(int16_t num) = 0;
  virtual uint16_t CloseByNum(int16_t num) = 0;
  virtual uint16_t RfFieldControl(uint8_t mode) = 0;
  virtual uint16_t GetReaderSeproData(uint8_t* b0, uint8_t* b1, uint8_t* b2, uint8_t* b3) = 0;
  // uid: 7 bytes, in and out.
  virtual uint16_t ActivateCardA3(uint8_t* uidlen, uint8_t* uid, uint8_t* ext1, uint8_t* ext2) = 0;
  virtual uint16_t MfcAuthentKeyNo(uint16_t block, uint8_t autmode, uint8_t* snr, uint16_t keyno,
                                   uint16_t keyaux) = 0;
  // data: 16 bytes.
  virtual uint16_t MfcReadBlock(uint16_t block, uint8_t* data) = 0;
  // data: 8 bytes.
  virtual uint16_t ReadCardICode(uint16_t* len, uint8_t* data) = 0;
  virtual uint16_t ReadCardEM(uint16_t* len, uint8_t* data) = 0;
  virtual uint16_t ReadCardHid(uint16_t* len, uint8_t* data) = 0;
  virtual uint16_t BeepBlink(uint8_t b0, uint8_t b1, uint8_t b2) = 0;
};

// Our reader library's exports (ZXD25.dll on Windows, linked at load time).
Zxd25Api& SystemZxd25();

#ifdef _WIN32
// The maker's library, linked at load time.
Zxx12Api& SystemZxx12();
#endif
