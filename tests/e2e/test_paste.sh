#!/usr/bin/env bash
# Pasting in a real terminal: text pasted into a comment and into the Find
# field arrives whole, its line ends dropped; keys typed ahead of the line
# editor are still dropped. Outside a text field a paste is no keys: at the
# main menu and in the View it is dropped whole.
source "$(dirname "$0")/lib.sh"

work="$E2E_TMP/work"
mkdir -p "$work"
printf '%s\r\n' \
  '24   362496 0 FFTDISK1:' \
  '0        0 0 TFT' 'DISK1:' \
  '32     1234 4660 FTFREADME.TXT' \
  '32      500 4660 FFFEDIT.COM' >"$work/CATALOG.CAT"

e2e_start -d "$work"
e2e_wait_for "Ver 4.0f"
e2e_keys Space
e2e_wait_for "Read Catalog from disk"
e2e_keys Enter
e2e_wait_for "Set-defaults"

# --- outside a text field a paste does nothing ---------------------------------
# "every" would open View, Erase the entry and answer Y; the typed v after it
# opens the View, where both entries are whole.
e2e_paste "every"
e2e_type v
e2e_wait_row 1 "Entries: 2"
e2e_screen | grep -qF "DELETED" && fail "a paste at the main menu erased an entry"
pass "a paste at the main menu runs no command"
# A file name would show Info (I), open Comments (C) and type the rest there.
e2e_paste "EDIT.COM"
e2e_type i
e2e_wait_for "Volume:"
expect_eq "no comment typed by a paste" "$(e2e_text 11 35 17)" "                 "
e2e_screen | grep -qF "DELETED" && fail "a paste in the View erased an entry"
pass "a paste in the View runs no command"

# --- a comment: the paste arrives whole, its line end dropped ----------------
e2e_type c
sleep 0.3
e2e_paste $'Box 3, top shelf\n'
e2e_wait_row 11 "Box 3, top shelf"
expect_eq "pasted comment" "$(e2e_text 11 35 17)" "Box 3, top shelf "
e2e_keys Enter
sleep 0.2

# --- keys typed ahead are still dropped ----------------------------------------
e2e_keys Down
e2e_wait_row 3 "EDIT.COM"
e2e_type c
sleep 0.3
e2e_send "Qrs"
e2e_wait_row 11 "Q"
sleep 0.3
expect_eq "typed ahead: only the first key" "$(e2e_text 11 35 4)" "Q   "
e2e_keys Escape
sleep 0.2

# --- the Find field ----------------------------------------------------------
e2e_type f
e2e_wait_for "search Filenames Comments or Size"
e2e_type c
e2e_wait_for "enter search string:"
sleep 0.2
e2e_paste "TOP SHELF"
e2e_wait_row 24 "TOP SHELF"
e2e_keys Enter
e2e_wait_row 3 " README.TXT"
pass "found by the pasted search text"

e2e_keys Escape
e2e_wait_for "Set-defaults"
e2e_type w
e2e_wait_for "Write Catalog to disk"
e2e_keys Enter
e2e_wait_gone "Write Catalog to disk"
grep -qF "Box 3, top shelf" "$work/CATALOG.CAT" || fail "the written catalog lacks the pasted comment"
pass "the pasted comment is written"
