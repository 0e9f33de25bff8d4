#!/usr/bin/env bash
# The Zxd25 NuGet package as an integrator meets it.
#   consumer VERSION FEED SIMDRIVER_DIR WORK
#     an AnyCPU console program gets the package from FEED alone (a private
#     NuGet config and packages folder in WORK), builds, and runs a short
#     card loop over the simulated driver with nothing else on the loader's
#     path: the package's own libzxd25.so must be the one that loads.
#   driver VERSION LIBRARY_DIR SIMDRIVER_DIR WORK
#     the same program under .NET (built by "consumer" in WORK) and compiled
#     from the layer's file for Mono (over libzxd25.so in LIBRARY_DIR): without the driver library it must stop
#     with the exception naming it; with the driver and no reader the list is
#     empty and opening reports no reader, as before.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
csharp=$(cd "$here/.." && pwd)
mode=$1
shift
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v dotnet >/dev/null || fail "dotnet (the .NET SDK) is not installed"

case $mode in
  consumer)
    version=$1 feed=$(realpath -m "$2") simdriver=$(realpath -m "$3") work=$4
    nupkg=$feed/Zxd25.$version.nupkg
    [ -f "$nupkg" ] || fail "$nupkg is missing: the test bindings_csharp_package makes it"
    [ -f "$simdriver/libftd2xx.so" ] || fail "$simdriver/libftd2xx.so is missing: build the target ftd2xx_double_so"
    work=$(realpath -m "$work")
    rm -rf "$work"
    mkdir -p "$work/app"
    . "$csharp/package/dotnet-env.sh" "$work"
    cp "$here/consumer/Consumer.csproj" "$here/consumer/Program.cs" "$work/app/"
    printf '<?xml version="1.0" encoding="utf-8"?>\n<configuration><packageSources><clear /></packageSources></configuration>\n' \
      >"$work/app/nuget.config"
    cd "$work/app"
    dotnet add package Zxd25 --version "$version" --source "$feed" >"$work/add.log" 2>&1 ||
      { cat "$work/add.log"; fail "dotnet add package Zxd25 --source $feed"; }
    dotnet build --nologo -v quiet -o "$work/out" >"$work/build.log" 2>&1 ||
      { cat "$work/build.log"; fail "the consumer does not build"; }
    [ ! -e "$work/out/zxd25.dll" ] && [ ! -e "$work/out/libzxd25.so" ] ||
      fail "a native library was copied beside the program instead of under runtimes/"
    got=$(env -u ZXD25_LIBRARY LD_LIBRARY_PATH="$simdriver" dotnet "$work/out/Consumer.dll" 2>&1) ||
      { echo "$got"; fail "the card loop failed"; }
    want="layer $version, 64-bit
readers 815-12-0235, 841-13-2345
card 04 A1 B2 C3 block 4 00 12 D6 87"
    [ "$got" = "$want" ] || fail "the card loop printed
$got
instead of
$want"
    echo "the package restored from $feed alone, built AnyCPU and ran the card loop"
    ;;
  driver)
    version=$1 libdir=$(realpath -m "$2") simdriver=$(realpath -m "$3") work=$4
    work=$(realpath -m "$work")
    app=$work/out/Consumer.dll
    [ -f "$app" ] || fail "$app is missing: the test bindings_csharp_package_consumer builds it"
    if ldconfig -p | grep -q 'libftd2xx\.so '; then
      fail "a libftd2xx.so is installed on this machine: no process here can be without the driver"
    fi
    mono=$work/mono
    rm -rf "$mono"
    mkdir -p "$mono"
    sed "s/@ZX_VERSION@/$version/" "$csharp/Zxd25.Version.cs.in" >"$mono/Zxd25.Version.cs"
    mcs -nologo -warnaserror+ -out:"$mono/Consumer.exe" "$csharp/Zxd25.cs" "$mono/Zxd25.Version.cs" \
      "$here/consumer/Program.cs"
    # A bus with a serial cable of another kind and no reader.
    printf '[device]\nmanufacturer = Other\ndescription = USB Serial Cable\npid = 0x6001\nserial_text = A1B2C3D4\n' \
      >"$work/no-reader.scn"
    status=0
    # runtime | loader path | expected exit | expected in the output | never in it
    while IFS='|' read -r runtime path code want never; do
      # .NET takes libzxd25.so from the package, Mono from the loader's path.
      case $runtime in
        dotnet) cmd=(dotnet "$app") loader= ;;
        mono) cmd=(mono "$mono/Consumer.exe") loader=$libdir ;;
      esac
      scenario=$ZXSIM_SCENARIO
      if [ "$path" = simdriver ]; then
        scenario=$work/no-reader.scn loader=${loader:+$loader:}$simdriver
      fi
      set +e
      out=$(env -u ZXD25_LIBRARY LD_LIBRARY_PATH="$loader" ZXSIM_SCENARIO="$scenario" "${cmd[@]}" 2>&1)
      got=$?
      set -e
      if [ "$got" != "$code" ] || [[ "$out" != *"$want"* ]] || [[ -n "$never" && "$out" == *"$never"* ]]; then
        echo "FAIL: $runtime, driver ${path:-missing}: exit $got (expected $code), output:" >&2
        echo "$out" >&2
        status=1
      else
        echo "ok: $runtime, driver ${path:-missing}"
      fi
    done <<'CASES'
dotnet||3|DriverMissingException (libftd2xx.so): The reader's USB driver library libftd2xx.so could not be loaded|no such reader
mono||3|DriverMissingException (libftd2xx.so): The reader's USB driver library libftd2xx.so could not be loaded|no such reader
dotnet|simdriver|134|OpenByNum: 167, no such reader|libftd2xx
mono|simdriver|1|OpenByNum: 167, no such reader|libftd2xx
CASES
    exit $status
    ;;
  *) echo "usage: package_test.sh consumer|driver ..." >&2; exit 2 ;;
esac
