# What the tests of the SDK's example share at both widths; sourced.
# The caller sets $sdk (the unpacked kit) and $work, and defines read_card
# SCENARIO|"" (its output, then "exit N").

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
expect_in() {  # expect_in TEXT WHAT LABEL
  case $1 in *"$2"*) ;; *) fail "$3: no '$2' in:"; echo "$1" | sed 's/^/    /' ;; esac
}

# The example over the kit's scenarios, and with none.
check_read_card() {
  local out
  out=$(read_card "$sdk/testing/scenarios/one-reader.scn")
  expect_in "$out" "Readers found: 1" "one-reader"
  expect_in "$out" "0: ZX-D25 Reader (" "one-reader"
  expect_in "$out" "Type A card, UID: 04 A1 B2 C3" "one-reader"
  expect_in "$out" "exit 0" "one-reader"

  out=$(read_card "$sdk/testing/scenarios/cards-come-and-go.scn")
  expect_in "$out" "Readers found: 2" "cards-come-and-go"
  expect_in "$out" "No Type A card: 160" "cards-come-and-go (its first replies are lost)"
  expect_in "$out" "exit 1" "cards-come-and-go"

  # No scenario named: the simulator serves nothing.
  out=$(read_card "")
  expect_in "$out" "Readers found: 0" "no scenario"
  expect_in "$out" "exit 2" "no scenario"
}

# MSVC: the README's cl line against the kit's ZXD25.lib, with clang-cl
# and lld-link standing in for cl and link, and MinGW's C runtime and import
# libraries for the Windows SDK's (hence /GS- and the startup objects).
msvc_build() {  # msvc_build WIDTH: $work/msvc-WIDTH/read_card.exe
  local line triple mingw gcclib extra
  line=$(grep -F "..\\$1\\ZXD25.lib" "$sdk/example/README.md" | grep '^    cl ' | head -n 1)
  [ -n "$line" ] || { fail "example/README.md gives no cl line with ..\\$1\\ZXD25.lib"; return 1; }
  line=${line#    cl }
  line=${line//\\//}
  if [ "$1" = win64 ]; then
    triple=x86_64-pc-windows-msvc mingw=/usr/x86_64-w64-mingw32/lib extra="/alternatename:__image_base__=__ImageBase"
    gcclib=$(ls -d /usr/lib/gcc/x86_64-w64-mingw32/*-posix | head -n 1)
  else
    triple=i686-pc-windows-msvc mingw=/usr/i686-w64-mingw32/lib extra="/alternatename:__image_base__=___ImageBase /safeseh:no"
    gcclib=$(ls -d /usr/lib/gcc/i686-w64-mingw32/*-posix | head -n 1)
  fi
  echo "clang-cl $line"
  # The runtime comes after the README's inputs, so the example's main wins.
  (cd "$sdk/example" && clang-cl-14 --target=$triple -fuse-ld=lld /GS- /WX -imsvc /usr/share/mingw-w64/include $line \
     "$mingw/crt2.o" "$mingw/libmingw32.a" "$mingw/libmingwex.a" "$mingw/libmsvcrt.a" "$mingw/libkernel32.a" \
     "$gcclib/libgcc.a" /link /nodefaultlib /subsystem:console $extra) ||
    { fail "the $1 example does not link with ZXD25.lib"; return 1; }
  mkdir -p "$work/msvc-$1"
  mv "$sdk/example/read_card.exe" "$work/msvc-$1/"
  rm -f "$sdk/example/read_card.obj"
}
