#!/usr/bin/env bash
# The screen has a catalog open while a command writes the catalog file:
# W then asks before replacing it; N keeps the file as the command left it,
# Y replaces it.
source "$(dirname "$0")/lib.sh"

dir="$E2E_TMP/cat"
mkdir -p "$dir/stick"
echo data >"$dir/stick/FILE.TXT"
printf '%s\r\n' '24   362496 0 FFTDISK7:' '0        0 0 TFT' 'DISK7:' '32     1234 4660 FFFREADME.TXT' \
  >"$dir/CATALOG.CAT"
cp "$dir/CATALOG.CAT" "$dir/original"

e2e_start -d "$dir"
e2e_wait_for "Ver 4.0f"
e2e_keys Space
e2e_wait_for "Read Catalog from disk"
e2e_keys Enter
e2e_wait_for "<ESC> to quit"

# Another run adds a volume meanwhile.
(cd "$dir" && "$KIVOL_BIN" read stick --as ADDED) >"$E2E_TMP/read.out" 2>&1 ||
  fail "kivol read failed: $(cat "$E2E_TMP/read.out")"
grep -q 'ADDED:' "$dir/CATALOG.CAT" || fail "the command did not write the catalog"

question="CATALOG CHANGED ON DISK SINCE IT WAS READ - REPLACE IT ? (Y/N)"
e2e_type "w"
e2e_wait_for "Write Catalog to disk"
e2e_keys Enter
e2e_wait_for "$question"
e2e_type "x"
sleep 0.2
_e2e_shows "$question" || fail "another key answered the question"
e2e_type "n"
e2e_wait_for "<ESC> to quit"
grep -q 'ADDED:' "$dir/CATALOG.CAT" || fail "N replaced the file"
pass "N keeps the file the command wrote"

e2e_type "w"
e2e_wait_for "Write Catalog to disk"
e2e_keys Enter
e2e_wait_for "$question"
e2e_type "y"
e2e_wait_for "<ESC> to quit"
cmp -s "$dir/CATALOG.CAT" "$dir/original" || fail "Y did not write the screen's catalog"
pass "Y replaces it with the catalog in memory"

# Written by this run now: the next W asks nothing.
e2e_type "w"
e2e_wait_for "Write Catalog to disk"
e2e_keys Enter
e2e_wait_for "<ESC> to quit"
_e2e_shows "$question" && fail "asked again about the run's own file"
pass "no question for the run's own file"
e2e_keys Escape
e2e_wait_for "Confirm: (Y/N)?"
e2e_type "y"
e2e_wait_exit
expect_eq "exit code" "$E2E_RC" 0
