// A short card loop through the layer, as an integrator writes one: the
// version, the readers, then a card on reader 0 and one of its blocks. A
// missing driver ends it with exit code 3 and the exception's message, a
// missing reader library with 4.
using System;
using System.Linq;
using Zxd25;

static class Program
{
    static string Hex(byte[] b) { return BitConverter.ToString(b).Replace('-', ' '); }

    static int Main()
    {
        Console.WriteLine("layer " + Layer.Version + ", " + IntPtr.Size * 8 + "-bit");
        try
        {
            var readers = Reader.List();
            Console.WriteLine("readers " + string.Join(", ", readers.Select(r => r.Serial)));
            using (var reader = new Reader(0))
            {
                var card = reader.WaitForCard(TimeSpan.FromSeconds(10));
                reader.MfcAuthenticate(4, new byte[] { 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF });
                Console.WriteLine("card " + Hex(card.Uid) + " block 4 " + Hex(reader.MfcReadBlock(4).Take(4).ToArray()));
                reader.Beep();
            }
            return 0;
        }
        catch (DriverMissingException e)
        {
            Console.Error.WriteLine(e.GetType().Name + " (" + e.Library + "): " + e.Message);
            return 3;
        }
        catch (DllNotFoundException e)
        {
            Console.Error.WriteLine(e.GetType().Name + ": " + e.Message);
            return 4;
        }
    }
}
