#pragma once
// The ZX-x12 library's exports as the typer imports them, under a prefix (see
// ZXx12_import.def). Every result is 16 bits, 0 for success.

#include <cstdint>

#define ZXX12_IMPORT extern "C" __declspec(dllimport)

ZXX12_IMPORT int16_t Zxx12Enumerate();
ZXX12_IMPORT uint16_t Zxx12GetFirstReader(uint8_t* buffer, uint16_t size);
ZXX12_IMPORT uint16_t Zxx12OpenReader(int16_t num);
ZXX12_IMPORT uint16_t Zxx12CloseReader(int16_t num);
ZXX12_IMPORT uint16_t Zxx12ReadCardNumberRaw(int16_t num, uint16_t* type, uint8_t* buffer, int16_t* length);
ZXX12_IMPORT uint16_t Zxx12ReadMifareSecur(int16_t num, uint16_t* type, uint8_t* buffer, int16_t* length);
ZXX12_IMPORT uint16_t Zxx12ReadBankCardEx(int16_t num, uint16_t* type, uint8_t* buffer, int16_t* length);
ZXX12_IMPORT uint16_t Zxx12BeepBlink(int16_t num);
