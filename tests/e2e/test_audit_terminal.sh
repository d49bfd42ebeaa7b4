#!/usr/bin/env bash
# An audit on a terminal: a progress line on standard error while the
# medium is read, and ESC ends it with what it found (here: before the
# medium was read whole, nothing compared, exit code 2). Without a terminal
# no progress line is written.
source "$(dirname "$0")/lib.sh"

work="$E2E_TMP/work"
tree="$work/tree"
for i in $(seq -w 1 30); do
  mkdir -p "$tree/dir$i"
  (cd "$tree/dir$i" && touch f{001..100}.txt) || fail "could not make the tree"
done
(cd "$work" && XDG_DATA_HOME="$E2E_TMP/data" "$KIVOL_BIN" read tree --catalog A.CAT >/dev/null 2>&1) ||
  fail "could not read the tree into a catalog"

# No terminal: the lines and the summary, nothing on standard error.
(cd "$work" && XDG_DATA_HOME="$E2E_TMP/data" "$KIVOL_BIN" audit tree --catalog A.CAT >"$E2E_TMP/out" 2>"$E2E_TMP/err")
rc=$?
expect_eq "audit of the unchanged tree" "$rc" 0
[ -s "$E2E_TMP/err" ] && fail "audit without a terminal wrote to standard error: $(cat "$E2E_TMP/err")"
grep -q '^summary	TREE	3030 entries checked: 0 missing' "$E2E_TMP/out" || fail "summary: $(cat "$E2E_TMP/out")"
pass "no progress line without a terminal"

# The walk takes a byte from the gate before each directory.
gate="$E2E_TMP/gate"
mkfifo "$gate" || fail "no FIFO for the gate"
exec 7<>"$gate"
export KIVOL_WALK_GATE="$gate" XDG_DATA_HOME="$E2E_TMP/data"
e2e_start -d "$work" -- audit tree --catalog A.CAT
for (( d = 0; d < 5; d++ )); do printf x >&7; done
e2e_wait_for "files " 10
e2e_screen | grep -q '^files [0-9,]\+ *$' || fail "no progress line on the terminal: $(e2e_screen)"
pass "a progress line while the medium is read"

_tmux send-keys -t "$E2E_TARGET" Escape
_ended() { [ -e "$E2E_TMP/rc" ]; }
for (( d = 0; d < 40; d++ )); do
  printf x >&7
  if _e2e_until 1 _ended; then break; fi
done
e2e_wait_exit 10
expect_eq "exit code of an audit stopped with ESC" "$E2E_RC" 2
e2e_wait_for "stopped before the medium was read whole"
pass "ESC ended the audit"
