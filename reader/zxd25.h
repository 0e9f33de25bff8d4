/*
 * ZXD25 reader library: the ZX-D25 desktop contactless card readers behind a
 * USB-serial bridge. Flat C functions over one process-wide reader list.
 *
 * Calling convention: 64-bit Windows uses the standard x64 convention; 32-bit
 * Windows uses cdecl (the caller removes the arguments). Names are undecorated
 * in both builds.
 *
 * Every function returns an unsigned 16-bit result: 0 for success, one of the
 * ZXD25_E_* codes raised by the library, or the reader's status byte (1..255)
 * passed through. Nothing is thrown, logged or shown. All buffers belong to the
 * caller; the library keeps no pointer after a call. The library has no locks:
 * make one call at a time.
 *
 * Typical use: ZXD25_Enumerate, GetFirstReader / GetNextReader, OpenByNum(n),
 * then commands (they go to the current reader), CloseByNum(n) at the end.
 */
#ifndef ZXD25_H
#define ZXD25_H

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define ZXD25_CALL __cdecl
#else
#define ZXD25_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes raised by the library itself. */
enum {
  ZXD25_OK = 0,
  ZXD25_E_NO_REPLY = 160,      /* no reply, or fewer than 5 bytes of one */
  ZXD25_E_ALREADY_OPEN = 162,  /* OpenByNum on a reader that is open */
  ZXD25_E_WRITE_FAILED = 165,  /* the request was not written in full */
  ZXD25_E_NOT_OPEN = 166,      /* the reader is not open, or the driver refused to open it */
  ZXD25_E_NO_READER = 167,     /* empty list, number out of range, or no current reader */
  ZXD25_E_BAD_REPLY = 168,     /* reply failed its check; invalid argument; unusable reply */
  ZXD25_E_OUT_OF_RANGE = 170   /* an argument is out of range; nothing was sent */
};

/* ---- Reader list --------------------------------------------------------
 * Reader numbers are list indexes 0..count-1 (only the low 16 bits count).
 * A reader's display text is "<description> (<serial number>)", 8-bit ANSI. */

/* Closes any open reader, then lists the readers on the bus afresh.
 * Returns how many were found (0 when the driver cannot count devices). */
uint16_t ZXD25_CALL Enumerate(void);

/* Copies reader 0's text into desc (maxlen bytes, zero-filled, always
 * 0-terminated, cut to maxlen-1 characters) and makes it current.
 * maxlen 0 or 32768 and above writes nothing. 0, or 167 for an empty list. */
uint16_t ZXD25_CALL GetFirstReader(char* desc, uint16_t maxlen);

/* As GetFirstReader for the next reader; the first call after loading gives
 * reader 0. Past the end: 167 (and no reader is usable until one is chosen). */
uint16_t ZXD25_CALL GetNextReader(char* desc, uint16_t maxlen);

/* 1 when reader num is open, 0 when not open or no such reader, 167 when the
 * list is empty. Takes no time stamps. */
uint16_t ZXD25_CALL ReaderOpened(int16_t num);

/* The reader's decoded serial number. 0 or 167; 168 when ser is null. */
uint16_t ZXD25_CALL GetReaderSerial(int16_t num, uint32_t* ser);

/* The printed serial number ("815-12-0235"), 0-terminated, at most 48 bytes
 * written: serstr must hold 48. 0 or 167; 168 when serstr is null. */
uint16_t ZXD25_CALL GetReaderSerialStr(int16_t num, char* serstr);

/* Opens reader num (115200 baud, 8N1, no flow control) and makes it current.
 * 0; 162 already open (then no reader is current); 166 the driver refused;
 * 167 no such reader. */
uint16_t ZXD25_CALL OpenByNum(int16_t num);

/* Closes reader num (also one never opened); afterwards no reader is
 * current. 0 or 167. */
uint16_t ZXD25_CALL CloseByNum(int16_t num);

/* ---- Timing ---------------------------------------------------------------
 * Every function above and every command takes a start and an end tick stamp,
 * except ReaderOpened, the three below and Dummy. */

/* Milliseconds the last stamped call took. Always 0; 168 when elapsed is null. */
uint16_t ZXD25_CALL HostGetExecutionTime(uint32_t* elapsed);

/* Starts the host's transaction timer. Always 0. */
uint16_t ZXD25_CALL HostTransTmrStart(void);

/* Milliseconds since HostTransTmrStart. Always 0; 168 when elapsed is null. */
uint16_t ZXD25_CALL HostTransTmrStop(uint32_t* elapsed);

/* Does nothing. Always 0. */
uint16_t ZXD25_CALL Dummy(void);

#ifdef __cplusplus
}
#endif

#endif /* ZXD25_H */
