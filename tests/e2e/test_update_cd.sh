#!/usr/bin/env bash
# Update in a real terminal from CD images: two discs in drive D read one
# after the other, then W; the catalog holds both with their names, sizes,
# read-only files and no free space.
source "$(dirname "$0")/lib.sh"

command -v xorriso >/dev/null 2>&1 || { echo "SKIP: xorriso is not installed (scripts/deps.sh test)"; exit 77; }

dir="$E2E_TMP/cd"
mkdir -p "$dir/one/Sub Folder" "$dir/two"
printf 'hello\n' >"$dir/one/readme.txt"
printf 'inner' >"$dir/one/Sub Folder/inner.txt"
head -c 3000 /dev/zero >"$dir/two/a file with a long name.bin"
xorriso -as mkisofs -quiet -R -J -V CDONE -o "$dir/one.iso" "$dir/one" 2>/dev/null || fail "xorriso"
xorriso -as mkisofs -quiet -R -J -V CDTWO -o "$dir/disc.2" "$dir/two" 2>/dev/null || fail "xorriso"

e2e_start -d "$dir" -- --drive "D=$dir/one.iso" --drive "D=$dir/disc.2"
e2e_wait_for "Ver 4.0f"
e2e_keys Space
_menu_or_read() { _e2e_shows "Read Catalog from disk" || _e2e_shows "Set-defaults"; }
_e2e_until 10 _menu_or_read || fail "neither the Read box nor the main menu came up"
if _e2e_shows "Read Catalog from disk"; then e2e_keys Escape; fi
e2e_wait_for "Set-defaults"

e2e_type "u"
e2e_wait_for "Read disks into catalog"
e2e_type "d"
e2e_wait_row 9 "Source drive  : D"
e2e_keys Enter
e2e_wait_row 8 "Last Vol. Read: CDONE" 20
pass "first disc read"
e2e_keys Enter
e2e_wait_row 8 "Last Vol. Read: CDTWO" 20
pass "second disc, a file of another name, read with ENTER again"
e2e_keys Escape
e2e_wait_for "Set-defaults"

e2e_type "w"
e2e_wait_for "Write Catalog to disk"
e2e_keys Enter
e2e_wait_gone "Write Catalog to disk"
cat="$dir/CATALOG.CAT"
[ -f "$cat" ] || fail "CATALOG.CAT was not written"
lines="$(tr -d '\r' <"$cat")"
expect_eq "volumes with no free space" "$(grep -E '^24 ' <<<"$lines" | sed -E 's/^24 +([0-9]+) .*[TF]{3}/\1 /')" \
  "$(printf '0 CDONE:\n0 CDTWO:')"
expect_eq "directory paths" "$(grep -E '^CD(ONE|TWO):' <<<"$lines")" \
  "$(printf 'CDONE:\\SUB_FOLD\nCDONE:\nCDTWO:')"
grep -qE '^1 +6 .*README\.TXT$' <<<"$lines" || fail "README.TXT as a read-only file of 6 bytes: $lines"
grep -qE '^1 +5 .*INNER\.TXT$' <<<"$lines" || fail "INNER.TXT in the subfolder: $lines"
grep -qE '^1 +3000 .*A_FILE_W\.BIN$' <<<"$lines" || fail "the long name as its ISO 8.3 name: $lines"
pass "catalog holds both discs"

e2e_keys Escape
e2e_wait_for "EXIT TO DOS"
e2e_type "y"
e2e_wait_exit 10
expect_eq "exit code" "$E2E_RC" "0"
