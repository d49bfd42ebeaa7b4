#!/usr/bin/env bash
# Delete-volumes from the main menu in a real terminal: the volume list, the
# confirm question and its answers, then the catalog written without the
# deleted volume.
source "$(dirname "$0")/lib.sh"

work="$E2E_TMP/work"
mkdir -p "$work"
printf '%s\r\n' \
  '24   362496 0 FTTDISK1:' \
  '0        0 0 TFT' 'DISK1:' \
  '32     1234 4660 FFFREADME.TXT' \
  '24   100000 0 FTTDISK2:' \
  '0        0 0 TFT' 'DISK2:' \
  '32     7000 4660 FFFGAME.EXE' \
  '24    50000 0 FFTDISK3:' \
  '0        0 0 TFT' 'DISK3:' \
  '32     3000 4660 FFFNOTES.DOC' >"$work/CATALOG.CAT"

e2e_start -d "$work"
e2e_wait_for "Ver 4.0f"
e2e_keys Space
e2e_wait_for "Read Catalog from disk"
e2e_keys Enter
e2e_wait_for "Set-defaults"

# --- D: the volume list at columns 28-50 -----------------------------------------
e2e_type d
e2e_wait_for "Delete volume"
e2e_wait_row 1 "Entries: 3"
expect_eq "first volume" "$(e2e_text 6 29 20)" "    1. DISK1:       "
expect_eq "exit hint" "$(e2e_text 24 65 13)" "<ESC> to exit"
e2e_screen | grep -qF "Set-defaults" && fail "the main menu still shows"

# --- ESC at the question: nothing deleted, back in the main menu at once ----------
e2e_keys Down
e2e_type d
e2e_wait_for "Confirm? (Y/N)"
expect_eq "question" "$(e2e_text 23 1 27)" "delete DISK2:Confirm? (Y/N)"
expect_eq "question blinks" "$(e2e_cell_attr 23 14 | grep -c blink)" "1"
e2e_keys Escape
e2e_wait_for "Set-defaults"
pass "ESC at the question leaves Delete-volumes"

# --- N returns to the list; Y deletes DISK2: ---------------------------------------
e2e_type d
e2e_wait_for "Delete volume"
e2e_keys Down
e2e_type d
e2e_wait_for "Confirm? (Y/N)"
e2e_type n
e2e_wait_for "Delete volume"
e2e_wait_row 1 "Entries: 3"
e2e_type d
e2e_wait_for "Confirm? (Y/N)"
e2e_type y
e2e_wait_row 1 "Entries: 2"
e2e_wait_row 7 "DISK3:"
expect_eq "cursor keeps its place" "$(e2e_text 7 29 20)" "    2. DISK3:       "
e2e_keys Escape
e2e_wait_for "Set-defaults"

# --- W writes the catalog without DISK2: --------------------------------------------
e2e_type w
e2e_wait_for "Write Catalog to disk"
e2e_keys Enter
e2e_wait_gone "Write Catalog to disk"
grep -qF "DISK2" "$work/CATALOG.CAT" && fail "the written catalog still holds DISK2:"
grep -qF "GAME.EXE" "$work/CATALOG.CAT" && fail "the written catalog still holds DISK2:'s file"
grep -qF "DISK3:" "$work/CATALOG.CAT" || fail "the written catalog lost DISK3:"
grep -qF "README.TXT" "$work/CATALOG.CAT" || fail "the written catalog lost DISK1:'s file"
pass "the deleted volume is gone from the written catalog"
