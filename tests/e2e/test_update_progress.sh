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

# One reader of listings: the read lasts long enough to be watched.
e2e_start -- --jobs 1 --drive "D=$tree"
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

# The read is paused now and then with Esc and answered N, so that its
# progress is seen on the terminal however fast it runs: every pause shows
# the directory line and the free memory as they are at that moment. An
# Esc that comes after the read has ended is dropped by the label dialog.
_tmux send-keys -t "$E2E_TARGET" Enter Escape
paths="$E2E_TMP/paths" mems="$E2E_TMP/mems"
: >"$paths"; : >"$mems"
last_mem=""
_paused_anew() {  # the stop question with a free-memory figure not seen at the last pause
  screen="$(e2e_screen)"
  case "$screen" in *"This volume has no label"*) return 0 ;; esac
  printf '%s\n' "$screen" | sed -n 23p | grep -q 'STOP READING THIS VOLUME' &&
    [ "$(printf '%s\n' "$screen" | sed -n 2p)" != "$last_mem" ]
}
for (( n = 0; n < 40; n++ )); do
  _e2e_until 10 _paused_anew || fail "the read neither paused nor ended"
  case "$screen" in *"This volume has no label"*) break ;; esac
  printf '%s\n' "$screen" | sed -n 15p | cut -c24-66 >>"$paths"
  last_mem="$(printf '%s\n' "$screen" | sed -n 2p)"
  printf '%s\n' "$last_mem" | cut -c60- >>"$mems"
  if (( n < 6 )); then _tmux send-keys -t "$E2E_TARGET" n Escape; else _tmux send-keys -t "$E2E_TARGET" n; fi
done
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
rm -rf "$tree"
