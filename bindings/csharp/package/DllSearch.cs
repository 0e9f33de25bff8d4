// The package's assembly looks for its native libraries in its own folder
// (and the runtime's for the package, runtimes/<rid>/native/) and in System32
// only: never the current directory or PATH (Microsoft's
// DefaultDllImportSearchPathsAttribute and DllImportSearchPath pages).
using System.Runtime.InteropServices;

[assembly: DefaultDllImportSearchPaths(DllImportSearchPath.AssemblyDirectory | DllImportSearchPath.System32)]
