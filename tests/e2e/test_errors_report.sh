#!/usr/bin/env bash
# A run-time error ends the run through the "Fatal  Error" report: a heap
# budget too small for the empty catalog.
source "$(dirname "$0")/lib.sh"

e2e_start -- --heap 20
e2e_wait_for "Ver 4.0f"
e2e_keys Space
e2e_wait_for "Fatal  Error"
expect_eq "frame top with the title" "$(e2e_text 15 15 51)" "┌$(printf '─%.0s' {1..18})Fatal  Error$(printf '─%.0s' {1..19})┐"
expect_eq "description" "$(e2e_text 16 16 49)" "                 Heap overflow                   "
expect_eq "report line 1" "$(e2e_text 17 22 38)" "If you are unable to correct the error"
expect_eq "report line 4" "$(e2e_text 20 28 25)" " Press a key to continue "
expect_eq "number" "$(e2e_text 21 30 18)" "Run time error 203"
expect_eq "frame bottom" "$(e2e_text 23 15 1)$(e2e_text 23 65 1)" "└┘"
got="$(e2e_cell_attr 16 33)"
expect_eq "white on black" "${got%% blink*}" "fg=15 bg=0"
# The report waits for its key.
sleep 0.3
[ ! -s "$E2E_TMP/rc" ] || fail "the run ended without a key"
e2e_keys Space
e2e_wait_exit
expect_eq "exit code" "$E2E_RC" "203"
stty="$(e2e_after_file stty.txt)"
printf '%s\n' "$stty" | grep -qE '(^| )icanon( |$)' || fail "not canonical after the run: $stty"
pass "terminal in cooked mode"
