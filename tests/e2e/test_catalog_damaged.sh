#!/usr/bin/env bash
# Catalog files that do not read cleanly, in a real terminal: the error is
# shown with the number of entries read, and W asks before replacing the
# file; a newer recovery file beside the catalog is offered and taken.
source "$(dirname "$0")/lib.sh"

work="$E2E_TMP/work"
mkdir -p "$work"
crlf() { printf '%s\r\n' "$@"; }

to_menu() {  # the Read box takes its default; then the message, if any
  e2e_wait_for "Ver 4.0f"
  e2e_keys Space
  e2e_wait_for "Read Catalog from disk"
  e2e_keys Enter
}

# --- garbage: the message, an empty catalog, W asks; N keeps the file --------
printf 'this is\r\nno catalog at all\r\n' >"$work/GARBAGE.CAT"
cp "$work/GARBAGE.CAT" "$E2E_TMP/garbage.orig"
e2e_start -d "$work" -- garbage.cat
to_menu
e2e_wait_row 23 "ERROR READING THIS CATALOG - 0 ENTRIES READ"
pass "the error and the count"
e2e_keys Space
e2e_wait_for "Set-defaults"
e2e_type w
e2e_wait_for "Write Catalog to disk"
e2e_keys Enter
e2e_wait_row 23 "REPLACE THE DAMAGED FILE ? (Y/N)"
e2e_type n
e2e_wait_gone "Write Catalog to disk"
cmp -s "$work/GARBAGE.CAT" "$E2E_TMP/garbage.orig" || fail "N replaced the damaged file"
pass "N keeps the damaged file"
e2e_type w
e2e_wait_for "Write Catalog to disk"
e2e_keys Enter
e2e_wait_row 23 "REPLACE THE DAMAGED FILE ? (Y/N)"
e2e_type y
e2e_wait_gone "Write Catalog to disk"
[ -f "$work/GARBAGE.CAT" ] && [ ! -s "$work/GARBAGE.CAT" ] || fail "Y did not write the (empty) catalog"
pass "Y replaces it"

# --- cut short: the entries read stay, W asks --------------------------------
crlf '24   362496 0 FTTDISK1:' '0        0 0 TFT' 'DISK1:' '32     1234 4660 FTFREADME.TXT' \
  '32      500 4660 FFFEDIT.COM' '24        0 0 FFTDISK2:' >"$work/CUT.CAT"
e2e_start -d "$work" -- cut.cat
to_menu
e2e_wait_row 23 "THIS CATALOG ENDS TOO SOON - 5 ENTRIES READ"
e2e_keys Space
e2e_wait_for "Set-defaults"
e2e_type v
e2e_wait_row 1 "Entries: 2"
pass "the entries read before the cut are in the catalog"
e2e_keys Escape
e2e_wait_for "Set-defaults"
e2e_type w
e2e_wait_for "Write Catalog to disk"
e2e_keys Enter
e2e_wait_row 23 "REPLACE THE DAMAGED FILE ? (Y/N)"
e2e_type y
e2e_wait_gone "Write Catalog to disk"
expect_eq "written whole" "$(tr -d '\r' <"$work/CUT.CAT" | tail -1)" "24        0 0 FFFDISK2:"

# --- a newer recovery file: offered, Y reads it under the catalog's name ------
crlf '24        0 0 FFTOLD:' '0        0 0 TFT' 'OLD:' '32        1 4660 FFFA.TXT' >"$work/CATALOG.CAT"
touch -d '1 hour ago' "$work/CATALOG.CAT"
crlf '24        0 0 FFTSAVED:' '0        0 0 TFT' 'SAVED:' '32        9 4660 FFFLOST.TXT' >"$work/CATALOG.CAT.RECOVER"
e2e_start -d "$work"
to_menu
e2e_wait_row 23 "NEWER RECOVERY FILE CATALOG.CAT.RECOVER - READ IT INSTEAD ? (Y/N)"
e2e_type y
e2e_wait_for "Set-defaults"
e2e_type v
e2e_wait_row 3 "LOST.TXT"
pass "the recovery file was read"
e2e_keys Escape
e2e_wait_for "Set-defaults"
e2e_keys Escape
e2e_wait_for "Changes have been made"
pass "the recovered catalog counts as unsaved"
e2e_type y
e2e_wait_for "Write Catalog to disk"
e2e_keys Enter
e2e_wait_for "EXIT TO DOS"
e2e_type y
e2e_wait_exit 10
grep -qa "LOST.TXT" "$work/CATALOG.CAT" || fail "the recovered catalog was not written as CATALOG.CAT"
pass "written under the catalog's own name"
[ -f "$work/CATALOG.CAT.RECOVER" ] || fail "the recovery file went"
