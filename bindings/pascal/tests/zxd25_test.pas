{ The Pascal unit over libzxd25.so and the simulated driver serving
  sim/scenarios/demo.scn, compiled with fpc in Delphi mode. }
program zxd25_test;

{$IFDEF FPC}{$MODE DELPHI}{$ENDIF}

uses SysUtils, zxd25;

const
  Transport: array[0..5] of Byte = ($FF, $FF, $FF, $FF, $FF, $FF);
  Sector2Key: array[0..5] of Byte = ($A0, $A1, $A2, $A3, $A4, $A5);
  AuthRefused = 4; { the simulated reader's status for a wrong key }

var
  Failures: Integer = 0;

procedure Expect(ok: Boolean; const what: string);
begin
  if ok then Exit;
  Inc(Failures);
  WriteLn('FAIL: ', what);
end;

function Hex(p: PByte; n: Integer): string;
var
  i: Integer;
begin
  Result := '';
  for i := 0 to n - 1 do
  begin
    if i > 0 then Result := Result + ' ';
    Result := Result + IntToHex(PByte(PAnsiChar(p) + i)^, 2);
  end;
end;

var
  text: array[0..63] of AnsiChar;
  serstr: array[0..47] of AnsiChar;
  serial: Cardinal;
  uidlen: Byte;
  uid: array[0..6] of Byte;
  block: array[0..15] of Byte;
  id: array[0..7] of Byte;
  len: Word;
  ms: Cardinal;
begin
  Expect(Enumerate = 2, 'two readers listed');
  Expect(GetFirstReader(text, SizeOf(text)) = ZXD25_OK, 'GetFirstReader');
  Expect(StrPas(text) = 'ZX-D25 Reader (815-12-0235)', 'reader 0: ' + string(StrPas(text)));
  Expect(GetNextReader(text, SizeOf(text)) = ZXD25_OK, 'GetNextReader');
  Expect(StrPas(text) = 'ZX-D25 Reader (841-13-2345)', 'reader 1: ' + string(StrPas(text)));
  Expect(GetNextReader(text, SizeOf(text)) = ZXD25_E_NO_READER, 'past the end: 167');
  Expect((GetReaderSerial(1, @serial) = 0) and (serial = 841132345), 'serial of reader 1');
  Expect((GetReaderSerialStr(0, serstr) = 0) and (StrPas(serstr) = '815-12-0235'), 'serial text of reader 0');

  Expect(OpenByNum(0) = ZXD25_OK, 'open reader 0');
  Expect(OpenByNum(0) = ZXD25_E_ALREADY_OPEN, 'open it again: 162');
  Expect(OpenByNum(0) = ZXD25_E_ALREADY_OPEN, 'still 162');
  Expect((CloseByNum(0) = 0) and (OpenByNum(0) = 0), 'close and open again');
  Expect(RfFieldControl(2) = ZXD25_OK, 'HF field');
  uidlen := 0;
  Expect(ActivateCardA3(@uidlen, @uid, nil, nil) = ZXD25_OK, 'Type A card activated');
  Expect(Hex(@uid, uidlen) = '04 A1 B2 C3', 'Type A UID ' + Hex(@uid, uidlen));
  Expect(BeepBlink(1, 1, 10) = ZXD25_OK, 'beep');
  Expect((HostGetExecutionTime(@ms) = 0) and (ms < 500), 'the beep took under 500 ms');

  Expect(MfcAuthenticateKey(4, $0A, @uid, @Sector2Key) = AuthRefused, 'wrong key: the reader''s status');
  Expect(MfcReadBlock(4, @block) <> ZXD25_OK, 'no read without authentication');
  Expect(MfcAuthenticateKey(4, $0A, @uid, @Transport) = ZXD25_OK, 'transport key');
  Expect(MfcReadBlock(4, @block) = ZXD25_OK, 'read block 4');
  Expect(Hex(@block, 4) = '00 12 D6 87', 'block 4 holds the card number: ' + Hex(@block, 16));
  Expect(MfcReadSector(40, @len, @block) = ZXD25_E_OUT_OF_RANGE, 'sector 40: 170');
  Expect(CloseByNum(0) = ZXD25_OK, 'close reader 0');

  Expect(OpenByNum(1) = ZXD25_OK, 'open reader 1');
  Expect(RfFieldControl(0) = ZXD25_OK, 'LF field');
  Expect(ReadCardEM(@len, @id) = ZXD25_OK, 'EM card read');
  Expect(Hex(@id, len) = '01 23 45 67 89', 'EM identifier ' + Hex(@id, len));
  Expect((ReadCardHid(@len, @id) <> ZXD25_OK) and (len = 0), 'no HID card, len 0');
  Expect(CloseByNum(1) = ZXD25_OK, 'close reader 1');
  Expect(OpenByNum(5) = ZXD25_E_NO_READER, 'no reader 5');
  Expect((BlockToSector4k(130) = 32) and (SectorToBlock4k(33) = 144), '4K layout');

  if Failures = 0 then WriteLn('Pascal unit ok') else WriteLn(Failures, ' failure(s)');
  if Failures <> 0 then Halt(1);
end.
