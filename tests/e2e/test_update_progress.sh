#!/usr/bin/env bash
# While a large volume is read, the directory line (row 15) and the free
# memory (row 2) change on the terminal; an unlabelled volume then goes
# through the label dialog.
source "$(dirname "$0")/lib.sh"

tree="$E2E_TMP/tree"
for i in $(seq -w 1 400); do
  mkdir -p "$tree/dir$i"
  (cd "$tree/dir$i" && touch f{001..150}.txt) || fail "could not make the tree"
done

# The walk takes a byte from the gate before each directory: the test lets
# it read one directory at a time and looks at the screen between them,
# however fast the machine reads.
gate="$E2E_TMP/gate"
mkfifo "$gate" || fail "no FIFO for the gate"
exec 7<>"$gate"
export KIVOL_WALK_GATE="$gate"
e2e_start -- --drive "D=$tree"
e2e_wait_for "Ver 4.0f"
e2e_keys Space
_menu_or_read() { _e2e_shows "Read Catalog from disk" || _e2e_shows "Set-defaults"; }
_e2e_until 10 _menu_or_read || fail "neither the Read box nor the main menu came up"
if _e2e_shows "Read Catalog from disk"; then e2e_keys Escape; fi
e2e_wait_for "Set-defaults"
e2e_type "u"
e2e_wait_for "Read disks into catalog"
e2e_type "d"
e2e_wait_row 9 "Source drive  : D"

# Each step: Esc typed, then directories let through one at a time until
# the read has taken the Esc; the stop question then shows the directory
# line and the free memory as they are at that moment, and N reads on.
e2e_keys Enter
paths="$E2E_TMP/paths" mems="$E2E_TMP/mems"
: >"$paths"; : >"$mems"
_stop_asked() { e2e_screen | sed -n 23p | grep -q 'STOP READING THIS VOLUME'; }
for (( n = 0; n < 8; n++ )); do
  _tmux send-keys -t "$E2E_TARGET" Escape
  for (( d = 0; d < 20; d++ )); do
    printf x >&7
    if _e2e_until 1 _stop_asked; then break; fi
  done
  _stop_asked || fail "the read did not ask to stop at step $n"
  screen="$(e2e_screen)"
  printf '%s\n' "$screen" | sed -n 15p | cut -c24-66 >>"$paths"
  printf '%s\n' "$screen" | sed -n 2p | cut -c60- >>"$mems"
  _tmux send-keys -t "$E2E_TARGET" n
  _e2e_until 10 eval '! _stop_asked' || fail "N did not read on at step $n"
done
# The rest of the tree at once.
head -c 1000 /dev/zero | tr '\0' x >&7
e2e_wait_for "This volume has no label"
_e2e_shows "This volume has no label" || fail "the read did not end in the label dialog"
distinct_paths="$(grep -c 'DIR' <(sort -u "$paths"))"
distinct_mems="$(sort -u "$mems" | grep -c 'Mem Free')"
[ "$distinct_paths" -ge 3 ] || fail "row 15 showed only $distinct_paths directories while reading"
pass "row 15 followed the walk ($distinct_paths directories seen)"
[ "$distinct_mems" -ge 3 ] || fail "free memory showed only $distinct_mems figures while reading"
pass "free memory counted down ($distinct_mems figures seen)"

e2e_keys Enter
e2e_wait_for "Write label to disk? (Y/N)"
expect_eq "generated name" "$(e2e_text 14 41 6)" "DISK1:"
e2e_type "n"
e2e_wait_row 8 "Last Vol. Read: DISK1"
pass "unlabelled volume named DISK1"

e2e_keys Escape
e2e_wait_for "Set-defaults"
e2e_keys Escape
_exit_or_save() { _e2e_shows "EXIT TO DOS" || _e2e_shows "(Y/N)"; }
_e2e_until 10 _exit_or_save || fail "no way out offered"
# The catalog changed: a save question may come first.
if ! _e2e_shows "EXIT TO DOS"; then e2e_type "n"; e2e_wait_for "EXIT TO DOS"; fi
e2e_type "y"
e2e_wait_exit 10
exec 7>&-
rm -rf "$tree"
