// The C# binding over libzxd25.so and the simulated driver serving
// sim/scenarios/demo.scn, compiled with mcs and run with mono.
using System;
using System.Linq;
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
            var uid = r.ActivateA3();
            Expect(Hex(uid) == "04 A1 B2 C3", "Type A UID " + Hex(uid));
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
            ExpectCode((ushort)ResultCode.OutOfRange, () => r.MfcReadSector(40), "sector 40");

            var plus = new byte[] { 0x04, 0x5A, 0x6B, 0x7C, 0x8D, 0x9E, 0xAF };
            Expect(r.ActivateA3(plus).SequenceEqual(plus), "asked for the Plus card by its UID");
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

        Console.WriteLine(failures == 0 ? "C# binding ok" : failures + " failure(s)");
        return failures == 0 ? 0 : 1;
    }
}
