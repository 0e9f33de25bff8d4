// The C# binding over libzxd25.so and the simulated driver serving
// sim/scenarios/demo.scn, compiled with mcs and run with mono.
using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Reflection;
using System.Threading;
using Zxd25;

static class Zxd25Test
{
    static int failures;

    static void Expect(bool ok, string what)
    {
        if (ok) return;
        failures++;
        Console.WriteLine("FAIL: " + what);
    }

    static string Hex(byte[] b) { return BitConverter.ToString(b).Replace('-', ' '); }

    static void ExpectCode(ushort code, Action action, string what)
    {
        try
        {
            action();
            Expect(false, what + ": no exception, expected " + code);
        }
        catch (ZxdException e)
        {
            Expect(e.Code == code, what + ": " + e.Message + ", expected " + code);
        }
    }

    static readonly byte[] Transport = { 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF };
    static readonly byte[] Sector2Key = { 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5 };
    const ushort AuthRefused = 4; // the simulated reader's status for a wrong key

    static int Main()
    {
        var list = Reader.List();
        Expect(list.Count == 2, "two readers listed, not " + list.Count);
        if (list.Count == 2)
        {
            Expect(list[0].Number == 0 && list[0].Text == "ZX-D25 Reader (815-12-0235)" && list[0].Serial == "815-12-0235",
                   "reader 0: " + list[0].Text + " / " + list[0].Serial);
            Expect(list[1].Text == "ZX-D25 Reader (841-13-2345)", "reader 1: " + list[1].Text);
        }

        using (var r = new Reader(0))
        {
            Expect(NativeMethods.ReaderOpened(0) == 1, "reader 0 is open");
            try { new Reader(1); Expect(false, "a second Reader opened"); }
            catch (InvalidOperationException) { }

            r.Field(2);
            var card = r.ActivateA3();
            Expect(Hex(card.Uid) == "04 A1 B2 C3" && Hex(card.Ext) == "08 04", "Type A UID and further bytes " + Hex(card.Uid) + " / " + Hex(card.Ext));
            r.Beep();
            Expect(r.LastCallMs() < 500, "the beep took under 500 ms");

            try
            {
                r.MfcAuthenticate(4, Sector2Key);
                Expect(false, "the wrong key was accepted");
            }
            catch (ZxdException e)
            {
                Expect(e.Code == AuthRefused && e.IsReaderStatus && e.Function == "MfcAuthenticateKey",
                       "wrong key: " + e.Message);
            }
            r.MfcAuthenticate(4, Transport);
            Expect(Hex(r.MfcReadBlock(4).Take(4).ToArray()) == "00 12 D6 87", "block 4 holds the card number");

            r.MfcWriteValue(6, -1234);
            Expect(Hex(r.MfcReadBlock(6)) == "2E FB FF FF D1 04 00 00 2E FB FF FF 06 F9 06 F9", "value block layout");
            Expect(r.MfcReadValue(6) == -1234, "value read back");

            r.MfcStoreKeys(1, Sector2Key);
            r.MfcAuthenticateStored(8, 1);
            var sector = r.MfcReadSector(2);
            Expect(sector.Length == 48 && System.Text.Encoding.ASCII.GetString(sector, 0, 16) == "ZX-D25 demo card",
                   "sector 2 through the key memory");

            var plus = new byte[] { 0x04, 0x5A, 0x6B, 0x7C, 0x8D, 0x9E, 0xAF };
            Expect(r.ActivateA3(plus).Uid.SequenceEqual(plus), "asked for the Plus card by its UID");
        }
        Expect(NativeMethods.ReaderOpened(0) == 0, "Dispose closed reader 0");

        using (var r = new Reader(1))
        {
            r.Field(0);
            Expect(Hex(r.ReadEM()) == "01 23 45 67 89", "EM identifier");
            try { r.ReadHid(); Expect(false, "a HID card read"); }
            catch (ZxdException e) { Expect(e.IsReaderStatus, "no HID card: " + e.Message); }
        }

        ExpectCode((ushort)ResultCode.NoReader, () => new Reader(5), "open reader 5");
        var closed = new Reader(0);
        closed.Dispose();
        closed.Dispose();
        try { closed.Field(2); Expect(false, "a disposed Reader sent a command"); }
        catch (ObjectDisposedException) { }

        Expect(NativeMethods.BlockToSector4k(130) == 32 && NativeMethods.SectorToBlock4k(33) == 144, "4K layout");

        Plugging();
        CardTakenAway();
        ErrorKinds();
        Transactions();
        Waiting();
        OutOfRange();
        Buffers();
        Closing();

        Console.WriteLine(failures == 0 ? "C# binding ok" : failures + " failure(s)");
        return failures == 0 ? 0 : 1;
    }

    // ---- The extra reader in front of the demo bus (plugged.scn): plugged in
    // while reader.on exists in ZXTEST_SWITCHES, its card laid on while card.on does.

    const string NewSerial = "814-19-7654";
    const string DemoSerial = "815-12-0235";
    static readonly string Switches = Environment.GetEnvironmentVariable("ZXTEST_SWITCHES");

    static void Set(string name, bool on)
    {
        string path = Path.Combine(Switches, name);
        if (on) File.WriteAllText(path, "");
        else if (File.Exists(path)) File.Delete(path);
    }

    static void Plug(bool on) { Set("reader.on", on); }
    static void LayCard(bool on) { Set("card.on", on); }

    static string OpenSerial()
    {
        var serial = new byte[48];
        NativeMethods.GetReaderSerialStr(0, serial);
        return System.Text.Encoding.ASCII.GetString(serial, 0, Array.IndexOf(serial, (byte)0));
    }

    static void Expect<T>(Action action, string what) where T : Exception
    {
        try
        {
            action();
            Expect(false, what + ": no " + typeof(T).Name);
        }
        catch (T) { }
        catch (Exception e)
        {
            Expect(false, what + ": " + e.GetType().Name + " (" + e.Message + "), expected " + typeof(T).Name);
        }
    }

    static void Plugging()
    {
        using (new Reader(0)) Expect(OpenSerial() == DemoSerial, "reader 0 before plugging: " + OpenSerial());
        Plug(true); // the program lists nothing itself from here on
        using (new Reader(0)) Expect(OpenSerial() == NewSerial, "reader 0 after plugging: " + OpenSerial());
        using (var r = Reader.BySerial("841-13-2345")) Expect(r.Number == 2, "by serial, now number " + r.Number);

        using (var r = new Reader(0))
        {
            r.Field(2);
            Plug(false);
            Expect<ReaderGoneException>(() => r.Field(2), "a command to the unplugged reader");
        }
        using (new Reader(0)) Expect(OpenSerial() == DemoSerial, "reader 0 unplugged again: " + OpenSerial());
        Expect<ReaderGoneException>(() => Reader.BySerial(NewSerial), "by serial, unplugged");
        Plug(true);
        using (var r = Reader.BySerial(NewSerial)) Expect(r.Number == 0, "plugged back, by serial");
        Plug(false);
    }

    static void CardTakenAway()
    {
        Plug(true);
        LayCard(true);
        using (var r = Reader.BySerial(NewSerial))
        {
            r.Field(2);
            r.ActivateA3();
            r.MfcAuthenticate(8, Transport);
            Expect(r.MfcReadBlock(8)[0] == (byte)'G', "block 8 of the card on the plugged reader");
            LayCard(false);
            Expect<NoCardException>(() => r.MfcReadBlock(8), "read after the card was taken away");
            Expect<NoCardException>(() => r.ActivateA3(), "activation without a card");
            // A failed activation leaves no card behind to authenticate against.
            Expect<InvalidOperationException>(() => r.MfcAuthenticate(8, Transport), "authenticate after a failed activation");
        }
        Plug(false);
    }

    static void ErrorKinds()
    {
        using (var r = new Reader(0))
        {
            r.Field(2);
            r.ActivateA3();
            Expect<AuthenticationException>(() => r.MfcAuthenticate(8, Transport), "sector 2 with the transport key");
            Expect<AuthenticationException>(() => r.MfcReadBlock(12), "sector 3 not authenticated");
            Expect<NoCardException>(() => r.ActivateA3(new byte[] { 1, 2, 3, 4 }), "no card of that UID");
        }
        Expect<ReaderGoneException>(() => new Reader(5), "reader 5");
        var e = ZxdException.For(168, "MfcReadBlock");
        Expect(e is ArgumentRefusedException && e.Message.Contains("check the arguments"), "168: " + e.Message);
    }

    static void Transactions()
    {
        using (var r = new Reader(0))
        {
            r.Field(2);
            r.ActivateA3();
            int done = 0;
            var errors = new List<Exception>();
            Action<int, byte[], byte> work = (block, key, head) =>
            {
                for (int i = 0; i < 30; ++i)
                {
                    try
                    {
                        byte[] data;
                        using (r.Transaction())
                        {
                            r.MfcAuthenticate(block, key);
                            data = r.MfcReadBlock(block);
                        }
                        if (data[0] != head) throw new Exception("block " + block + " read " + Hex(data));
                        Interlocked.Increment(ref done);
                    }
                    catch (Exception ex) { lock (errors) errors.Add(ex); }
                }
            };
            var a = new Thread(() => work(4, Transport, 0x00));
            var b = new Thread(() => work(8, Sector2Key, (byte)'Z'));
            a.Start(); b.Start(); a.Join(); b.Join();
            Expect(done == 60 && errors.Count == 0,
                   "two threads' transactions: " + done + " of 60" + (errors.Count > 0 ? ", first error " + errors[0].Message : ""));
        }
    }

    static void Waiting()
    {
        Plug(true);
        using (var r = Reader.BySerial(NewSerial))
        {
            using (new Timer(_ => LayCard(true), null, 300, Timeout.Infinite))
            {
                var card = r.WaitForCard(TimeSpan.FromSeconds(30));
                Expect(Hex(card.Uid) == "5C 11 D0 0B" && card.Ext.Length == 2, "the card laid on: " + Hex(card.Uid));
            }
            using (new Timer(_ => LayCard(false), null, 300, Timeout.Infinite))
                r.WaitForRemoval(TimeSpan.FromSeconds(30));
            Expect<NoCardException>(() => r.ActivateA3(), "after the card was taken away");

            var clock = System.Diagnostics.Stopwatch.StartNew();
            Expect<TimeoutException>(() => r.WaitForCard(TimeSpan.FromMilliseconds(300)), "no card comes");
            Expect(clock.ElapsedMilliseconds >= 300, "the wait lasted its timeout");

            using (var cancel = new CancellationTokenSource())
            {
                cancel.CancelAfter(300);
                Expect<OperationCanceledException>(() => r.WaitForCard(Timeout.InfiniteTimeSpan, cancel.Token), "cancelled");
            }
            r.Field(2);
            using (new Timer(_ => Plug(false), null, 300, Timeout.Infinite))
                Expect<ReaderGoneException>(() => r.WaitForCard(TimeSpan.FromSeconds(60)), "unplugged while waiting");
        }
        LayCard(false);
        Plug(false);
    }

    static void OutOfRange()
    {
        var key = Transport;
        var uid4 = new byte[4];
        var cases = new Dictionary<string, Action<Reader>>
        {
            { "Field(3)", r => r.Field(3) },
            { "Field(258)", r => r.Field(258) },
            { "Field(-1)", r => r.Field(-1) },
            { "Beep(256)", r => r.Beep(256) },
            { "Beep(b2 -1)", r => r.Beep(1, 1, -1) },
            { "ActivateA4(256)", r => r.ActivateA4(256) },
            { "ReadId(99)", r => r.ReadId((IdKind)99) },
            { "MfcAuthenticate(65540)", r => r.MfcAuthenticate(65540, key, false, uid4) },
            { "MfcAuthenticate(-1)", r => r.MfcAuthenticate(-1, key, false, uid4) },
            { "MfcAuthenticateStored(keyno 65536)", r => r.MfcAuthenticateStored(4, 65536, false, uid4) },
            { "MfcStoreKeys(first 256)", r => r.MfcStoreKeys(256, key) },
            { "MfcStoreKeys(22 keys)", r => r.MfcStoreKeys(0, Enumerable.Repeat(key, 22).ToArray()) },
            { "MfcStoreKeys(256 keys)", r => r.MfcStoreKeys(0, Enumerable.Repeat(key, 256).ToArray()) },
            { "MfcReadBlock(65540)", r => r.MfcReadBlock(65540) },
            { "MfcWriteBlock(65536)", r => r.MfcWriteBlock(65536, new byte[16]) },
            { "MfcReadSector(40)", r => r.MfcReadSector(40) },
            { "MfcReadSector(65538)", r => r.MfcReadSector(65538) },
            { "MfcWriteSector(40)", r => r.MfcWriteSector(40, new byte[48]) },
            { "MfcReadValue(65536)", r => r.MfcReadValue(65536) },
            { "MfcWriteValue(65536)", r => r.MfcWriteValue(65536, 1) },
            { "MfcWriteValue(address 256)", r => r.MfcWriteValue(4, 1, 256) },
            { "WaitForCard(-2 s)", r => r.WaitForCard(TimeSpan.FromSeconds(-2)) },
        };
        using (var r = new Reader(0))
        {
            r.Field(2);
            // The library never throws: this exception is the layer's, before any call.
            foreach (var c in cases)
                Expect<ArgumentOutOfRangeException>(() => c.Value(r), c.Key);
        }
        Expect<ArgumentOutOfRangeException>(() => new Reader(1 << 16), "Reader(65536)");
        Expect<ArgumentOutOfRangeException>(() => new Reader(-0x8001), "Reader(-32769)");
    }

    static void Buffers()
    {
        // Export, and the most the library writes into its buffer: a reply frame's
        // whole data (512-byte serial buffer less start, end, check byte and the
        // 4-byte record header), what follows an answer's length word, or the bound.
        const int frameData = 512 - 1 - 4 - 1 - 1;
        var largest = new Dictionary<string, int>
        {
            { "ActivateCardA3", 7 }, { "ActivateCardA4", 7 }, { "MfcReadBlock", 16 },
            { "Exchange3A", frameData - 2 }, { "ExchangeApdu", frameData - 2 }, { "MfcReadSector", frameData },
            { "ReadCardEM", 8 }, { "ReadCardHid", 8 }, { "ReadCardICode", 8 }, { "ReadCardB", 8 },
            { "ReadCardBCoded", 8 }, { "ReadBankAsn", 8 }, { "ReadBankAsnCoded", 8 }, { "ReadArduneSmart", 8 },
            { "ReadBankCardPan", 8 }, { "ReadCardPanHash", 8 }, { "ReadCardPanFull", 18 }, { "ReadCardCP", 8 },
        };
        var bufferSize = typeof(Reader).GetMethod("BufferSize", BindingFlags.NonPublic | BindingFlags.Static);
        foreach (var c in largest)
        {
            int size = (int)bufferSize.Invoke(null, new object[] { c.Key });
            Expect(size >= c.Value, c.Key + ": the layer's buffer holds " + size + ", the library may write " + c.Value);
        }
        // No public method lets the caller size a buffer the library writes into.
        foreach (var m in typeof(Reader).GetMethods(BindingFlags.Public | BindingFlags.Instance | BindingFlags.Static))
            foreach (var p in m.GetParameters())
                Expect(!typeof(Delegate).IsAssignableFrom(p.ParameterType) && p.Name != "size",
                       "public " + m.Name + " takes " + p.Name);
    }

    static void DropReader(int n) { new Reader(n).Field(2); }

    static void Closing()
    {
        DropReader(0); // never disposed, never kept
        GC.Collect();
        GC.WaitForPendingFinalizers();
        try { Expect(Reader.List().Count == 2, "listing after a dropped Reader"); }
        catch (InvalidOperationException e) { Expect(false, "a dropped Reader blocks listing: " + e.Message); }

        // A close that fails (the list changed under the reader) never hides the
        // exception that ended the block, and shows on its own through Close.
        Plug(true);
        try
        {
            using (new Reader(2))
            {
                Plug(false);
                NativeMethods.Enumerate(); // two readers now: closing reader 2 gives 167
                throw new KeyNotFoundException("the error that mattered");
            }
        }
        catch (KeyNotFoundException) { }
        catch (Exception e) { Expect(false, "the close replaced the error: " + e.GetType().Name + " " + e.Message); }
        Plug(true);
        var r = new Reader(2);
        Plug(false);
        NativeMethods.Enumerate();
        ExpectCode((ushort)ResultCode.NoReader, r.Close, "Close shows its failure");
        using (new Reader(0)) { }
    }
}
