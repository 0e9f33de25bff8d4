// ZXD25 reader library for C# (.NET Framework, .NET 5+ and Mono): add this
// one file to a project. NativeMethods declares the 59 functions of zxd25.h
// with exact widths; Reader over them opens one reader, throws ZxdException
// for every non-zero result and closes it on Dispose.
//
// The library is cdecl on 32-bit Windows (never stdcall) and uses the one
// platform convention elsewhere. Run the process at the DLL's width: a 64-bit
// (or AnyCPU) process loads the 64-bit ZXD25.dll, a 32-bit one the 32-bit DLL.
using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;
using System.Text;

namespace Zxd25
{
    /// <summary>The library's functions as they stand. Every result is a ushort:
    /// 0, a code of <see cref="ResultCode"/> or the reader's status byte.</summary>
    public static class NativeMethods
    {
        // "zxd25" finds ZXD25.dll on Windows (names are case-blind there) and
        // libzxd25.so on Linux, under .NET and Mono alike.
        public const string Library = "zxd25";

        // ---- Reader list and timing
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern ushort Enumerate();
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern ushort GetFirstReader([Out] byte[] desc, ushort maxlen);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern ushort GetNextReader([Out] byte[] desc, ushort maxlen);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern ushort ReaderOpened(short num);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern ushort GetReaderSerial(short num, out uint ser);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern ushort GetReaderSerialStr(short num, [Out] byte[] serstr);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern ushort OpenByNum(short num);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern ushort CloseByNum(short num);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern ushort HostGetExecutionTime(out uint elapsed);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern ushort HostTransTmrStart();
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern ushort HostTransTmrStop(out uint elapsed);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern ushort Dummy();

        // ---- Reader service
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern ushort ReaderSoftReset();
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern ushort TestTranceive(ref ushort len, byte[] data);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern ushort BeepBlink(byte b0, byte b1, byte b2);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern ushort ReadRegister(byte reg, out ushort value);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern ushort WriteRegister(byte reg, byte value);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern ushort RfFieldControl(byte mode);
        /// <summary>id must hold 512 bytes.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern ushort GetReaderId([Out] byte[] id);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern ushort InitReaderSeproData(byte b0, byte b1, byte b2, byte b3);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern ushort GetReaderSeproData(out byte b0, out byte b1, out byte b2, out byte b3);

        // ---- ISO 14443-A: uid buffers are 7 bytes, uidlen goes in and comes back
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern ushort ActivateCardA3(ref byte uidlen, [In, Out] byte[] uid, out byte ext1, out byte ext2);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern ushort ActivateCardA3Ex(ref byte uidlen, [In, Out] byte[] uid, [Out] byte[] pair,
            out byte ext1, out byte ext2);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern ushort ActivateCardA4(byte option, ref byte uidlen, [In, Out] byte[] uid, out byte ext1,
            out byte ext2, out byte ext3, out byte ext4, out byte ext5, out byte ext6, out byte ext7);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern ushort ActivateCardA4Ex(byte option, ref byte uidlen, [In, Out] byte[] uid, [Out] byte[] pair,
            out byte ext1, out byte ext2, out byte ext3, out byte ext4, out byte ext5, out byte ext6, out byte ext7);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern ushort HaltA();
        /// <summary>recv must hold the longest answer expected (at most 510 bytes).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern ushort Exchange3A(byte[] send, ushort slen, [Out] byte[] recv, out ushort rlen);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern ushort ExchangeApdu(byte[] send, ushort slen, [Out] byte[] recv, out ushort rlen);

        // ---- Mifare Classic
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern ushort BlockToSector4k(ushort block);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern ushort SectorToBlock4k(ushort sector);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern ushort MfcAuthenticateKey(ushort block, byte autmode, byte[] snr, byte[] key);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern ushort MfcAuthentKeyNo(ushort block, byte autmode, byte[] snr, ushort keyno, ushort keyaux);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern ushort MfcReadBlock(ushort block, [Out] byte[] data);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern ushort MfcWriteBlock(ushort block, byte[] data);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern ushort MfcStoreKeyE2(byte b0, byte count, byte[] keys);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern ushort MfcReadSector(ushort sector, out ushort len, [Out] byte[] data);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern ushort MfcWriteSector(ushort sector, byte[] data);

        // ---- Mifare Plus SL3
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern ushort WritePerso(ushort addr, byte[] data);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern ushort CommitPerso();
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern ushort MifPlusAuthSl3(byte b0, ushort keyblock, ushort keyno);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern ushort MifPlusAuthSl3Key(byte b0, ushort keyblock, byte[] key);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern ushort MifPlusReadBlocks(byte b0, byte b1, byte b2, ushort block, byte count, [Out] byte[] data);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern ushort MifPlusWriteBlocks(byte b0, byte b1, ushort block, byte count, byte[] data);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern ushort MifPlusReadSector(byte b0, byte b1, byte b2, ushort sector, out ushort len,
            [Out] byte[] data);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern ushort MifPlusWriteSector(byte b0, byte b1, ushort sector, byte[] data);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern ushort MifPlusChangeAesKey(byte b0, ushort keyblock, byte[] key);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern ushort WriteAesKeyToEe(byte keyno, byte b1, byte[] key);

        // ---- Card identifiers: data holds 8 bytes (18 for ReadCardPanFull)
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern ushort ReadBankAsn(out ushort len, [Out] byte[] data);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern ushort ReadBankAsnCoded(out ushort len, [Out] byte[] data);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern ushort ReadArduneSmart(out ushort len, [Out] byte[] data);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern ushort ReadCardB(out ushort len, [Out] byte[] data);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern ushort ReadCardBCoded(out ushort len, [Out] byte[] data);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern ushort ReadCardICode(out ushort len, [Out] byte[] data);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern ushort ReadBankCardPan(out ushort len, [Out] byte[] data);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern ushort ReadCardPanHash(out ushort len, [Out] byte[] data);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern ushort ReadCardEM(out ushort len, [Out] byte[] data);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern ushort ReadCardHid(out ushort len, [Out] byte[] data);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern ushort ReadCardCP(out ushort len, [Out] byte[] data);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern ushort ReadCardPanFull(out ushort len, [Out] byte[] data);
    }

    /// <summary>Result codes the library raises itself; 1..255 otherwise is the reader's status byte.</summary>
    public enum ResultCode : ushort
    {
        Ok = 0,
        NoReply = 160,
        AlreadyOpen = 162,
        WriteFailed = 165,
        NotOpen = 166,
        NoReader = 167,
        BadReply = 168,
        OutOfRange = 170,
    }

    /// <summary>A library call returned a non-zero result.</summary>
    public class ZxdException : Exception
    {
        public ZxdException(ushort code, string function)
            : base(function + ": " + code + ", " + Meaning(code))
        {
            Code = code;
            Function = function;
        }

        public ushort Code { get; private set; }
        public string Function { get; private set; }

        /// <summary>True when Code is the reader's status byte, not one of the library's own codes.</summary>
        public bool IsReaderStatus { get { return !Enum.IsDefined(typeof(ResultCode), Code); } }

        public static string Meaning(ushort code)
        {
            switch ((ResultCode)code)
            {
                case ResultCode.Ok: return "success";
                case ResultCode.NoReply: return "no reply from the reader in time";
                case ResultCode.AlreadyOpen: return "the reader is already open";
                case ResultCode.WriteFailed: return "the request was not written in full";
                case ResultCode.NotOpen: return "the reader is not open, or another program holds it";
                case ResultCode.NoReader: return "no such reader, or no current reader";
                case ResultCode.BadReply: return "bad reply from the reader, or an invalid argument";
                case ResultCode.OutOfRange: return "an argument is out of range; nothing was sent";
                default: return "status byte of the reader";
            }
        }

        internal static void Check(ushort result, string function)
        {
            if (result != 0) throw new ZxdException(result, function);
        }
    }

    public sealed class ReaderInfo
    {
        public int Number { get; internal set; }
        /// <summary>"ZX-D25 Reader (815-12-0235)"</summary>
        public string Text { get; internal set; }
        /// <summary>"815-12-0235": names a reader across sessions; its number may change.</summary>
        public string Serial { get; internal set; }
    }

    /// <summary>One open reader; commands go to it. The library serves one reader at
    /// a time per process and has no locks: this class takes one lock around each
    /// call and allows one open Reader at a time.</summary>
    public sealed class Reader : IDisposable
    {
        static readonly object Lock = new object();
        static Reader open;
        static bool listed;
        readonly short number;
        bool disposed;
        byte[] uid = new byte[0];

        public const byte KeyA = 0x0A;
        public const byte KeyB = 0x0B;

        /// <summary>Lists the readers on the bus afresh (numbers 0..count-1).</summary>
        public static IList<ReaderInfo> List()
        {
            lock (Lock)
            {
                if (open != null)
                    throw new InvalidOperationException("Dispose the open Reader before listing: listing closes it");
                var found = new List<ReaderInfo>();
                int count = NativeMethods.Enumerate();
                listed = true;
                var text = new byte[256];
                var serial = new byte[48];
                for (int n = 0; n < count; ++n)
                {
                    ushort rc = n == 0 ? NativeMethods.GetFirstReader(text, (ushort)text.Length)
                                       : NativeMethods.GetNextReader(text, (ushort)text.Length);
                    if (rc != 0) break;
                    ZxdException.Check(NativeMethods.GetReaderSerialStr((short)n, serial), "GetReaderSerialStr");
                    found.Add(new ReaderInfo { Number = n, Text = Decode(text), Serial = Decode(serial) });
                }
                return found;
            }
        }

        public Reader(int number)
        {
            if (number < short.MinValue || number > short.MaxValue)
                throw new ArgumentOutOfRangeException("number");
            lock (Lock)
            {
                if (open != null)
                    throw new InvalidOperationException("Another Reader is open: the library serves one reader at a time");
                if (!listed) List();
                ZxdException.Check(NativeMethods.OpenByNum((short)number), "OpenByNum");
                this.number = (short)number;
                open = this;
            }
        }

        public int Number { get { return number; } }

        public void Dispose()
        {
            lock (Lock)
            {
                if (disposed) return;
                disposed = true;
                open = null;
                ZxdException.Check(NativeMethods.CloseByNum(number), "CloseByNum");
            }
        }

        delegate ushort Call();

        void Run(string function, Call call)
        {
            lock (Lock)
            {
                if (disposed) throw new ObjectDisposedException("Reader");
                ZxdException.Check(call(), function);
            }
        }

        static string Decode(byte[] text)
        {
            int n = Array.IndexOf(text, (byte)0);
            return Encoding.Default.GetString(text, 0, n < 0 ? text.Length : n);
        }

        static byte[] Exact(byte[] data, int size, string what)
        {
            if (data == null || data.Length != size)
                throw new ArgumentException(what + " must be " + size + " bytes");
            return data;
        }

        static byte[] Head(byte[] data, int n)
        {
            var r = new byte[n];
            Array.Copy(data, r, n);
            return r;
        }

        // ---- Reader service

        /// <summary>RF field: 2 before Type A, I-Code, Type B or bank cards; 0 before EM or HID.</summary>
        public void Field(byte mode) { Run("RfFieldControl", () => NativeMethods.RfFieldControl(mode)); }

        /// <summary>Beep and blink; the default is one short signal.</summary>
        public void Beep(byte b0 = 1, byte b1 = 1, byte b2 = 10) { Run("BeepBlink", () => NativeMethods.BeepBlink(b0, b1, b2)); }

        /// <summary>Milliseconds the last library call took.</summary>
        public uint LastCallMs()
        {
            uint ms = 0;
            Run("HostGetExecutionTime", () => NativeMethods.HostGetExecutionTime(out ms));
            return ms;
        }

        // ---- ISO 14443-A

        /// <summary>Activates a Type A card (ISO 14443-3); returns its UID (4 or 7 bytes).
        /// With want, asks for that card.</summary>
        public byte[] ActivateA3(byte[] want = null)
        {
            byte len = (byte)(want == null ? 0 : want.Length);
            var buf = UidBuffer(want);
            byte e1, e2;
            Run("ActivateCardA3", () => NativeMethods.ActivateCardA3(ref len, buf, out e1, out e2));
            return uid = Head(buf, len);
        }

        /// <summary>Activates a Type A card to ISO 14443-4 for APDUs; returns its UID.</summary>
        public byte[] ActivateA4(byte option = 0, byte[] want = null)
        {
            byte len = (byte)(want == null ? 0 : want.Length);
            var buf = UidBuffer(want);
            byte e1, e2, e3, e4, e5, e6, e7;
            Run("ActivateCardA4", () => NativeMethods.ActivateCardA4(option, ref len, buf,
                out e1, out e2, out e3, out e4, out e5, out e6, out e7));
            return uid = Head(buf, len);
        }

        static byte[] UidBuffer(byte[] want)
        {
            if (want != null && (want.Length < 1 || want.Length > 7))
                throw new ArgumentException("a UID has 1 to 7 bytes");
            var buf = new byte[7];
            if (want != null) Array.Copy(want, buf, want.Length);
            return buf;
        }

        public void Halt() { Run("HaltA", NativeMethods.HaltA); }

        /// <summary>Sends bytes to the active card (ISO 14443-3); returns its answer.</summary>
        public byte[] Exchange(byte[] data) { return Transceive("Exchange3A", data, true); }

        /// <summary>Sends an APDU to a card activated with ActivateA4; returns the answer with its status word.</summary>
        public byte[] Apdu(byte[] data) { return Transceive("ExchangeApdu", data, false); }

        byte[] Transceive(string function, byte[] data, bool level3)
        {
            if (data == null || data.Length < 1 || data.Length > 256)
                throw new ArgumentException("1 to 256 bytes go to the card");
            var recv = new byte[510];
            ushort rlen = 0;
            Run(function, () => level3 ? NativeMethods.Exchange3A(data, (ushort)data.Length, recv, out rlen)
                                       : NativeMethods.ExchangeApdu(data, (ushort)data.Length, recv, out rlen));
            return Head(recv, rlen);
        }

        // ---- Card identifiers

        /// <summary>An EM card's identifier; switch the field with Field(0) first.</summary>
        public byte[] ReadEM() { return ReadId("ReadCardEM", NativeMethods.ReadCardEM, 8); }
        /// <summary>A HID card's identifier; Field(0) first.</summary>
        public byte[] ReadHid() { return ReadId("ReadCardHid", NativeMethods.ReadCardHid, 8); }
        /// <summary>An I-Code card's identifier; Field(2) first.</summary>
        public byte[] ReadICode() { return ReadId("ReadCardICode", NativeMethods.ReadCardICode, 8); }
        /// <summary>A Type B card's identifier; Field(2) first.</summary>
        public byte[] ReadCardB() { return ReadId("ReadCardB", NativeMethods.ReadCardB, 8); }

        public delegate ushort IdReader(out ushort len, byte[] data);

        /// <summary>Any of the identifier readers: ReadId("ReadBankCardPan", NativeMethods.ReadBankCardPan, 8).</summary>
        public byte[] ReadId(string function, IdReader read, int size)
        {
            var data = new byte[size];
            ushort len = 0;
            Run(function, () => read(out len, data));
            return Head(data, len);
        }

        // ---- Mifare Classic

        byte[] Snr(byte[] card)
        {
            var u = card ?? uid;
            if (u.Length != 4 && u.Length != 7)
                throw new InvalidOperationException("Activate a card first, or give its 4- or 7-byte UID");
            var snr = new byte[4];
            Array.Copy(u, u.Length - 4, snr, 0, 4); // a 7-byte UID authenticates with bytes 3..6
            return snr;
        }

        /// <summary>Authenticates the sector of block with a 6-byte key (A, or B with keyB).</summary>
        public void MfcAuthenticate(ushort block, byte[] key, bool keyB = false, byte[] card = null)
        {
            var snr = Snr(card);
            Exact(key, 6, "a key");
            Run("MfcAuthenticateKey", () => NativeMethods.MfcAuthenticateKey(block, keyB ? KeyB : KeyA, snr, key));
        }

        /// <summary>Authenticates with key keyno of the reader's key memory.</summary>
        public void MfcAuthenticateStored(ushort block, ushort keyno, bool keyB = false, byte[] card = null)
        {
            var snr = Snr(card);
            Run("MfcAuthentKeyNo", () => NativeMethods.MfcAuthentKeyNo(block, keyB ? KeyB : KeyA, snr, keyno, 0));
        }

        /// <summary>Stores 6-byte keys in the reader's key memory from position first on.</summary>
        public void MfcStoreKeys(byte first, params byte[][] keys)
        {
            var all = new byte[Math.Max(keys.Length * 6, 1)];
            for (int i = 0; i < keys.Length; ++i) Array.Copy(Exact(keys[i], 6, "a key"), 0, all, i * 6, 6);
            Run("MfcStoreKeyE2", () => NativeMethods.MfcStoreKeyE2(first, (byte)keys.Length, all));
        }

        public byte[] MfcReadBlock(ushort block)
        {
            var data = new byte[16];
            Run("MfcReadBlock", () => NativeMethods.MfcReadBlock(block, data));
            return data;
        }

        public void MfcWriteBlock(ushort block, byte[] data)
        {
            Exact(data, 16, "a block");
            Run("MfcWriteBlock", () => NativeMethods.MfcWriteBlock(block, data));
        }

        /// <summary>The data blocks of a sector, its trailer excluded (48 or 240 bytes).</summary>
        public byte[] MfcReadSector(ushort sector)
        {
            var data = new byte[240];
            ushort len = 0;
            Run("MfcReadSector", () => NativeMethods.MfcReadSector(sector, out len, data));
            return Head(data, len);
        }

        /// <summary>Writes a sector's data blocks (48 bytes, 240 for sectors 32..39).</summary>
        public void MfcWriteSector(ushort sector, byte[] data)
        {
            Exact(data, sector >= 32 && sector < 40 ? 240 : 48, "the sector's data");
            Run("MfcWriteSector", () => NativeMethods.MfcWriteSector(sector, data));
        }

        /// <summary>The value of a value block; FormatException if the block holds none.</summary>
        public int MfcReadValue(ushort block)
        {
            byte address;
            return DecodeValueBlock(MfcReadBlock(block), out address);
        }

        /// <summary>Formats a block as a value block holding value (address byte: the block number by default).</summary>
        public void MfcWriteValue(ushort block, int value, int address = -1)
        {
            MfcWriteBlock(block, EncodeValueBlock(value, (byte)(address < 0 ? block : address)));
        }

        /// <summary>A Mifare Classic value block: value, its inverse, value (low byte
        /// first), then the address byte inverted, plain, inverted.</summary>
        public static byte[] EncodeValueBlock(int value, byte address)
        {
            var b = new byte[16];
            for (int i = 0; i < 4; ++i)
            {
                b[i] = b[i + 8] = (byte)(value >> (8 * i));
                b[i + 4] = (byte)~b[i];
            }
            b[12] = b[14] = address;
            b[13] = b[15] = (byte)~address;
            return b;
        }

        public static int DecodeValueBlock(byte[] b, out byte address)
        {
            Exact(b, 16, "a block");
            for (int i = 0; i < 4; ++i)
                if (b[i] != b[i + 8] || (byte)(b[i] ^ b[i + 4]) != 0xFF)
                    throw new FormatException("not a value block: the value's copies disagree");
            if (b[12] != b[14] || b[13] != b[15] || (byte)(b[12] ^ b[13]) != 0xFF)
                throw new FormatException("not a value block: the address bytes disagree");
            address = b[12];
            return b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24;
        }
    }
}
