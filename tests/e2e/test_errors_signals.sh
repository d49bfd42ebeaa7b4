#!/usr/bin/env bash
# The ends of a run that the user did not choose: SIGTERM, the terminal
# going away, and a crash. The terminal comes back in cooked mode; unsaved
# changes go to a recovery file beside the catalog, never over it.
source "$(dirname "$0")/lib.sh"

CRLF=$'\r'
write_catalog() {  # two volumes, each with one file
  printf '%s\r\n' '24   362496 0 FTTDISK7:' '0        0 0 TFT' 'DISK7:\' '32     1234 4660 FFFREADME.TXT' \
    '24   100000 0 FFTDISK8:' '0        0 0 TFT' 'DISK8:\' '32       99 4660 FFFA.TXT' >"$1/CATALOG.CAT"
}

kivol_pid() {  # the program under the pane's wrapper shell
  local shell_pid
  shell_pid="$(_tmux display-message -p -t "$E2E_TARGET" '#{pane_pid}')"
  ps -o pid= --ppid "$shell_pid" | tr -d ' ' | head -1
}

# Starts on the catalog, deletes volume DISK7: the catalog has unsaved changes.
start_with_changes() {
  local dir="$1"
  mkdir -p "$dir"
  write_catalog "$dir"
  e2e_start -d "$dir"
  e2e_wait_for "Ver 4.0f"
  e2e_keys Space
  e2e_wait_for "Read Catalog from disk"
  e2e_keys Enter
  e2e_wait_for "Set-defaults"
  e2e_type D
  e2e_wait_for "1. DISK7:"
  e2e_type D
  e2e_wait_for "Confirm? (Y/N)"
  e2e_type Y
  e2e_wait_gone "DISK7:"
}

cooked() {  # the pane's line mode after the run: canonical, echoing
  local stty
  stty="$(e2e_after_file stty.txt)"
  printf '%s\n' "$stty" | grep -qE '(^| )icanon( |$)' || fail "$1: not canonical after the run: $stty"
  printf '%s\n' "$stty" | grep -qE '(^| )echo( |$)' || fail "$1: no echo after the run: $stty"
  pass "$1: terminal in cooked mode"
}

want_recovery() {  # want_recovery DIR: the recovery file holds DISK8 only, the catalog is untouched
  local dir="$1"
  [ -f "$dir/CATALOG.CAT.RECOVER" ] || fail "no recovery file in $dir: $(ls "$dir")"
  write_catalog "$E2E_TMP"
  cmp -s "$dir/CATALOG.CAT" "$E2E_TMP/CATALOG.CAT" || fail "the catalog file was changed"
  expect_eq "recovery file" "$(tr -d "$CRLF" <"$dir/CATALOG.CAT.RECOVER")" \
    "$(printf '%s\n' '24   100000 0 FFTDISK8:' '0        0 0 TFT' 'DISK8:\' '32       99 4660 FFFA.TXT')"
}

# --- SIGTERM with unsaved changes ---------------------------------------------
D1="$E2E_TMP/term"
start_with_changes "$D1"
pid="$(kivol_pid)"
[ -n "$pid" ] || fail "no kivol process"
kill -TERM "$pid"
e2e_wait_exit
expect_eq "exit code after SIGTERM" "$E2E_RC" "143"
cooked "SIGTERM"
e2e_wait_for "E2E-AFTER-EXIT"
e2e_screen | tr -d '\n' | grep -qF "kivol: the unsaved catalog was written to $D1/CATALOG.CAT.RECOVER" ||
  fail "the recovery file is not named on stderr"
want_recovery "$D1"

# A second end with changes keeps the first recovery file.
start_with_changes "$D1"
kill -TERM "$(kivol_pid)"
e2e_wait_exit
expect_eq "exit code after the second SIGTERM" "$E2E_RC" "143"
[ -f "$D1/CATALOG.CAT.RECOVER2" ] || fail "no second recovery file: $(ls "$D1")"
pass "an earlier recovery file is kept"

# --- SIGTERM without changes: nothing written ----------------------------------
D2="$E2E_TMP/clean"
mkdir -p "$D2"
write_catalog "$D2"
e2e_start -d "$D2"
e2e_wait_for "Ver 4.0f"
kill -TERM "$(kivol_pid)"
e2e_wait_exit
expect_eq "exit code after SIGTERM at the title screen" "$E2E_RC" "143"
cooked "SIGTERM at the title screen"
expect_eq "no recovery file without changes" "$(ls "$D2")" "CATALOG.CAT"

# --- the terminal goes away: the pane is killed under the program -------------
D3="$E2E_TMP/hangup"
start_with_changes "$D3"
pid="$(kivol_pid)"
_tmux kill-pane -t "$E2E_TARGET"
_e2e_until 10 test -f "$D3/CATALOG.CAT.RECOVER" || fail "no recovery file after the hang-up"
_e2e_until 10 sh -c "! kill -0 $pid 2>/dev/null" || fail "kivol still runs after the hang-up"
want_recovery "$D3"

# --- a crash: the report comes up, a key ends the run --------------------------
e2e_start
e2e_wait_for "Ver 4.0f"
kill -SEGV "$(kivol_pid)"
e2e_wait_for "Fatal  Error"
e2e_wait_for "Unknown Error # 139"
e2e_wait_for "Run time error 139"
e2e_wait_for "Press a key to continue"
e2e_keys Space
e2e_wait_exit
expect_eq "exit code after SIGSEGV" "$E2E_RC" "139"
cooked "SIGSEGV"

# --- SIGTERM while the terminal is too small: the notice does not hold it ----
e2e_start -s 70x20
e2e_wait_for "80 x 25"
kill -TERM "$(kivol_pid)"
e2e_wait_exit
expect_eq "exit code after SIGTERM at the size notice" "$E2E_RC" "143"
cooked "SIGTERM at the size notice"
