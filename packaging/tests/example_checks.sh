# Checks shared by the runs of the SDK's example at both widths; sourced.
# The caller defines read_card SCENARIO|"" (its output, then "exit N") and $sdk.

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
