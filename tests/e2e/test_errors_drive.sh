#!/usr/bin/env bash
# The critical-error dialogue in a real terminal: reading from a drive whose
# image is missing; Fail gives up, Retry after the image appears reads it; a
# SIGTERM while the box is up ends the run with the new volume saved aside.
source "$(dirname "$0")/lib.sh"

command -v mkfs.fat >/dev/null 2>&1 || { echo "SKIP: mkfs.fat (dosfstools) is not installed"; exit 77; }

D="$E2E_TMP/drive"
mkdir -p "$D"
e2e_start -d "$D" -- --drive A=missing.img
e2e_wait_for "Ver 4.0f"
e2e_keys Space
e2e_wait_for "Read Catalog from disk"
e2e_keys Escape
e2e_wait_for "Set-defaults"
e2e_type U
e2e_wait_for "Press A-D to select source drive"
e2e_type A
e2e_keys Enter
e2e_wait_for "Critical Error"

expect_eq "title in the top line" "$(e2e_text 15 34 14)" "Critical Error"
expect_eq "frame corners" "$(e2e_text 15 15 1)$(e2e_text 15 65 1)$(e2e_text 20 15 1)$(e2e_text 20 65 1)" "┌┐└┘"
expect_eq "message" "$(e2e_text 16 20 40)" "          Disk drive not ready          "
loc="$(e2e_text 17 16 49)"
case "$loc" in *"Hardware Error drive A:"*) pass "location: $loc" ;; *) fail "location: '$loc'" ;; esac
expect_eq "prompt" "$(e2e_text 18 24 31)" " I)gnore R)etry A)bort F)ail ? "
expect_eq "advice" "$(e2e_text 19 27 24)" " Suggested Action: Retry"
got="$(e2e_cell_attr 16 30)"
expect_eq "white on black" "${got%% blink*}" "fg=15 bg=0"

# Other keys leave the box up.
e2e_keys Escape
e2e_keys Enter
e2e_type x
sleep 0.3
_e2e_shows "Critical Error" || fail "the box went away on a key that is no answer"
pass "Esc, Enter and x leave the box up"

# Fail: the read gives up, the Update screen is back.
e2e_type f
e2e_wait_gone "Critical Error"
e2e_wait_for "Press <ENTER> to begin reading"
_e2e_shows "Last Vol. Read: <none>" || fail "a volume was read after Fail"
pass "Fail: nothing read"

# The image appears while the box is up; Retry reads it.
e2e_keys Enter
e2e_wait_for "Critical Error"
mkfs.fat -n LATE -C "$D/missing.img" 360 >/dev/null || fail "mkfs.fat failed"
e2e_type r
e2e_wait_gone "Critical Error"
e2e_wait_for "Last Vol. Read: LATE"
pass "Retry read the volume once its image was there"

# The image goes away: the drive is empty again. A SIGTERM while the box is
# up ends the run; the new volume goes to the recovery file.
rm -f "$D/missing.img"
e2e_keys Enter
e2e_wait_for "Critical Error"
shell_pid="$(_tmux display-message -p -t "$E2E_TARGET" '#{pane_pid}')"
pid="$(ps -o pid= --ppid "$shell_pid" | tr -d ' ' | head -1)"
[ -n "$pid" ] || fail "no kivol process"
kill -TERM "$pid"
e2e_wait_exit
expect_eq "exit code after SIGTERM" "$E2E_RC" "143"
stty="$(e2e_after_file stty.txt)"
printf '%s\n' "$stty" | grep -qE '(^| )icanon( |$)' || fail "not canonical after the run: $stty"
pass "terminal in cooked mode"
[ -f "$D/CATALOG.CAT.RECOVER" ] || fail "no recovery file: $(ls "$D")"
grep -q "LATE:" "$D/CATALOG.CAT.RECOVER" || fail "the recovery file lacks the volume: $(cat "$D/CATALOG.CAT.RECOVER")"
[ ! -e "$D/CATALOG.CAT" ] || fail "a catalog file was written"
pass "recovery file holds the volume read"
