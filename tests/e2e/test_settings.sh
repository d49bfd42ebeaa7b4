#!/usr/bin/env bash
# The Set-defaults menu in a real terminal: S, T, C, M, W writes KIVOL.DEF,
# and a new start in the same directory runs with what it holds.
source "$(dirname "$0")/lib.sh"

work="$E2E_TMP/work"
mkdir -p "$work"

# The line editor and the dialogs drop keys typed ahead of their redraw:
# type as a person does, one key after the screen has taken the last.
slow_type() {
  local i
  for (( i = 0; i < ${#1}; i++ )); do e2e_type "${1:i:1}"; sleep 0.05; done
}
key() { e2e_keys "$@"; sleep 0.15; }

e2e_start -d "$work"
e2e_wait_for "Ver 4.0f"
e2e_keys Space
e2e_wait_for "Read Catalog from disk"
e2e_keys Escape
e2e_wait_for "Set-defaults"

# --- S: the menu with its status block ----------------------------------------
e2e_type s
e2e_wait_for "Active DEF-File: KIVOL.DEF"
expect_eq "menu row 23" "$(e2e_row 23)" "  Colors  File  Title-screen  Print-settings  Mask-set  Def-file"
expect_eq "title switch" "$(e2e_row 4)" "Title Screen: ON"
expect_eq "sample box" "$(e2e_text 7 9 28)" "┌───── Screen Colors ──────┐"

# --- T: the title screen off --------------------------------------------------
e2e_type t
e2e_wait_row 4 "Title Screen: OFF"

# --- C: Screen background one step on (black to blue) -------------------------
e2e_type c
e2e_wait_for "use arrows to select feature/color"
expect_eq "selected role" "$(e2e_text 21 1 22)" "Set: Screen background"
key Right
key Escape
e2e_wait_gone "use arrows to select feature/color"

# --- M: *.bak into the first Exclude item -------------------------------------
e2e_type m
e2e_wait_for "Mask Settings"
key Enter
e2e_wait_for "input new mask spec ->"
slow_type "*.bak"
key Enter
e2e_wait_row 7 "*.BAK"
key Escape
e2e_wait_gone "Mask Settings"

# --- W: the defaults file ------------------------------------------------------
e2e_type w
_written() { [ -s "$work/KIVOL.DEF" ]; }
_e2e_until 10 _written || fail "KIVOL.DEF was not written"
line() { sed -n "${1}p" "$work/KIVOL.DEF" | tr -d '\r'; }
expect_eq "lines" "$(wc -l <"$work/KIVOL.DEF" | tr -d ' ')" "41"
expect_eq "line 1, default catalog" "$(line 1)" "CATALOG.CAT"
expect_eq "line 2, screen background" "$(line 2)" "1"
expect_eq "line 11, title screen" "$(line 11)" "0"
expect_eq "line 16, Filename item" "$(line 16)" "*   5  14"
expect_eq "line 23, first Exclude mask" "$(line 23)" "*.BAK"
expect_eq "line 41, the file's name" "$(line 41)" "KIVOL.DEF"
[ "$(head -c 13 "$work/KIVOL.DEF" | od -An -c | tr -s ' ')" = " C A T A L O G . C A T \r \n" ] ||
  fail "lines do not end with CR LF"
pass "lines end with CR LF"

# --- out, and a new start that reads it ----------------------------------------
key Escape
e2e_wait_for "Delete-volumes"
key Escape
e2e_wait_for "EXIT TO DOS"
e2e_type y
e2e_wait_exit
expect_eq "exit code" "$E2E_RC" "0"

e2e_start -d "$work"
e2e_wait_for "Read Catalog from disk"
e2e_screen | grep -qF "Ver 4.0f" && fail "the title screen showed although it was switched off"
pass "no title screen"
e2e_keys Escape
e2e_wait_for "Set-defaults"
# The free-memory figure stands in the screen colours: white on blue now
# (terminal colours 15 and 4).
expect_eq "screen colours" "$(e2e_cell_attr 2 60)" "fg=15 bg=4"
e2e_type s
e2e_wait_for "Active DEF-File: KIVOL.DEF"
expect_eq "title switch read back" "$(e2e_row 4)" "Title Screen: OFF"
e2e_type m
e2e_wait_for "Mask Settings"
expect_eq "mask read back" "$(e2e_text 7 49 12)" "       *.BAK"
