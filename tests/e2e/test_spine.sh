#!/usr/bin/env bash
# The spine in a real terminal: title screen, main menu and its colours, the
# way out with the terminal given back, and a terminal that is too small.
source "$(dirname "$0")/lib.sh"

# Attributes as the terminal shows them (xterm-256color: PC colour -> terminal
# colour, bright ones 8-15): PC 12 light red = 9, 9 light blue = 12,
# 10 light green = 10, 14 yellow = 11, 15 white = 15, cyan 3 = 6, blue 1 = 4.
MENU="fg=10 bg=6"       # menu text 10 on menu background 3
HIGH="fg=11 bg=6"       # menu highlights 14 on menu background 3
BLANK="bg=6"            # a blank shows only its background
WINDOW="fg=10 bg=4"     # window text 10 on window background 1

check_attr() {  # check_attr ROW COL WANT WHAT (a WANT without fg= ignores fg)
  local got
  got="$(e2e_cell_attr "$1" "$2")"
  case "$3" in fg=*) ;; *) got="${got#fg=* }" ;; esac
  expect_eq "$4 (row $1, col $2)" "$got" "$3"
}

# --- title screen -----------------------------------------------------------
e2e_start
e2e_wait_for "Ver 4.0f"
expect_eq "date on row 4 from column 59" "$(e2e_text 4 59 15)" " Feb. 18, 1989 "
check_attr 4 59 "fg=10 bg=6" "date in attribute 58"
check_attr 3 25 "fg=9 bg=0" "first banner group light red"
check_attr 6 28 "fg=12 bg=0" "second banner group light blue"
check_attr 3 34 "fg=10 bg=0" "third banner group light green"
e2e_row 3 | grep -qF "Ver 4.0f" || fail "Ver 4.0f is not on row 3"
# The banner is double-line box drawing, shown as such (no ASCII stand-ins).
banner="$(for r in 3 4 5 6 7; do e2e_text "$r" 25 29; done)"
[ -n "$(printf '%s' "$banner" | tr -d ' ')" ] || fail "no banner"
leftover="$(printf '%s' "$banner" | sed 's/[ ═║╔╗╚╝╠╣╦╩╬]//g')"
expect_eq "banner only of double-line glyphs" "$leftover" ""

# --- a key leads on: the Read box (left with Esc) or the main menu -----------
e2e_keys Space
_menu_or_read() { _e2e_shows "Read Catalog from disk" || _e2e_shows "Set-defaults"; }
_e2e_until 10 _menu_or_read || fail "neither the Read box nor the main menu came up"
if _e2e_shows "Read Catalog from disk"; then
  # Keys through the terminal: a UTF-8 letter, cursor keys, End.
  e2e_type "aü"
  e2e_keys Left
  e2e_type "X"
  e2e_keys End
  e2e_type "z"
  expect_eq "typed into the Read box" "$(e2e_text 11 23 5)" "aXüz "
  expect_eq "cursor shown in the field" "$(e2e_cursor_visible)" "1"
  expect_eq "cursor after the text" "$(e2e_cursor_pos)" "27 11"
  e2e_keys Escape
fi
e2e_wait_for "Set-defaults"

# --- main menu ---------------------------------------------------------------
expect_eq "row 23" "$(e2e_row 23)" "  View  Update  Delete-volumes  Set-defaults"
expect_eq "row 24 left" "$(e2e_text 24 1 13)" "  Read  Write"
expect_eq "row 24 exit hint" "$(e2e_text 24 65 13)" "<ESC> to quit"
expect_eq "free memory" "$(e2e_text 2 60 10)" "Mem Free: "
check_attr 2 60 "fg=15 bg=0" "free memory in the screen attribute"
# Capitals, and the five signs of <ESC>, stand out; everything else does not.
while read -r row col want what; do
  check_attr "$row" "$col" "${!want}" "$what"
done <<'TABLE'
23 1  BLANK leading-blank
23 3  HIGH V
23 4  MENU i-of-View
23 9  HIGH U
23 17 HIGH D
23 23 MENU dash-of-Delete-volumes
23 24 MENU v-of-volumes
23 33 HIGH S
23 80 BLANK row-blanked-to-column-80
24 3  HIGH R
24 9  HIGH W
24 14 BLANK blank-after-Write
24 65 HIGH <
24 66 HIGH E
24 69 HIGH >
24 70 BLANK blank-in-hint
24 71 MENU t-of-to
24 78 BLANK blank-after-hint
TABLE
[ "$(e2e_cursor_visible)" = 0 ] || fail "the cursor shows in the main menu"
pass "cursor hidden in the main menu"

# --- a resize: too small shows the notice, large enough redraws it all --------
e2e_resize 70 20
e2e_wait_for "80 x 25"
e2e_screen | grep -qF "Set-defaults" && fail "the menu still shows in a 70x20 terminal"
e2e_resize 80 25
e2e_wait_for "Set-defaults"
expect_eq "row 23 after resize" "$(e2e_row 23)" "  View  Update  Delete-volumes  Set-defaults"
expect_eq "row 24 after resize" "$(e2e_text 24 65 13)" "<ESC> to quit"
expect_eq "free memory after resize" "$(e2e_text 2 60 10)" "Mem Free: "
check_attr 23 3 "$HIGH" "highlight after resize"

# --- ESC: the exit box, N back to the menu -------------------------------------
e2e_keys Escape
e2e_wait_for "EXIT TO DOS"
expect_eq "exit box row 11" "$(e2e_text 11 27 25)" "│      EXIT TO DOS      │"
expect_eq "exit box row 13" "$(e2e_text 13 27 25)" "│    Confirm: (Y/N)?    │"
check_attr 11 27 "$WINDOW" "exit box frame"
check_attr 11 34 "$WINDOW blink" "EXIT TO DOS blinks"
check_attr 13 31 "$WINDOW" "Confirm does not blink"
e2e_keys x          # other keys are ignored
e2e_keys n
e2e_wait_gone "EXIT TO DOS"
expect_eq "menu after N" "$(e2e_row 23)" "  View  Update  Delete-volumes  Set-defaults"

# --- ESC, Y: the way out with the terminal given back ------------------------
e2e_keys Escape
e2e_wait_for "EXIT TO DOS"
e2e_keys y
e2e_wait_exit
expect_eq "exit code" "$E2E_RC" "0"
check_restored() {  # check_restored WHAT: the terminal after kivol ended
  local stty_after flag after_row
  stty_after="$(e2e_after_file stty.txt)"
  for flag in icanon echo isig icrnl; do
    grep -qE "(^|[[:space:]])$flag([[:space:]]|$)" <<<"$stty_after" ||
      fail "$1: terminal left without $flag: $stty_after"
  done
  pass "$1: terminal back in cooked mode (icanon echo isig icrnl)"
  e2e_wait_for "E2E-AFTER-EXIT"
  expect_eq "$1: cursor visible" "$(e2e_cursor_visible)" "1"
  after_row="$(e2e_screen | grep -n -m1 "E2E-AFTER-EXIT" | cut -d: -f1)"
  check_attr "$after_row" 1 "fg=d bg=d" "$1: normal colours"
}
check_restored "normal way out"

# --- ended by a signal: the terminal comes back all the same -------------------
for sig in TERM HUP; do
  e2e_start
  e2e_wait_for "Ver 4.0f"
  pid="$(e2e_pid)"
  [ -n "$pid" ] || fail "no kivol process in the pane"
  kill -s "$sig" "$pid"
  e2e_wait_exit
  check_restored "SIG$sig"
done

# --- a terminal of 8 colours: bright foregrounds are bold -----------------------
e2e_start -t xterm
e2e_wait_for "Ver 4.0f"
check_attr 3 25 "fg=1 bg=0 bold" "light red as bold red"
check_attr 4 59 "fg=2 bg=6 bold" "light green on cyan as bold green"

# --- a terminal of 70x20 shows the notice until it is made large enough -------
e2e_start -s 70x20
e2e_wait_for "80 x 25"
[ "$(e2e_screen | grep -c .)" -eq 1 ] || fail "the notice is not the only thing on the screen"
pass "notice alone on a 70x20 screen"
e2e_resize 80 25
e2e_wait_for "Ver 4.0f"
expect_eq "date after the resize" "$(e2e_text 4 59 15)" " Feb. 18, 1989 "
e2e_screen | grep -qF "80 x 25" && fail "the notice stays after the resize"
pass "title screen after the resize"

# --- a terminal without UTF-8: line drawing in the alternate character set ---
e2e_start -l C
e2e_wait_for "Ver 4.0f"
e2e_row_attrs 3 | grep -q $'\x0e' || fail "the banner does not use the alternate character set"
pass "banner in the alternate character set"
expect_eq "date without UTF-8" "$(e2e_text 4 59 15)" " Feb. 18, 1989 "
e2e_screen | grep -q '[^ -~]' && fail "bytes outside printable ASCII reach a C-locale terminal"
pass "nothing but ASCII on a C-locale screen"
