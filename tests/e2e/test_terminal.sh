#!/usr/bin/env bash
# The program in terminals of other sizes and types: a larger terminal
# shows the 80 x 25 screen centred with the rest cleared, also across
# resizes, with the cursor where the screen puts it.
source "$(dirname "$0")/lib.sh"

# True when rows FROM..TO of the pane, or columns outside FIRST..LAST of the
# other rows, hold anything but blanks.
outside_blank() {  # outside_blank TOP LEFT (the screen's top left cell)
  local top="$1" left="$2" r line
  for (( r = 1; r <= $(e2e_screen | wc -l); r++ )); do
    line="$(e2e_screen | sed -n "${r}p")"
    if (( r < top || r >= top + 25 )); then
      [ -z "${line// /}" ] || return 1
    else
      local before="${line:0:left-1}" after="${line:left-1+80}"
      [ -z "${before// /}" ] && [ -z "${after// /}" ] || return 1
    fi
  done
}

# --- 120 x 40: centred, seven rows down and twenty columns in ---------------
e2e_start -s 120x40
e2e_wait_for "Ver 4.0f"
expect_eq "title date, centred" "$(e2e_text 11 79 15)" " Feb. 18, 1989 "
outside_blank 8 21 || fail "something outside the centred title screen"
pass "around the title screen all is blank"
e2e_keys Space
e2e_wait_for "Read Catalog from disk"
sleep 0.2
expect_eq "cursor in the name field" "$(e2e_cursor_pos)" "$(( 17 + 6 + 20 )) $(( 8 + 3 + 7 ))"
e2e_keys Escape
e2e_wait_for "Set-defaults"
expect_eq "menu row, centred" "$(e2e_text 30 21 44)" "  View  Update  Delete-volumes  Set-defaults"
expect_eq "exit hint, centred" "$(e2e_text 31 85 13)" "<ESC> to quit"

# --- resized: drawn again at the new centre, nothing left of the old --------
e2e_resize 80 25
e2e_wait_row 23 "  View  Update  Delete-volumes  Set-defaults"
expect_eq "80 x 25 at the top left" "$(e2e_text 24 65 13)" "<ESC> to quit"
e2e_resize 101 31
e2e_wait_row 26 "View  Update"
expect_eq "101 x 31: three rows down, ten columns in" "$(e2e_text 26 11 44)" "  View  Update  Delete-volumes  Set-defaults"
outside_blank 4 11 || fail "something left outside the centred screen after the resize"
pass "around the screen all is blank after the resize"
e2e_resize 79 25
e2e_wait_for "80 x 25"
pass "smaller than 80 x 25: the notice"

# --- TERM values the screen cannot use: a message naming one that works ------
for t in "" dumb xterm-kitty-nowhere; do
  e2e_start -s 200x25 -t "$t"
  e2e_wait_exit 10
  expect_eq "exit code with TERM='$t'" "$E2E_RC" "1"
  e2e_screen | grep -qF "try: TERM=xterm-256color kivol" || fail "no working TERM named for TERM='$t'"
  pass "a working TERM named for TERM='$t'"
done

# --- --heap beyond what can be budgeted, or negative: a command-line error -------
for h in 99999999999999999999 4294967296 -1; do
  msg="$("$KIVOL_BIN" --heap "$h" 2>&1 >/dev/null)"
  rc=$?
  expect_eq "exit code for --heap $h" "$rc" "2"
  expect_eq "message for --heap $h" "$msg" "kivol: --heap needs a number of bytes from 0 to 4294967295, not '$h'"
done

# --- no --heap: the budget is half the machine's memory, as --help says --------
budget="$("$KIVOL_BIN" --help | sed -n "s/.*half the machine's memory, here \([0-9]*\)).*/\1/p")"
[ -n "$budget" ] || fail "--help names no default budget"
e2e_start
e2e_wait_for "Ver 4.0f"
e2e_keys Space
e2e_wait_for "Read Catalog from disk"
e2e_keys Escape
e2e_wait_for "Set-defaults"
free="$(e2e_text 2 70 11)"
free="${free// /}"
# What the screen has taken of it so far is a few kilobytes.
(( free <= budget && budget - free < 1000000 )) || fail "Mem Free $free on a default budget of $budget"
pass "the default budget is the one --help names ($budget)"
