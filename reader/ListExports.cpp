// Reader list and timing exports.
#include "Exports.h"
#include "zxd25.h"

using exports::Stamped;

extern "C" {

uint16_t ZXD25_CALL Enumerate(void) {
  return Stamped([](ReaderLibrary& lib) { return lib.list.Enumerate(); }, 0);
}

uint16_t ZXD25_CALL GetFirstReader(char* desc, uint16_t maxlen) {
  return Stamped([&](ReaderLibrary& lib) {
    return lib.list.RGetFirst(reinterpret_cast<uint8_t*>(desc), static_cast<int16_t>(maxlen));
  });
}

uint16_t ZXD25_CALL GetNextReader(char* desc, uint16_t maxlen) {
  return Stamped([&](ReaderLibrary& lib) {
    return lib.list.RGetNext(reinterpret_cast<uint8_t*>(desc), static_cast<int16_t>(maxlen));
  });
}

uint16_t ZXD25_CALL ReaderOpened(int16_t num) {
  return static_cast<uint16_t>(TheReaderLibrary().list.GetState(num));
}

uint16_t ZXD25_CALL GetReaderSerial(int16_t num, uint32_t* ser) {
  return Stamped([&](ReaderLibrary& lib) { return lib.list.GetReaderSerial(num, ser); });
}

uint16_t ZXD25_CALL GetReaderSerialStr(int16_t num, char* serstr) {
  return Stamped([&](ReaderLibrary& lib) { return lib.list.GetReaderSerialStr(num, serstr); });
}

uint16_t ZXD25_CALL OpenByNum(int16_t num) {
  return Stamped([&](ReaderLibrary& lib) { return lib.list.OpenByNum(num); });
}

uint16_t ZXD25_CALL CloseByNum(int16_t num) {
  return Stamped([&](ReaderLibrary& lib) { return lib.list.CloseByNum(num); });
}

uint16_t ZXD25_CALL HostGetExecutionTime(uint32_t* elapsed) {
  if (!elapsed) return kBadReply;
  const ReaderLibrary& lib = TheReaderLibrary();
  *elapsed = exports::TickDistance(lib.endStamp, lib.startStamp);
  return 0;
}

uint16_t ZXD25_CALL HostTransTmrStart(void) {
  ReaderLibrary& lib = TheReaderLibrary();
  lib.transStart = lib.clock.TickCount();
  return 0;
}

uint16_t ZXD25_CALL HostTransTmrStop(uint32_t* elapsed) {
  ReaderLibrary& lib = TheReaderLibrary();
  lib.transStop = lib.clock.TickCount();
  if (!elapsed) return kBadReply;
  *elapsed = exports::TickDistance(lib.transStop, lib.transStart);
  return 0;
}

uint16_t ZXD25_CALL Dummy(void) { return 0; }

}  // extern "C"
