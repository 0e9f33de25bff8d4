{ ZXD25 reader library for Delphi and Free Pascal: the 59 functions of
  zxd25.h with exact widths. Every result is a Word: 0, one of the ZXD25_E_*
  codes, or the reader's status byte. Pointer parameters stay pointers, so nil
  passes where zxd25.h allows a null pointer.

  cdecl, never stdcall: the 32-bit library is cdecl, and a stdcall declaration
  corrupts a 32-bit program's stack after the first call. }
unit zxd25;

{$IFDEF FPC}{$MODE DELPHI}{$ENDIF}

interface

const
{$IFDEF MSWINDOWS}
  ZXD25Lib = 'ZXD25.dll';
{$ELSE}
  ZXD25Lib = 'zxd25';
{$ENDIF}

  ZXD25_OK = 0;
  ZXD25_E_NO_REPLY = 160;     { no reply, or fewer than 5 bytes of one }
  ZXD25_E_ALREADY_OPEN = 162; { OpenByNum on a reader that is open }
  ZXD25_E_WRITE_FAILED = 165; { the request was not written in full }
  ZXD25_E_NOT_OPEN = 166;     { the reader is not open, or the driver refused to open it }
  ZXD25_E_NO_READER = 167;    { empty list, number out of range, or no current reader }
  ZXD25_E_BAD_REPLY = 168;    { reply failed its check; invalid argument; unusable reply }
  ZXD25_E_OUT_OF_RANGE = 170; { an argument is out of range; nothing was sent }

{ Reader list and timing }
function Enumerate: Word; cdecl; external ZXD25Lib name 'Enumerate';
function GetFirstReader(desc: PAnsiChar; maxlen: Word): Word; cdecl; external ZXD25Lib name 'GetFirstReader';
function GetNextReader(desc: PAnsiChar; maxlen: Word): Word; cdecl; external ZXD25Lib name 'GetNextReader';
function ReaderOpened(num: SmallInt): Word; cdecl; external ZXD25Lib name 'ReaderOpened';
function GetReaderSerial(num: SmallInt; ser: PCardinal): Word; cdecl; external ZXD25Lib name 'GetReaderSerial';
{ serstr must hold 48 bytes }
function GetReaderSerialStr(num: SmallInt; serstr: PAnsiChar): Word; cdecl; external ZXD25Lib name 'GetReaderSerialStr';
function OpenByNum(num: SmallInt): Word; cdecl; external ZXD25Lib name 'OpenByNum';
function CloseByNum(num: SmallInt): Word; cdecl; external ZXD25Lib name 'CloseByNum';
function HostGetExecutionTime(elapsed: PCardinal): Word; cdecl; external ZXD25Lib name 'HostGetExecutionTime';
function HostTransTmrStart: Word; cdecl; external ZXD25Lib name 'HostTransTmrStart';
function HostTransTmrStop(elapsed: PCardinal): Word; cdecl; external ZXD25Lib name 'HostTransTmrStop';
function Dummy: Word; cdecl; external ZXD25Lib name 'Dummy';

{ Reader service }
function ReaderSoftReset: Word; cdecl; external ZXD25Lib name 'ReaderSoftReset';
function TestTranceive(len: PWord; data: PByte): Word; cdecl; external ZXD25Lib name 'TestTranceive';
function BeepBlink(b0, b1, b2: Byte): Word; cdecl; external ZXD25Lib name 'BeepBlink';
function ReadRegister(reg: Byte; value: PWord): Word; cdecl; external ZXD25Lib name 'ReadRegister';
function WriteRegister(reg: Byte; value: Byte): Word; cdecl; external ZXD25Lib name 'WriteRegister';
function RfFieldControl(mode: Byte): Word; cdecl; external ZXD25Lib name 'RfFieldControl';
{ id must hold 512 bytes }
function GetReaderId(id: PByte): Word; cdecl; external ZXD25Lib name 'GetReaderId';
function InitReaderSeproData(b0, b1, b2, b3: Byte): Word; cdecl; external ZXD25Lib name 'InitReaderSeproData';
function GetReaderSeproData(b0, b1, b2, b3: PByte): Word; cdecl; external ZXD25Lib name 'GetReaderSeproData';

{ ISO 14443-A: uid buffers are 7 bytes }
function ActivateCardA3(uidlen, uid, ext1, ext2: PByte): Word; cdecl; external ZXD25Lib name 'ActivateCardA3';
function ActivateCardA3Ex(uidlen, uid, pair, ext1, ext2: PByte): Word; cdecl; external ZXD25Lib name 'ActivateCardA3Ex';
function ActivateCardA4(option: Byte; uidlen, uid, ext1, ext2, ext3, ext4, ext5, ext6, ext7: PByte): Word; cdecl;
  external ZXD25Lib name 'ActivateCardA4';
function ActivateCardA4Ex(option: Byte; uidlen, uid, pair, ext1, ext2, ext3, ext4, ext5, ext6, ext7: PByte): Word; cdecl;
  external ZXD25Lib name 'ActivateCardA4Ex';
function HaltA: Word; cdecl; external ZXD25Lib name 'HaltA';
{ recv must hold the longest answer expected (at most 510 bytes) }
function Exchange3A(send: PByte; slen: Word; recv: PByte; rlen: PWord): Word; cdecl; external ZXD25Lib name 'Exchange3A';
function ExchangeApdu(send: PByte; slen: Word; recv: PByte; rlen: PWord): Word; cdecl; external ZXD25Lib name 'ExchangeApdu';

{ Mifare Classic }
function BlockToSector4k(block: Word): Word; cdecl; external ZXD25Lib name 'BlockToSector4k';
function SectorToBlock4k(sector: Word): Word; cdecl; external ZXD25Lib name 'SectorToBlock4k';
function MfcAuthenticateKey(block: Word; autmode: Byte; snr, key: PByte): Word; cdecl; external ZXD25Lib name 'MfcAuthenticateKey';
function MfcAuthentKeyNo(block: Word; autmode: Byte; snr: PByte; keyno, keyaux: Word): Word; cdecl;
  external ZXD25Lib name 'MfcAuthentKeyNo';
function MfcReadBlock(block: Word; data: PByte): Word; cdecl; external ZXD25Lib name 'MfcReadBlock';
function MfcWriteBlock(block: Word; data: PByte): Word; cdecl; external ZXD25Lib name 'MfcWriteBlock';
function MfcStoreKeyE2(b0, count: Byte; keys: PByte): Word; cdecl; external ZXD25Lib name 'MfcStoreKeyE2';
function MfcReadSector(sector: Word; len: PWord; data: PByte): Word; cdecl; external ZXD25Lib name 'MfcReadSector';
function MfcWriteSector(sector: Word; data: PByte): Word; cdecl; external ZXD25Lib name 'MfcWriteSector';

{ Mifare Plus SL3 }
function WritePerso(addr: Word; data: PByte): Word; cdecl; external ZXD25Lib name 'WritePerso';
function CommitPerso: Word; cdecl; external ZXD25Lib name 'CommitPerso';
function MifPlusAuthSl3(b0: Byte; keyblock, keyno: Word): Word; cdecl; external ZXD25Lib name 'MifPlusAuthSl3';
function MifPlusAuthSl3Key(b0: Byte; keyblock: Word; key: PByte): Word; cdecl; external ZXD25Lib name 'MifPlusAuthSl3Key';
function MifPlusReadBlocks(b0, b1, b2: Byte; block: Word; count: Byte; data: PByte): Word; cdecl;
  external ZXD25Lib name 'MifPlusReadBlocks';
function MifPlusWriteBlocks(b0, b1: Byte; block: Word; count: Byte; data: PByte): Word; cdecl;
  external ZXD25Lib name 'MifPlusWriteBlocks';
function MifPlusReadSector(b0, b1, b2: Byte; sector: Word; len: PWord; data: PByte): Word; cdecl;
  external ZXD25Lib name 'MifPlusReadSector';
function MifPlusWriteSector(b0, b1: Byte; sector: Word; data: PByte): Word; cdecl; external ZXD25Lib name 'MifPlusWriteSector';
function MifPlusChangeAesKey(b0: Byte; keyblock: Word; key: PByte): Word; cdecl; external ZXD25Lib name 'MifPlusChangeAesKey';
function WriteAesKeyToEe(keyno, b1: Byte; key: PByte): Word; cdecl; external ZXD25Lib name 'WriteAesKeyToEe';

{ Card identifiers: data holds 8 bytes (18 for ReadCardPanFull) }
function ReadBankAsn(len: PWord; data: PByte): Word; cdecl; external ZXD25Lib name 'ReadBankAsn';
function ReadBankAsnCoded(len: PWord; data: PByte): Word; cdecl; external ZXD25Lib name 'ReadBankAsnCoded';
function ReadArduneSmart(len: PWord; data: PByte): Word; cdecl; external ZXD25Lib name 'ReadArduneSmart';
function ReadCardB(len: PWord; data: PByte): Word; cdecl; external ZXD25Lib name 'ReadCardB';
function ReadCardBCoded(len: PWord; data: PByte): Word; cdecl; external ZXD25Lib name 'ReadCardBCoded';
function ReadCardICode(len: PWord; data: PByte): Word; cdecl; external ZXD25Lib name 'ReadCardICode';
function ReadBankCardPan(len: PWord; data: PByte): Word; cdecl; external ZXD25Lib name 'ReadBankCardPan';
function ReadCardPanHash(len: PWord; data: PByte): Word; cdecl; external ZXD25Lib name 'ReadCardPanHash';
function ReadCardEM(len: PWord; data: PByte): Word; cdecl; external ZXD25Lib name 'ReadCardEM';
function ReadCardHid(len: PWord; data: PByte): Word; cdecl; external ZXD25Lib name 'ReadCardHid';
function ReadCardCP(len: PWord; data: PByte): Word; cdecl; external ZXD25Lib name 'ReadCardCP';
function ReadCardPanFull(len: PWord; data: PByte): Word; cdecl; external ZXD25Lib name 'ReadCardPanFull';

implementation

end.
