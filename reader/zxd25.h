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
 * Typical use: Enumerate, GetFirstReader / GetNextReader, OpenByNum(n),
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

/* The library's version, the product's: ZXD25_VERSION_MAJOR.MINOR.PATCH, as
 * released (the build stamps the numbers into the header it ships). To test
 * for a release at compile time:
 *   #if ZXD25_VERSION >= ZXD25_MAKE_VERSION(2, 1, 0) */
/* clang-format off */
#define ZXD25_VERSION_MAJOR @PROJECT_VERSION_MAJOR@
#define ZXD25_VERSION_MINOR @PROJECT_VERSION_MINOR@
#define ZXD25_VERSION_PATCH @PROJECT_VERSION_PATCH@
/* clang-format on */
#define ZXD25_MAKE_VERSION(major, minor, patch) ((major)*10000L + (minor)*100L + (patch))
#define ZXD25_VERSION ZXD25_MAKE_VERSION(ZXD25_VERSION_MAJOR, ZXD25_VERSION_MINOR, ZXD25_VERSION_PATCH)

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes raised by the library itself. */
enum {
  ZXD25_OK = 0,
  ZXD25_E_NO_REPLY = 160,     /* no reply, or fewer than 5 bytes of one */
  ZXD25_E_ALREADY_OPEN = 162, /* OpenByNum on a reader that is open */
  ZXD25_E_WRITE_FAILED = 165, /* the request was not written in full */
  ZXD25_E_NOT_OPEN = 166,     /* the reader is not open, or the driver refused to open it */
  ZXD25_E_NO_READER = 167,    /* empty list, number out of range, or no current reader */
  ZXD25_E_BAD_REPLY = 168,    /* reply failed its check; invalid argument; unusable reply */
  ZXD25_E_OUT_OF_RANGE = 170  /* an argument is out of range; nothing was sent */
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

/* ---- Reader service ------------------------------------------------------
 * Commands go to the current reader (OpenByNum). "Link rule": the result is
 * the exchange's, the reader's status byte is not looked at. "Status rule":
 * the exchange's result, else the reader's status byte (1..255), else 0; only
 * then are out-parameters written. Out-parameters are left as they were on
 * every failure. */

/* Software reset of the reader. Link rule. */
uint16_t ZXD25_CALL ReaderSoftReset(void);

/* Sends *len bytes of data as a transmission test; the reply is not handed
 * back. Link rule. Keep *len within 505 (250 when every byte is 0xFA..0xFF):
 * a request whose frame exceeds the 512-byte serial buffer gets 168 unsent.
 * 168 when len is null, or data is null with *len > 0. */
uint16_t ZXD25_CALL TestTranceive(const uint16_t* len, const uint8_t* data);

/* Beep and blink; the bytes are the firmware's (1, 1, 10: one short signal).
 * Link rule: 0 even when the reader reports a status. */
uint16_t ZXD25_CALL BeepBlink(uint8_t b0, uint8_t b1, uint8_t b2);

/* Reads one reader register into *value (zero-extended). Status rule.
 * 168 when value is null (nothing sent) or when the reply carried no data
 * byte (value untouched). */
uint16_t ZXD25_CALL ReadRegister(uint8_t reg, uint16_t* value);

/* Writes one reader register. Status rule. */
uint16_t ZXD25_CALL WriteRegister(uint8_t reg, uint8_t value);

/* Switches the RF field: mode 0, 1 or 2 (2 before Type A or I-Code reads,
 * 0 before EM or HID reads). Link rule. Any other mode: 168, nothing sent. */
uint16_t ZXD25_CALL RfFieldControl(uint8_t mode);

/* Copies the reader's identification bytes to id; no length is handed back,
 * so id must hold the longest identification (at most 512 bytes). Status
 * rule. 168 when id is null (nothing sent), or when the reply carried no
 * identification byte or claims more bytes than it carried (id untouched). */
uint16_t ZXD25_CALL GetReaderId(uint8_t* id);

/* Stores the four-byte sepro record in the reader. Status rule. */
uint16_t ZXD25_CALL InitReaderSeproData(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3);

/* Reads the sepro record back: four bytes whatever the reply's length word.
 * Status rule. 168 when any pointer is null (nothing sent) or when the reply
 * carried fewer than four data bytes (b0 to b3 untouched). */
uint16_t ZXD25_CALL GetReaderSeproData(uint8_t* b0, uint8_t* b1, uint8_t* b2, uint8_t* b3);

/* ---- ISO 14443-A -----------------------------------------------------------
 * All use the status rule. uid buffers are 7 bytes: the library may read all
 * 7 and writes the UID's 4 or 7. On the way in, *uidlen 1..7 with a uid buffer
 * sends all 7 buffer bytes; otherwise zeros are sent (the usual call passes
 * *uidlen = 0). On success *uidlen becomes the UID's length, 4 or 7; any other
 * length the reader reports (10-byte UIDs included) gives 168 and nothing is
 * written. The ext and pair bytes are the firmware's and passed through; a
 * null ext or pair pointer just skips that byte. A null uidlen gives 168 with
 * nothing sent; a reply shorter than its layout gives 168. */

/* Activates a Type A card to ISO 14443-3 level. A null uid still delivers the
 * length and ext bytes. */
uint16_t ZXD25_CALL ActivateCardA3(uint8_t* uidlen, uint8_t* uid, uint8_t* ext1, uint8_t* ext2);

/* As ActivateCardA3, also handing back the two-byte pair. A null uid fails
 * with 168 after the exchange. */
uint16_t ZXD25_CALL ActivateCardA3Ex(uint8_t* uidlen, uint8_t* uid, uint8_t* pair, uint8_t* ext1,
                                     uint8_t* ext2);

/* Activates a Type A card to ISO 14443-4 level. */
uint16_t ZXD25_CALL ActivateCardA4(uint8_t option, uint8_t* uidlen, uint8_t* uid, uint8_t* ext1,
                                   uint8_t* ext2, uint8_t* ext3, uint8_t* ext4, uint8_t* ext5, uint8_t* ext6,
                                   uint8_t* ext7);

/* As ActivateCardA4, also handing back the pair. A null uid fails with 168
 * after the exchange. */
uint16_t ZXD25_CALL ActivateCardA4Ex(uint8_t option, uint8_t* uidlen, uint8_t* uid, uint8_t* pair,
                                     uint8_t* ext1, uint8_t* ext2, uint8_t* ext3, uint8_t* ext4,
                                     uint8_t* ext5, uint8_t* ext6, uint8_t* ext7);

/* Puts the active card to sleep. */
uint16_t ZXD25_CALL HaltA(void);

/* Sends slen (1..256) bytes to the active card at ISO 14443-3 level; the
 * answer goes to recv and its length to *rlen. recv must hold the longest
 * answer expected (at most 510 bytes). 168 with nothing sent for a null
 * pointer or slen out of range; 168 with nothing written when the reply's
 * length word exceeds the answer bytes it carried. */
uint16_t ZXD25_CALL Exchange3A(const uint8_t* send, uint16_t slen, uint8_t* recv, uint16_t* rlen);

/* As Exchange3A for an APDU at ISO 14443-4 level (after ActivateCardA4). */
uint16_t ZXD25_CALL ExchangeApdu(const uint8_t* send, uint16_t slen, uint8_t* recv, uint16_t* rlen);

/* ---- Mifare Classic --------------------------------------------------------
 * Works on the card ActivateCardA3 (or A4) activated last. Layout of a 4K card
 * (a 1K card has sectors 0..15): sectors 0..31 have 4 blocks from 4 x sector,
 * sectors 32..39 have 16 blocks from 128 + 16 x (sector - 32); a block is 16
 * bytes and the last block of a sector is its trailer (keys, access bits).
 * Authenticate a sector (with any block of it) before reading or writing it.
 * Status rule throughout; a failed authentication, or access to a sector not
 * authenticated, comes back as the reader's status byte. Out-parameters are
 * left as they were on every failure. 16-bit numbers travel low byte first.
 *
 * snr is the card's 4-byte serial: the whole UID of a 4-byte UID card, UID
 * bytes 3..6 of a 7-byte one. autmode, keyno, keyaux and b0 are the reader's:
 * the card typer authenticates with autmode 0x0A (key A) and the reader's
 * stored key 0; 0x0B selects key B. Keys are 6 bytes. The library keeps no
 * key: the request bytes it built are cleared when the call returns.
 *
 * Null pointers give 168 with nothing sent, also where a caller might expect
 * the pointer to go unused (MfcReadBlock's data, the sector reads' len), so
 * no call ever writes through a null pointer. */

/* Sector of a block in the 4K layout: block / 4 below 128, else block / 16
 * + 24. No range check: block 256 gives 40. */
uint16_t ZXD25_CALL BlockToSector4k(uint16_t block);

/* First block of a sector in the 4K layout: 4 x sector below 32, else
 * 128 + 16 x (sector - 32), modulo 65536. No range check: 40 gives 256. */
uint16_t ZXD25_CALL SectorToBlock4k(uint16_t sector);

/* Authenticates the sector of block with the 6-byte key given. 168 when snr
 * or key is null. */
uint16_t ZXD25_CALL MfcAuthenticateKey(uint16_t block, uint8_t autmode, const uint8_t* snr,
                                       const uint8_t* key);

/* Authenticates the sector of block with key number keyno of the reader's key
 * memory (see MfcStoreKeyE2). 168 when snr is null. */
uint16_t ZXD25_CALL MfcAuthentKeyNo(uint16_t block, uint8_t autmode, const uint8_t* snr, uint16_t keyno,
                                    uint16_t keyaux);

/* Reads one block into data (16 bytes). Bytes a short reply did not carry
 * come as zeros. 168 when data is null, or when the reply claims more bytes
 * than it carried (data untouched). */
uint16_t ZXD25_CALL MfcReadBlock(uint16_t block, uint8_t* data);

/* Writes the 16 bytes of data to one block. 168 when data is null. */
uint16_t ZXD25_CALL MfcWriteBlock(uint16_t block, const uint8_t* data);

/* Stores count 6-byte keys (count 0..21) in the reader's key memory, the
 * first at position b0; no card needed. 168 when keys is null or count is
 * above 21 (nothing sent). */
uint16_t ZXD25_CALL MfcStoreKeyE2(uint8_t b0, uint8_t count, const uint8_t* keys);

/* Reads the data blocks of a sector (its trailer excluded): *len = the number
 * of bytes written to data; data must hold 240 bytes. 170 for sector 40 and
 * above, then 168 for a null len or data (both before anything is sent); 168
 * when the reply claims more bytes than it carried, or more than the sector
 * holds (48 bytes for sectors 0..31, 240 for 32..39): nothing is written and
 * *len is left as it was. */
uint16_t ZXD25_CALL MfcReadSector(uint16_t sector, uint16_t* len, uint8_t* data);

/* Writes the data blocks of a sector: 48 bytes of data for sectors 0..31,
 * 240 for sectors 32..39; the trailer is not written. 170 for sector 40 and
 * above, then 168 for a null data. */
uint16_t ZXD25_CALL MfcWriteSector(uint16_t sector, const uint8_t* data);

/* ---- Mifare Plus SL3 ---------------------------------------------------------
 * Personalise a fresh card (WritePerso as often as needed, then CommitPerso),
 * then activate it, authenticate with an AES key held by the reader or given,
 * and read or write blocks and sectors (the sector layout of Mifare Classic
 * 4K). Keys are 16 bytes; keyblock is the card's number of the key concerned
 * (0x4000 + 2 x sector for a sector's key A, + 1 for its key B). b0, b1, b2
 * are the reader's option bytes, passed through. Status rule throughout; on
 * failure nothing is written to the caller. As for Mifare Classic, null
 * pointers give 168 with nothing sent, and the request bytes built from the
 * caller's keys and data are cleared when the call returns. */

/* Writes 16 bytes of personalisation data (a block or a key) at addr of an
 * unpersonalised card. 168 when data is null. */
uint16_t ZXD25_CALL WritePerso(uint16_t addr, const uint8_t* data);

/* Ends the personalisation: the card works at security level 3 from now on. */
uint16_t ZXD25_CALL CommitPerso(void);

/* Authenticates with the reader's AES key slot keyno (see WriteAesKeyToEe)
 * against the card's key keyblock. */
uint16_t ZXD25_CALL MifPlusAuthSl3(uint8_t b0, uint16_t keyblock, uint16_t keyno);

/* Authenticates with the 16-byte key given. 168 when key is null. */
uint16_t ZXD25_CALL MifPlusAuthSl3Key(uint8_t b0, uint16_t keyblock, const uint8_t* key);

/* Reads count (1..3) blocks from block on into data (count x 16 bytes). 170
 * for count out of range, then 168 for a null data (nothing sent); 168 with
 * data untouched unless the reply is exactly count x 16 bytes. */
uint16_t ZXD25_CALL MifPlusReadBlocks(uint8_t b0, uint8_t b1, uint8_t b2, uint16_t block, uint8_t count,
                                      uint8_t* data);

/* Writes count (1..3) blocks from data (count x 16 bytes). 170 for count out
 * of range, then 168 for a null data. */
uint16_t ZXD25_CALL MifPlusWriteBlocks(uint8_t b0, uint8_t b1, uint16_t block, uint8_t count,
                                       const uint8_t* data);

/* Reads the data blocks of a sector, as MfcReadSector: data must hold 240
 * bytes; 170 for sector 40 and above, then 168 for a null len or data. */
uint16_t ZXD25_CALL MifPlusReadSector(uint8_t b0, uint8_t b1, uint8_t b2, uint16_t sector, uint16_t* len,
                                      uint8_t* data);

/* Writes the data blocks of a sector (48 or 240 bytes), as MfcWriteSector. */
uint16_t ZXD25_CALL MifPlusWriteSector(uint8_t b0, uint8_t b1, uint16_t sector, const uint8_t* data);

/* Changes the card's AES key keyblock to key. 168 when key is null. */
uint16_t ZXD25_CALL MifPlusChangeAesKey(uint8_t b0, uint16_t keyblock, const uint8_t* key);

/* Stores an AES key in the reader's key slot keyno (0..15); no card needed.
 * 170 for keyno above 15, then 168 for a null key. */
uint16_t ZXD25_CALL WriteAesKeyToEe(uint8_t keyno, uint8_t b1, const uint8_t* key);

/* ---- Card identifiers --------------------------------------------------
 * Each asks the reader for a card of one kind and hands back its identifier:
 * *len = the number of bytes written to data (0 on every failure), data
 * holds 8 bytes (18 for ReadCardPanFull). Status rule: any non-zero result
 * means no card of this kind was read. 168 when data is null (nothing sent,
 * *len = 0), when the identifier is empty or longer than its bound, or when
 * the reply claims more bytes than it carried; len must not be null (168,
 * nothing sent). Switch the field first: RfFieldControl(2) for HF cards
 * (I-Code, Type B, bank), RfFieldControl(0) for EM and HID. */
uint16_t ZXD25_CALL ReadBankAsn(uint16_t* len, uint8_t* data);
uint16_t ZXD25_CALL ReadBankAsnCoded(uint16_t* len, uint8_t* data);
uint16_t ZXD25_CALL ReadArduneSmart(uint16_t* len, uint8_t* data);
uint16_t ZXD25_CALL ReadCardB(uint16_t* len, uint8_t* data);
uint16_t ZXD25_CALL ReadCardBCoded(uint16_t* len, uint8_t* data);
uint16_t ZXD25_CALL ReadCardICode(uint16_t* len, uint8_t* data);
uint16_t ZXD25_CALL ReadBankCardPan(uint16_t* len, uint8_t* data);
uint16_t ZXD25_CALL ReadCardPanHash(uint16_t* len, uint8_t* data);
uint16_t ZXD25_CALL ReadCardEM(uint16_t* len, uint8_t* data);
uint16_t ZXD25_CALL ReadCardHid(uint16_t* len, uint8_t* data);
uint16_t ZXD25_CALL ReadCardCP(uint16_t* len, uint8_t* data);
uint16_t ZXD25_CALL ReadCardPanFull(uint16_t* len, uint8_t* data);

#ifdef __cplusplus
}
#endif

#endif /* ZXD25_H */
