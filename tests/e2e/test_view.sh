#!/usr/bin/env bash
# The View screen in a real terminal, on a catalog of two volumes written by
# hand: volume list, info box, a nested directory, a comment written, found,
# the list sorted, an entry erased, the catalog written; then Os-shell.
source "$(dirname "$0")/lib.sh"

work="$E2E_TMP/work"
mkdir -p "$work"
# CR LF lines, depth first: volume, directory node + path, its entries.
printf '%s\r\n' \
  '24   362496 0 FTTDISK1:' \
  '0        0 0 TTT' 'DISK1:' \
  '32     1234 4660 FTFREADME.TXT' \
  '16       -1 4660 FFFUTIL' \
  '0        0 0 TFT' 'DISK1:\UTIL' \
  '32      500 4660 FTFEDIT.COM' \
  '32      600 4660 FFFLIST.COM' \
  '24   100000 0 FFTDISK2:' \
  '0        0 0 TFT' 'DISK2:' \
  '32     7000 4660 FTFGAME.EXE' \
  '32     3000 4660 FFFNOTES.DOC' >"$work/CATALOG.CAT"

# The interpreter for Os-shell: notes that it ran and how, and waits for the
# test's word to exit, so that the screen can be seen meanwhile.
{
  echo '#!/bin/sh'
  echo "echo \"ran with \$# arguments\" >'$E2E_TMP/shell.ran'"
  echo "while [ ! -f '$E2E_TMP/shell.go' ]; do sleep 0.05; done"
  echo 'exit 0'
} >"$E2E_TMP/myshell"
chmod +x "$E2E_TMP/myshell"
# The program under test sees SHELL (and no COMSPEC) whatever tmux passes on.
{
  echo '#!/bin/sh'
  echo 'unset COMSPEC'
  echo "SHELL='$E2E_TMP/myshell'; export SHELL"
  echo "exec '$KIVOL_BIN' \"\$@\""
} >"$E2E_TMP/kivol-wrap"
chmod +x "$E2E_TMP/kivol-wrap"
KIVOL_BIN="$E2E_TMP/kivol-wrap"

# The line editor drops keys typed ahead of its redraw: type as a person
# does, each key once the field shows the one before it (on row ROW).
type_into() {  # type_into ROW TEXT
  local i
  for (( i = 0; i < ${#2}; i++ )); do
    e2e_type "${2:i:1}"
    # A key that came before the editor was ready is gone: type it again.
    if ! _e2e_until 2 _e2e_row_has "$1" "${2:0:i+1}"; then
      e2e_type "${2:i:1}"
      e2e_wait_row "$1" "${2:0:i+1}"
    fi
    sleep 0.03
  done
}

# --- to the main menu, reading CATALOG.CAT -----------------------------------
e2e_start -d "$work"
e2e_wait_for "Ver 4.0f"
e2e_keys Space
e2e_wait_for "Read Catalog from disk"
e2e_keys Enter
e2e_wait_for "Set-defaults"

# --- V: all files of both volumes --------------------------------------------
e2e_type v
e2e_wait_row 1 "Entries: 6"
expect_eq "first line" "$(e2e_text 3 2 20)" "    1. README.TXT   "
expect_eq "last line" "$(e2e_text 8 2 20)" "    6. NOTES.DOC    "
expect_eq "menu row 23" "$(e2e_row 23)" "  Info  Comments  Display-dir  Find  Print  Os-shell  Erase-entry"
expect_eq "exit hint" "$(e2e_text 24 67 13)" "<ESC> to exit"
expect_eq "buffer arrows" "$(e2e_text 24 52 2)" "←→"

# --- Volume-list with the info box, and back ----------------------------------
e2e_type v
e2e_wait_row 1 "Entries: 2"
expect_eq "volume list one right, one down" "$(e2e_text 4 3 20)" "    1. DISK1:       "
e2e_type i
e2e_wait_for "Free Space"
expect_eq "volume free space" "$(e2e_text 6 41 23)" "  362496     Free Space"
e2e_keys Escape
e2e_wait_row 1 "Entries: 6"
expect_eq "level 1 back" "$(e2e_text 3 2 20)" "    1. README.TXT   "

# --- the info box follows; D into DISK1:\UTIL -----------------------------------
e2e_wait_row 4 "DISK1"
expect_eq "info box volume" "$(e2e_text 4 41 5)" "DISK1"
e2e_keys Down
e2e_wait_for "<DIR>"
e2e_type d
e2e_wait_row 1 "Entries: 2"
expect_eq "nested box top edge" "$(e2e_text 3 2 3)" "┌──"
expect_eq "nested first entry" "$(e2e_text 4 3 20)" "    1. EDIT.COM     "
expect_eq "info path" "$(e2e_text 5 41 5)" "\\UTIL"

# --- C: write a comment on EDIT.COM --------------------------------------------
e2e_type c
sleep 0.3
type_into 11 "the editor of choice"
e2e_keys Enter
e2e_wait_row 11 "the editor of choice"
e2e_keys Escape
e2e_wait_row 1 "Entries: 6"

# --- F: find it by its comment -------------------------------------------------
e2e_type f
e2e_wait_for "search Filenames Comments or Size"
e2e_type c
e2e_wait_for "enter search string:"
type_into 24 "EDITOR"
e2e_keys Enter
e2e_wait_row 3 " EDIT.COM"
expect_eq "found comment shown" "$(e2e_text 11 35 20)" "the editor of choice"

# --- S: sort on Filename, ascending ----------------------------------------------
e2e_type s
e2e_wait_for "Sort on which field?"
e2e_type f
e2e_wait_for "Ascending"
e2e_type a
e2e_wait_gone "Sort on which field?"
e2e_wait_row 3 "    1. EDIT.COM"
expect_eq "sorted 2" "$(e2e_text 4 2 20)" "    2. GAME.EXE     "
expect_eq "sorted 6" "$(e2e_text 8 2 20)" "    6. UTIL         "

# --- E: erase the entry under the cursor (position 3, now LIST.COM) -------------
e2e_wait_row 3 " LIST.COM"
e2e_type e
e2e_wait_for "Delete LIST.COM, confirm ?"
e2e_type y
e2e_wait_row 5 "»DELETED«"
expect_eq "still counted" "$(e2e_text 1 1 16)" "     Entries: 6 "

# --- ESC to the main menu, W writes the catalog ----------------------------------
e2e_keys Escape
e2e_wait_for "Set-defaults"
e2e_type w
e2e_wait_for "Write Catalog to disk"
e2e_keys Enter
e2e_wait_gone "Write Catalog to disk"
grep -qF "the editor of choice" "$work/CATALOG.CAT" || fail "the written catalog lacks the comment"
pass "the written catalog holds the comment"
grep -qF "LIST.COM" "$work/CATALOG.CAT" && fail "the written catalog still holds LIST.COM"
grep -qF "DELETED" "$work/CATALOG.CAT" && fail "the written catalog holds a marked entry"
pass "the erased entry is gone from the written catalog"
grep -qF "EDIT.COM" "$work/CATALOG.CAT" || fail "the written catalog lost EDIT.COM"

# --- O: the shell, and the View screen back unchanged ----------------------------
e2e_type v
e2e_wait_row 1 "Entries: 5"
e2e_type i
e2e_wait_for "Volume:"
sleep 0.3
before="$(e2e_screen)"
[ "$(e2e_cursor_visible)" = 0 ] || fail "cursor shows in the View screen"
e2e_type o
_e2e_until 10 test -f "$E2E_TMP/shell.ran" || fail "the shell did not start"
expect_eq "shell arguments" "$(cat "$E2E_TMP/shell.ran")" "ran with 0 arguments"
e2e_wait_row 1 "Type <EXIT> to return to Kivol"
expect_eq "message position" "$(e2e_text 1 26 30)" "Type <EXIT> to return to Kivol"
expect_eq "cursor on for the shell" "$(e2e_cursor_visible)" "1"
e2e_screen | grep -qF "Entries:" && fail "the View screen shows while the shell runs"
touch "$E2E_TMP/shell.go"
e2e_wait_row 1 "Entries: 5"
sleep 0.3
after="$(e2e_screen)"
[ "$before" = "$after" ] || fail "the View screen changed across Os-shell: $(diff <(echo "$before") <(echo "$after"))"
pass "View screen back unchanged after Os-shell"
[ "$(e2e_cursor_visible)" = 0 ] || fail "cursor left on after Os-shell"
pass "cursor hidden again"
# Still running: the cursor moves, ESC leads back to the main menu.
e2e_keys Down
e2e_wait_row 3 " UTIL"
e2e_keys Escape
e2e_wait_for "Set-defaults"
pass "back in the main menu"
