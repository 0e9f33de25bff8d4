// ZXD25 reader library for C# (.NET Framework, .NET 5+ and Mono): add this
// one file to a project. NativeMethods declares the 59 functions of zxd25.h
// with exact widths; Reader over them opens one reader, throws ZxdException
// for every non-zero result and closes it on Dispose.
//
// The library is cdecl on 32-bit Windows (never stdcall) and uses the one
// platform convention elsewhere. Run the process at the DLL's width: a 64-bit
// (or AnyCPU) process loads the 64-bit ZXD25.dll, a 32-bit one the 32-bit DLL.
// The Zxd25 NuGet package builds this file into an assembly (Zxd25.Net.dll)
// and carries the libraries of every width; the runtime picks the process's
// own. On Windows, Reader loads the driver ftd2xx.dll itself before its first
// call, from the program's folder or System32 only.
using System;
using System.Collections.Generic;
using System.IO;
using System.Runtime.InteropServices;
using System.Threading;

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

    /// <summary>A library call returned a non-zero result. Catch a kind
    /// (<see cref="NoCardException"/>, <see cref="AuthenticationException"/>,
    /// <see cref="ReaderGoneException"/>, <see cref="ArgumentRefusedException"/>)
    /// or this for all of them.</summary>
    public class ZxdException : Exception
    {
        public ZxdException(ushort code, string function)
            : base(function + ": " + code + ", " + Meaning(code) + ": " + Advice(code))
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

        // What to do about it, as the SDK's guide says.
        static string Advice(ushort code)
        {
            switch ((ResultCode)code)
            {
                case ResultCode.NoReply:
                    return "repeat the command once; again and again means the reader was unplugged: close it and open it again";
                case ResultCode.AlreadyOpen: return "close it, then open it again";
                case ResultCode.WriteFailed: return "the USB link is gone or failing: close the reader and open it again";
                case ResultCode.NotOpen:
                    return "open it first; when opening, end the other program that holds the reader";
                case ResultCode.NoReader: return "check that the reader is plugged in and the number or serial is right";
                case ResultCode.BadReply:
                    return "check the arguments against zxd25.h; if they are right, it was noise on the line: repeat the command";
                case ResultCode.OutOfRange: return "fix the call";
                case (ResultCode)StatusNoCard:
                case (ResultCode)StatusNoAnswer: return "present the card and activate it again";
                case (ResultCode)StatusAuthRefused:
                case (ResultCode)StatusNotAuthenticated: return "authenticate the block's sector again with the right key";
                default: return "present the card, activate it again, authenticate again with the right key";
            }
        }

        // Status bytes of the reader's firmware that say what went wrong with the card.
        internal const ushort StatusNoCard = 0x02;           // no card of that kind answers, or the field is off
        internal const ushort StatusNoAnswer = 0x03;         // the active card gave no answer (it left the field)
        internal const ushort StatusAuthRefused = 0x04;      // wrong key, or wrong serial for it
        internal const ushort StatusNotAuthenticated = 0x05; // access outside the authenticated sector

        /// <summary>The exception of the kind a result belongs to. Activations and
        /// identifier readers report no card with any status byte.</summary>
        public static ZxdException For(ushort code, string function)
        {
            switch ((ResultCode)code)
            {
                case ResultCode.NoReply:
                case ResultCode.WriteFailed:
                case ResultCode.NotOpen:
                case ResultCode.NoReader: return new ReaderGoneException(code, function);
                case ResultCode.BadReply:
                case ResultCode.OutOfRange: return new ArgumentRefusedException(code, function);
                case ResultCode.AlreadyOpen: return new ZxdException(code, function);
            }
            if (function.StartsWith("ActivateCard", StringComparison.Ordinal) || function.StartsWith("ReadCard", StringComparison.Ordinal)
                || function.StartsWith("ReadBank", StringComparison.Ordinal)
                || function == "ReadArduneSmart" || code == StatusNoCard || code == StatusNoAnswer)
                return new NoCardException(code, function);
            if (code == StatusAuthRefused || code == StatusNotAuthenticated)
                return new AuthenticationException(code, function);
            return new ZxdException(code, function);
        }

        internal static void Check(ushort result, string function)
        {
            if (result != 0) throw For(result, function);
        }
    }

    /// <summary>No card of the kind asked for answers (none there, or it was taken away).</summary>
    public class NoCardException : ZxdException
    {
        public NoCardException(ushort code, string function) : base(code, function) { }
    }

    /// <summary>The card refused the authentication (wrong key), or the block lies
    /// outside the sector authenticated last.</summary>
    public class AuthenticationException : ZxdException
    {
        public AuthenticationException(ushort code, string function) : base(code, function) { }
    }

    /// <summary>The reader does not answer, the link failed, it is not open or not there (160, 165, 166, 167).</summary>
    public class ReaderGoneException : ZxdException
    {
        public ReaderGoneException(ushort code, string function) : base(code, function) { }
    }

    /// <summary>The library refused an argument or could not use the reply (168, 170).</summary>
    public class ArgumentRefusedException : ZxdException
    {
        public ArgumentRefusedException(ushort code, string function) : base(code, function) { }
    }

    /// <summary>The reader's USB driver library (the bridge maker's D2XX driver:
    /// ftd2xx.dll on Windows, libftd2xx.so on Linux) is not installed, is of the
    /// other width (the message says which width the process needs and which the
    /// file has), or the file of that name is not the driver. Install the driver;
    /// no reader is found without it.</summary>
    public class DriverMissingException : DllNotFoundException
    {
        public DriverMissingException(string message, Exception inner) : base(message, inner)
        {
            Library = Driver.Name;
        }

        /// <summary>"ftd2xx.dll" or "libftd2xx.so".</summary>
        public string Library { get; private set; }
    }

    // The driver library: on Windows loaded once, before ZXD25.dll, and kept;
    // elsewhere asked whether it loads the way the reader library asks for it.
    static class Driver
    {
        internal static readonly bool Windows = Environment.OSVersion.Platform == PlatformID.Win32NT;
        internal static string Name { get { return Windows ? "ftd2xx.dll" : "libftd2xx.so"; } }

        static string Install
        {
            get
            {
                return Windows
                    ? "install the USB-serial bridge maker's D2XX driver for Windows, which puts ftd2xx.dll in the system folder"
                    : "install the USB-serial bridge maker's D2XX driver library for Linux (libftd2xx.so) where the system's loader finds it";
            }
        }

        const string Entry = "FT_ListDevices";

        static string Width(int bits) { return bits + "-bit"; }
        static int ProcessBits { get { return IntPtr.Size * 8; } }

        // ---- Windows

        // LoadLibraryExW's search flags (Microsoft's LoadLibraryExW page): the
        // program's folder (or the file's own) and System32, never the current
        // directory or PATH, where anyone may have put a file of that name.
        const uint LoadLibrarySearchDllLoadDir = 0x100;     // LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR
        const uint LoadLibrarySearchApplicationDir = 0x200; // LOAD_LIBRARY_SEARCH_APPLICATION_DIR
        const uint LoadLibrarySearchSystem32 = 0x800;       // LOAD_LIBRARY_SEARCH_SYSTEM32

        static readonly object Gate = new object();
        static IntPtr module; // never freed: ZXD25.dll's import of the driver binds to it

        /// <summary>Windows: loads the driver by name once, before the first call into
        /// ZXD25.dll. A module of that name already loaded is the one ZXD25.dll's
        /// import binds to, wherever ZXD25.dll itself was loaded from (runtimes\,
        /// a single-file program's extraction folder), so a driver beside the program
        /// serves it too. Null when loaded; else what to tell the user.</summary>
        internal static string Load()
        {
            lock (Gate)
            {
                if (module != IntPtr.Zero) return null;
                string programDir = AppDomain.CurrentDomain.BaseDirectory;
                string besideProgram = Path.Combine(programDir, Name);
                IntPtr m = LoadLibraryExW(Name, IntPtr.Zero, LoadLibrarySearchApplicationDir | LoadLibrarySearchSystem32);
                int error = m == IntPtr.Zero ? Marshal.GetLastWin32Error() : 0;
                // A program started by dotnet.exe has dotnet's folder as the
                // application folder: then the driver beside the program itself.
                string exe = ProcessExe();
                bool hosted = exe != null && !string.Equals(Path.GetFullPath(Path.GetDirectoryName(exe)).TrimEnd('\\'),
                    Path.GetFullPath(programDir).TrimEnd('\\'), StringComparison.OrdinalIgnoreCase);
                if (m == IntPtr.Zero && hosted && File.Exists(besideProgram) && PeBits(besideProgram) == ProcessBits)
                {
                    m = LoadLibraryExW(besideProgram, IntPtr.Zero, LoadLibrarySearchDllLoadDir | LoadLibrarySearchSystem32);
                    if (m == IntPtr.Zero) error = Marshal.GetLastWin32Error();
                }
                if (m == IntPtr.Zero) return WhyNot(error, programDir);
                if (GetProcAddress(m, Entry) == IntPtr.Zero)
                {
                    string path = ModulePath(m);
                    FreeLibrary(m);
                    return "The library " + Name + " found (" + path + ") is not the reader's USB driver: it lacks the driver's "
                        + Entry + ". Remove it, and " + Install + ".";
                }
                module = m;
                return null;
            }
        }

        // What the loader met where it looked, in its order: the program's folder,
        // the application's (the folder of the .exe) and System32.
        static string WhyNot(int error, string programDir)
        {
            var places = new List<string> { Path.Combine(programDir, Name) };
            string exe = ProcessExe();
            if (exe != null) places.Add(Path.Combine(Path.GetDirectoryName(exe), Name));
            places.Add(Path.Combine(Environment.SystemDirectory, Name));
            bool any = false;
            foreach (var place in places)
            {
                if (!File.Exists(place)) continue;
                any = true;
                int bits = PeBits(place);
                if (bits == ProcessBits) continue;
                if (bits == 0)
                    return "The file " + place + " is not a Windows DLL, so not the reader's USB driver " + Name + ": remove it, and "
                        + Install + ".";
                return "The reader's USB driver " + place + " is " + Width(bits) + ", but this is a " + Width(ProcessBits)
                    + " process: it needs the " + Width(ProcessBits) + " " + Name + ". Put the " + Width(ProcessBits) + " driver there"
                    + " instead, or " + Install + ".";
            }
            if (!any)
                return "The reader's USB driver library " + Name + " could not be loaded, so no reader can be found: " + Install
                    + " (or, for the simulated driver, put it beside the program).";
            return "The reader's USB driver library " + Name + " could not be loaded (Windows error " + error + "), so no reader can be found: "
                + Install + ".";
        }

        // 32 or 64 for a PE file of a known machine, else 0.
        internal static int PeBits(string path)
        {
            var head = new byte[4096];
            int n;
            try
            {
                using (var f = File.OpenRead(path)) n = f.Read(head, 0, head.Length);
            }
            catch (IOException) { return 0; }
            catch (UnauthorizedAccessException) { return 0; }
            if (n < 0x40 || head[0] != (byte)'M' || head[1] != (byte)'Z') return 0;
            int pe = BitConverter.ToInt32(head, 0x3C);
            if (pe < 0 || pe + 6 > n || head[pe] != (byte)'P' || head[pe + 1] != (byte)'E' || head[pe + 2] != 0 || head[pe + 3] != 0)
                return 0;
            switch (BitConverter.ToUInt16(head, pe + 4))
            {
                case 0x8664: case 0xAA64: return 64; // x64, ARM64
                case 0x014C: case 0x01C4: return 32; // x86, ARM
                default: return 0;
            }
        }

        static string ModulePath(IntPtr m)
        {
            var buf = new System.Text.StringBuilder(1024);
            int n = GetModuleFileNameW(m, buf, buf.Capacity);
            return n > 0 ? buf.ToString(0, n) : Name;
        }

        static string ProcessExe()
        {
            string path = ModulePath(IntPtr.Zero);
            return path == Name ? null : path;
        }

        [DllImport("kernel32", CharSet = CharSet.Unicode, ExactSpelling = true, SetLastError = true)]
        static extern IntPtr LoadLibraryExW(string name, IntPtr file, uint flags);
        [DllImport("kernel32", CharSet = CharSet.Ansi, ExactSpelling = true)]
        static extern IntPtr GetProcAddress(IntPtr module, string name);
        [DllImport("kernel32", ExactSpelling = true)]
        static extern bool FreeLibrary(IntPtr module);
        [DllImport("kernel32", CharSet = CharSet.Unicode, ExactSpelling = true)]
        static extern int GetModuleFileNameW(IntPtr module, System.Text.StringBuilder name, int size);

        // ---- Linux

        /// <summary>Null when the driver loads and has its functions; else what to tell the user.</summary>
        internal static string Problem()
        {
            bool loads, complete;
            Probe(out loads, out complete);
            if (!loads)
                return "The reader's USB driver library " + Name + " could not be loaded, so no reader can be found: " + Install + ".";
            if (!complete)
                return "The library " + Name + " was found but lacks the driver's functions: " + Install + ".";
            return null;
        }

#if NETCOREAPP3_0_OR_GREATER
        static void Probe(out bool loads, out bool complete)
        {
            IntPtr m;
            loads = NativeLibrary.TryLoad(Name, out m);
            complete = false;
            if (!loads) return;
            IntPtr entry;
            complete = NativeLibrary.TryGetExport(m, Entry, out entry);
            NativeLibrary.Free(m);
        }
#else
        static void Probe(out bool loads, out bool complete)
        {
            IntPtr m = dlopen(Name, 2 /* RTLD_NOW */);
            loads = m != IntPtr.Zero;
            complete = false;
            if (!loads) return;
            complete = dlsym(m, Entry) != IntPtr.Zero;
            dlclose(m);
        }

        [DllImport("libdl.so.2")]
        static extern IntPtr dlopen(string name, int flags);
        [DllImport("libdl.so.2")]
        static extern IntPtr dlsym(IntPtr module, string name);
        [DllImport("libdl.so.2")]
        static extern int dlclose(IntPtr module);
#endif
    }

    public sealed class ReaderInfo
    {
        public int Number { get; internal set; }
        /// <summary>"ZX-D25 Reader (815-12-0235)"</summary>
        public string Text { get; internal set; }
        /// <summary>"815-12-0235": names a reader across sessions; its number may change.</summary>
        public string Serial { get; internal set; }
    }

    /// <summary>A Type A card as an activation answered: its UID (4 or 7 bytes) and the
    /// further bytes of the activation's reply as the reader gives them (two after
    /// ActivateA3, seven after ActivateA4).</summary>
    public sealed class Card
    {
        public Card(byte[] uid, byte[] ext) { Uid = uid; Ext = ext; }
        public byte[] Uid { get; private set; }
        public byte[] Ext { get; private set; }
    }

    /// <summary>The card kinds the reader reads an identifier of.</summary>
    public enum IdKind { EM, Hid, ICode, CardB, CardBCoded, BankAsn, BankAsnCoded, ArduneSmart, BankPan, PanHash, PanFull, CP }

    /// <summary>One open reader; commands go to it. The library serves one reader at
    /// a time per process and has no locks: this class takes one process-wide lock
    /// around each call (Transaction() holds it across several) and allows one open
    /// Reader at a time. Opening lists the readers afresh, so a reader plugged in
    /// since the last listing is found. Dispose it (using); a Reader that is
    /// collected undisposed is closed by its finalizer.</summary>
    public sealed class Reader : IDisposable
    {
        static readonly object Lock = new object();
        // The open reader, by a token of its own: nothing static holds the Reader,
        // so one dropped undisposed can still be finalized.
        static object openToken;
        readonly object token = new object();
        short number;
        bool open;
        byte[] uid = new byte[0];

        public const byte KeyA = 0x0A;
        public const byte KeyB = 0x0B;

        /// <summary>The most reply data the library copies out: a reply frame fits the
        /// 512-byte serial buffer, less its start, end and check bytes and the record's
        /// 4-byte header.</summary>
        public const int MaxReplyData = 512 - 3 - 4;

        /// <summary>A card loop's pace, what the readers are made for (50 to 100 ms).</summary>
        public static readonly TimeSpan PollInterval = TimeSpan.FromMilliseconds(50);

        /// <summary>Lists the readers on the bus afresh (numbers 0..count-1).</summary>
        public static IList<ReaderInfo> List()
        {
            lock (Lock)
            {
                if (openToken != null)
                    throw new InvalidOperationException("Dispose the open Reader before listing: listing closes it");
                return ListLocked();
            }
        }

        static IList<ReaderInfo> ListLocked()
        {
            var found = new List<ReaderInfo>();
            int count = Enumerate();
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

        // The first call into the library is where a missing or wrong library shows,
        // and a missing driver. On Windows the driver is loaded first, so a missing
        // or wrong one is named as such and a ZXD25.dll that then does not load is
        // ZXD25.dll's fault. On Linux libzxd25.so loads the driver when listing and
        // finds no reader without it, so an empty list is trusted only once the
        // driver loads.
        static int Enumerate()
        {
            string width = IntPtr.Size * 8 + "-bit";
            if (Driver.Windows)
            {
                string problem = Driver.Load();
                if (problem != null) throw new DriverMissingException(problem, null);
            }
            int count;
            try { count = NativeMethods.Enumerate(); }
            catch (BadImageFormatException e)
            {
                throw new DllNotFoundException("The ZXD25 library found is not of this " + width + " process's width: a "
                    + width + " process needs the " + width + " " + (Driver.Windows ? "ZXD25.dll" : "libzxd25.so")
                    + ". Add the Zxd25 package, or put the " + width + " library (win" + (IntPtr.Size == 8 ? "64" : "32")
                    + "\\ of the SDK) beside the program.", e);
            }
            catch (EntryPointNotFoundException e)
            {
                throw new DllNotFoundException("The library loaded as zxd25 is not the reader library (it has no Enumerate): "
                    + "remove the other file of that name from the program's folder and add the Zxd25 package.", e);
            }
            catch (DllNotFoundException e)
            {
                throw new DllNotFoundException(Driver.Windows
                    ? "The " + width + " ZXD25.dll was not found: add the Zxd25 package to the project, or put the "
                      + width + " ZXD25.dll beside the program."
                    : "libzxd25.so was not found: add the Zxd25 package to the project, or install the library "
                      + "(libzxd25.so.1) where the system's loader finds it.", e);
            }
            if (count == 0 && !Driver.Windows)
            {
                string problem = Driver.Problem();
                if (problem != null) throw new DriverMissingException(problem, null);
            }
            return count;
        }

        /// <summary>Opens reader number (as Reader.List numbers them now).</summary>
        public Reader(int number)
        {
            if (number < short.MinValue || number > short.MaxValue)
                throw new ArgumentOutOfRangeException("number", number, "a reader number is a signed 16-bit value");
            Open(() => number);
        }

        Reader(Func<IList<ReaderInfo>, int> choose) { Open(choose); }

        /// <summary>Opens the reader with this serial number ("815-12-0235"), whatever
        /// its number is now; ReaderGoneException (167) when none has it.</summary>
        public static Reader BySerial(string serial)
        {
            if (serial == null) throw new ArgumentNullException("serial");
            return new Reader(list =>
            {
                foreach (var r in list)
                    if (r.Serial == serial) return r.Number;
                throw new ReaderGoneException((ushort)ResultCode.NoReader, "OpenByNum");
            });
        }

        void Open(Func<int> choose) { Open(list => choose()); }

        void Open(Func<IList<ReaderInfo>, int> choose)
        {
            lock (Lock)
            {
                if (openToken != null)
                    throw new InvalidOperationException("Another Reader is open: the library serves one reader at a time");
                int n = choose(ListLocked());
                ZxdException.Check(NativeMethods.OpenByNum((short)n), "OpenByNum");
                number = (short)n;
                open = true;
                openToken = token;
            }
        }

        public int Number { get { return number; } }

        // Collected undisposed: close it, so later Readers and List work.
        ~Reader()
        {
            lock (Lock)
            {
                if (Release()) NativeMethods.CloseByNum(number);
            }
        }

        // Called with Lock held: true when this Reader was open until now.
        bool Release()
        {
            if (!open) return false;
            open = false;
            if (openToken == token) openToken = null;
            return true;
        }

        /// <summary>Closes the reader; throws when the library reports a failure.
        /// A second Close does nothing.</summary>
        public void Close()
        {
            lock (Lock)
            {
                GC.SuppressFinalize(this);
                if (!Release()) return;
                ZxdException.Check(NativeMethods.CloseByNum(number), "CloseByNum");
            }
        }

        /// <summary>Closes the reader and never throws: in a using block it must not
        /// replace the exception that ended the block. Call Close to see a close failure.</summary>
        public void Dispose()
        {
            try { Close(); }
            catch (ZxdException) { }
        }

        /// <summary>Holds the library for this thread across several calls:
        /// <c>using (reader.Transaction()) { reader.MfcAuthenticate(8, key); data = reader.MfcReadBlock(8); }</c>.
        /// No other thread's call comes between them; keep it short.</summary>
        public IDisposable Transaction()
        {
            Monitor.Enter(Lock);
            try { CheckOpen(); }
            catch { Monitor.Exit(Lock); throw; }
            return new Held();
        }

        sealed class Held : IDisposable
        {
            bool done;
            public void Dispose()
            {
                if (done) return;
                done = true;
                Monitor.Exit(Lock);
            }
        }

        void CheckOpen()
        {
            if (!open) throw new ObjectDisposedException("Reader");
        }

        delegate ushort Call();

        void Run(string function, Call call)
        {
            lock (Lock)
            {
                CheckOpen();
                ZxdException.Check(call(), function);
            }
        }

        // Reader texts are 8-bit in the system's ANSI code page on Windows, whatever
        // the runtime's default encoding (UTF-8 on .NET 5 and later); UTF-8 elsewhere.
        static string Decode(byte[] text)
        {
            int n = Array.IndexOf(text, (byte)0);
            if (n < 0) n = text.Length;
            var pin = GCHandle.Alloc(text, GCHandleType.Pinned);
            try { return Marshal.PtrToStringAnsi(pin.AddrOfPinnedObject(), n); }
            finally { pin.Free(); }
        }

        static int InRange(int value, int low, int high, string name)
        {
            if (value < low || value > high)
                throw new ArgumentOutOfRangeException(name, value, name + " must be " + low + ".." + high);
            return value;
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
        public void Field(int mode)
        {
            var m = (byte)InRange(mode, 0, 2, "mode");
            Run("RfFieldControl", () => NativeMethods.RfFieldControl(m));
        }

        /// <summary>Beep and blink; the default is one short signal.</summary>
        public void Beep(int b0 = 1, int b1 = 1, int b2 = 10)
        {
            byte x = (byte)InRange(b0, 0, 255, "b0"), y = (byte)InRange(b1, 0, 255, "b1"), z = (byte)InRange(b2, 0, 255, "b2");
            Run("BeepBlink", () => NativeMethods.BeepBlink(x, y, z));
        }

        /// <summary>Milliseconds the last library call took.</summary>
        public uint LastCallMs()
        {
            uint ms = 0;
            Run("HostGetExecutionTime", () => NativeMethods.HostGetExecutionTime(out ms));
            return ms;
        }

        // ---- ISO 14443-A

        /// <summary>Activates a Type A card (ISO 14443-3): its UID (4 or 7 bytes) and the
        /// reply's two further bytes. With want, asks for that card.</summary>
        public Card ActivateA3(byte[] want = null)
        {
            byte len = (byte)(want == null ? 0 : want.Length);
            var buf = UidBuffer(want);
            byte e1 = 0, e2 = 0;
            lock (Lock)
            {
                uid = new byte[0]; // a failed activation leaves no card behind
                Run("ActivateCardA3", () => NativeMethods.ActivateCardA3(ref len, buf, out e1, out e2));
                uid = Head(buf, len);
            }
            return new Card(uid, new[] { e1, e2 });
        }

        /// <summary>Activates a Type A card to ISO 14443-4 for APDUs: its UID and the
        /// reply's seven further bytes.</summary>
        public Card ActivateA4(int option = 0, byte[] want = null)
        {
            var o = (byte)InRange(option, 0, 255, "option");
            byte len = (byte)(want == null ? 0 : want.Length);
            var buf = UidBuffer(want);
            byte e1 = 0, e2 = 0, e3 = 0, e4 = 0, e5 = 0, e6 = 0, e7 = 0;
            lock (Lock)
            {
                uid = new byte[0];
                Run("ActivateCardA4", () => NativeMethods.ActivateCardA4(o, ref len, buf,
                    out e1, out e2, out e3, out e4, out e5, out e6, out e7));
                uid = Head(buf, len);
            }
            return new Card(uid, new[] { e1, e2, e3, e4, e5, e6, e7 });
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

        /// <summary>Polls the field every PollInterval until a Type A card answers and
        /// returns it (as ActivateA3). TimeoutException when timeout passes first
        /// (Timeout.InfiniteTimeSpan: never), OperationCanceledException when cancel
        /// is cancelled, ReaderGoneException when the reader stops answering.</summary>
        public Card WaitForCard(TimeSpan timeout, CancellationToken cancel)
        {
            return Wait(timeout, cancel, true);
        }

        public Card WaitForCard(TimeSpan timeout) { return Wait(timeout, CancellationToken.None, true); }
        public Card WaitForCard(CancellationToken cancel) { return Wait(Timeout.InfiniteTimeSpan, cancel, true); }

        /// <summary>Polls until no Type A card answers any more; TimeoutException and
        /// OperationCanceledException as for WaitForCard.</summary>
        public void WaitForRemoval(TimeSpan timeout, CancellationToken cancel) { Wait(timeout, cancel, false); }
        public void WaitForRemoval(TimeSpan timeout) { Wait(timeout, CancellationToken.None, false); }

        Card Wait(TimeSpan timeout, CancellationToken cancel, bool wantCard)
        {
            if (timeout < TimeSpan.Zero && timeout != Timeout.InfiniteTimeSpan)
                throw new ArgumentOutOfRangeException("timeout", timeout, "timeout must be 0 or more, or Timeout.InfiniteTimeSpan");
            var clock = System.Diagnostics.Stopwatch.StartNew();
            int silent = 0;
            while (true)
            {
                cancel.ThrowIfCancellationRequested();
                try
                {
                    Card card;
                    using (Transaction()) // other threads' calls come between two polls only
                    {
                        Field(2);
                        card = ActivateA3();
                    }
                    silent = 0;
                    if (wantCard) return card;
                }
                catch (NoCardException)
                {
                    if (!wantCard) return null;
                    silent = 0;
                }
                catch (ArgumentRefusedException)
                {
                    silent = 0; // noise, or a card whose UID the library does not take
                }
                catch (ReaderGoneException e)
                {
                    // One lost reply is noise; three in a row, the reader is gone.
                    if (e.Code != (ushort)ResultCode.NoReply || ++silent >= 3) throw;
                }
                var pause = PollInterval;
                if (timeout != Timeout.InfiniteTimeSpan)
                {
                    var left = timeout - clock.Elapsed;
                    if (left <= TimeSpan.Zero)
                        throw new TimeoutException(wantCard ? "no card came" : "the card was not taken away");
                    if (left < pause) pause = left;
                }
                if (cancel.WaitHandle.WaitOne(pause)) cancel.ThrowIfCancellationRequested();
            }
        }

        /// <summary>Sends bytes to the active card (ISO 14443-3); returns its answer.</summary>
        public byte[] Exchange(byte[] data) { return Transceive("Exchange3A", data, true); }

        /// <summary>Sends an APDU to a card activated with ActivateA4; returns the answer with its status word.</summary>
        public byte[] Apdu(byte[] data) { return Transceive("ExchangeApdu", data, false); }

        byte[] Transceive(string function, byte[] data, bool level3)
        {
            if (data == null || data.Length < 1 || data.Length > 256)
                throw new ArgumentException("1 to 256 bytes go to the card");
            var recv = new byte[MaxReplyData];
            ushort rlen = 0;
            Run(function, () => level3 ? NativeMethods.Exchange3A(data, (ushort)data.Length, recv, out rlen)
                                       : NativeMethods.ExchangeApdu(data, (ushort)data.Length, recv, out rlen));
            return Head(recv, rlen);
        }

        // ---- Card identifiers

        /// <summary>An EM card's identifier; switch the field with Field(0) first.</summary>
        public byte[] ReadEM() { return ReadId(IdKind.EM); }
        /// <summary>A HID card's identifier; Field(0) first.</summary>
        public byte[] ReadHid() { return ReadId(IdKind.Hid); }
        /// <summary>An I-Code card's identifier; Field(2) first.</summary>
        public byte[] ReadICode() { return ReadId(IdKind.ICode); }
        /// <summary>A Type B card's identifier; Field(2) first.</summary>
        public byte[] ReadCardB() { return ReadId(IdKind.CardB); }

        delegate ushort IdReader(out ushort len, byte[] data);

        sealed class IdExport
        {
            public string Name; public IdReader Read; public int Size;
            public IdExport(string name, IdReader read, int size) { Name = name; Read = read; Size = size; }
        }

        // The export of each kind, and the most it writes: the library refuses longer identifiers.
        static readonly Dictionary<IdKind, IdExport> IdExports = new Dictionary<IdKind, IdExport>
        {
            { IdKind.EM, new IdExport("ReadCardEM", NativeMethods.ReadCardEM, 8) },
            { IdKind.Hid, new IdExport("ReadCardHid", NativeMethods.ReadCardHid, 8) },
            { IdKind.ICode, new IdExport("ReadCardICode", NativeMethods.ReadCardICode, 8) },
            { IdKind.CardB, new IdExport("ReadCardB", NativeMethods.ReadCardB, 8) },
            { IdKind.CardBCoded, new IdExport("ReadCardBCoded", NativeMethods.ReadCardBCoded, 8) },
            { IdKind.BankAsn, new IdExport("ReadBankAsn", NativeMethods.ReadBankAsn, 8) },
            { IdKind.BankAsnCoded, new IdExport("ReadBankAsnCoded", NativeMethods.ReadBankAsnCoded, 8) },
            { IdKind.ArduneSmart, new IdExport("ReadArduneSmart", NativeMethods.ReadArduneSmart, 8) },
            { IdKind.BankPan, new IdExport("ReadBankCardPan", NativeMethods.ReadBankCardPan, 8) },
            { IdKind.PanHash, new IdExport("ReadCardPanHash", NativeMethods.ReadCardPanHash, 8) },
            { IdKind.PanFull, new IdExport("ReadCardPanFull", NativeMethods.ReadCardPanFull, 18) },
            { IdKind.CP, new IdExport("ReadCardCP", NativeMethods.ReadCardCP, 8) },
        };

        /// <summary>The identifier of a card of one kind; the layer sizes the buffer.
        /// Field(0) first for EM and HID, Field(2) for the others.</summary>
        public byte[] ReadId(IdKind kind)
        {
            IdExport e;
            if (!IdExports.TryGetValue(kind, out e)) throw new ArgumentOutOfRangeException("kind", kind, "unknown card kind");
            var data = new byte[e.Size];
            ushort len = 0;
            Run(e.Name, () => e.Read(out len, data));
            return Head(data, len);
        }

        // The buffer each export gets from this layer, for the tests.
        internal static int BufferSize(string export)
        {
            foreach (var e in IdExports.Values)
                if (e.Name == export) return e.Size;
            switch (export)
            {
                case "ActivateCardA3": case "ActivateCardA4": return UidBuffer(null).Length;
                case "MfcReadBlock": return BlockSize;
                case "Exchange3A": case "ExchangeApdu": case "MfcReadSector": return MaxReplyData;
                default: return -1;
            }
        }

        // ---- Mifare Classic

        const int BlockSize = 16;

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
        public void MfcAuthenticate(int block, byte[] key, bool keyB = false, byte[] card = null)
        {
            var b = (ushort)InRange(block, 0, ushort.MaxValue, "block");
            Exact(key, 6, "a key");
            lock (Lock)
            {
                var snr = Snr(card);
                Run("MfcAuthenticateKey", () => NativeMethods.MfcAuthenticateKey(b, keyB ? KeyB : KeyA, snr, key));
            }
        }

        /// <summary>Authenticates with key keyno of the reader's key memory.</summary>
        public void MfcAuthenticateStored(int block, int keyno, bool keyB = false, byte[] card = null)
        {
            var b = (ushort)InRange(block, 0, ushort.MaxValue, "block");
            var k = (ushort)InRange(keyno, 0, ushort.MaxValue, "keyno");
            lock (Lock)
            {
                var snr = Snr(card);
                Run("MfcAuthentKeyNo", () => NativeMethods.MfcAuthentKeyNo(b, keyB ? KeyB : KeyA, snr, k, 0));
            }
        }

        /// <summary>Stores 6-byte keys (at most 21) in the reader's key memory from position first on.</summary>
        public void MfcStoreKeys(int first, params byte[][] keys)
        {
            var f = (byte)InRange(first, 0, 255, "first");
            if (keys == null) throw new ArgumentNullException("keys");
            InRange(keys.Length, 0, 21, "the number of keys");
            var all = new byte[Math.Max(keys.Length * 6, 1)];
            for (int i = 0; i < keys.Length; ++i) Array.Copy(Exact(keys[i], 6, "a key"), 0, all, i * 6, 6);
            var count = (byte)keys.Length;
            Run("MfcStoreKeyE2", () => NativeMethods.MfcStoreKeyE2(f, count, all));
        }

        public byte[] MfcReadBlock(int block)
        {
            var b = (ushort)InRange(block, 0, ushort.MaxValue, "block");
            var data = new byte[BlockSize];
            Run("MfcReadBlock", () => NativeMethods.MfcReadBlock(b, data));
            return data;
        }

        public void MfcWriteBlock(int block, byte[] data)
        {
            var b = (ushort)InRange(block, 0, ushort.MaxValue, "block");
            Exact(data, BlockSize, "a block");
            Run("MfcWriteBlock", () => NativeMethods.MfcWriteBlock(b, data));
        }

        /// <summary>The data blocks of a sector, its trailer excluded (48 or 240 bytes on a
        /// Mifare Classic card): what the reader's reply held.</summary>
        public byte[] MfcReadSector(int sector)
        {
            var s = (ushort)InRange(sector, 0, 39, "sector");
            var data = new byte[MaxReplyData];
            ushort len = 0;
            Run("MfcReadSector", () => NativeMethods.MfcReadSector(s, out len, data));
            return Head(data, len);
        }

        /// <summary>Writes a sector's data blocks (48 bytes, 240 for sectors 32..39).</summary>
        public void MfcWriteSector(int sector, byte[] data)
        {
            var s = (ushort)InRange(sector, 0, 39, "sector");
            Exact(data, s >= 32 ? 240 : 48, "the sector's data");
            Run("MfcWriteSector", () => NativeMethods.MfcWriteSector(s, data));
        }

        /// <summary>The value of a value block; FormatException if the block holds none.</summary>
        public int MfcReadValue(int block)
        {
            byte address;
            return DecodeValueBlock(MfcReadBlock(block), out address);
        }

        /// <summary>Formats a block as a value block holding value (address byte: the
        /// block number's low byte by default, else 0..255).</summary>
        public void MfcWriteValue(int block, int value, int address = -1)
        {
            InRange(block, 0, ushort.MaxValue, "block");
            if (address != -1) InRange(address, 0, 255, "address");
            MfcWriteBlock(block, EncodeValueBlock(value, (byte)(address < 0 ? block & 0xFF : address)));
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
