#!/usr/bin/env bash
# The Update screen's status rows in a real terminal: Esc during a large
# read asks whether to stop (Y discards the volume, N reads on), and a
# drive of several diskettes says which is in it and when none is left.
source "$(dirname "$0")/lib.sh"

big="$E2E_TMP/big"
mkdir -p "$big"
( cd "$big" && mkdir d{01..40} && touch d{01..40}/file{001..060}.txt ) || fail "making the tree"
mkdir -p "$E2E_TMP/disks/one" "$E2E_TMP/disks/two"
touch "$E2E_TMP/disks/one/A.TXT" "$E2E_TMP/disks/two/B.TXT"

e2e_start -- --drive "D=$big" --drive "A=$E2E_TMP/disks/one" --drive "A=$E2E_TMP/disks/two"
e2e_wait_for "Ver 4.0f"
e2e_keys Space
e2e_wait_for "Read Catalog from disk"
e2e_keys Escape
e2e_wait_for "Set-defaults"
e2e_type u
e2e_wait_for "Read disks into catalog"
e2e_type d
e2e_wait_row 9 "Source drive  : D"

# --- Esc with the read under way: the question; Y discards ----------------
_tmux send-keys -t "$E2E_TARGET" Enter Escape
e2e_wait_row 23 "STOP READING THIS VOLUME ? (Y/N)"
pass "the stop question on the status row"
e2e_type x
sleep 0.2
e2e_wait_row 23 "STOP READING THIS VOLUME ? (Y/N)"
e2e_type y
e2e_wait_for "Press A-D to select source drive"
expect_eq "nothing read" "$(e2e_text 8 29 12)" "<none>      "
e2e_screen | grep -qF "This volume has no label" && fail "the stopped volume went on to the label dialog"

# --- N reads on to the end ----------------------------------------------------
_tmux send-keys -t "$E2E_TARGET" Enter Escape
e2e_wait_row 23 "STOP READING THIS VOLUME ? (Y/N)"
e2e_type n
e2e_wait_for "This volume has no label" 30
e2e_keys Enter
e2e_wait_for "Write label to disk? (Y/N)"
e2e_type n
e2e_wait_row 8 "Last Vol. Read: DISK1"
pass "read on after N"

# --- a drive of two diskettes ---------------------------------------------------
e2e_type a
e2e_wait_row 23 "Drive A: one, 1 of 2"
pass "the first diskette named on the status row"
e2e_keys Enter
e2e_wait_for "This volume has no label"
e2e_keys Enter
e2e_wait_for "Write label to disk? (Y/N)"
e2e_type n
e2e_wait_row 23 "Drive A: two, 2 of 2"
e2e_keys Enter
e2e_wait_for "This volume has no label"
e2e_keys Enter
e2e_wait_for "Write label to disk? (Y/N)"
e2e_type n
e2e_wait_row 23 "Drive A: no more diskettes"
pass "no more diskettes after the last"
e2e_type d
e2e_wait_row 9 "Source drive  : D"
[ -z "$(e2e_row 23)" ] || fail "row 23 still shows '$(e2e_row 23)' for a drive of one medium"
pass "nothing on row 23 for a drive of one medium"

e2e_keys Escape
e2e_wait_for "Set-defaults"
e2e_type w
e2e_wait_for "Write Catalog to disk"
e2e_keys Enter
e2e_wait_gone "Write Catalog to disk"
cat="$E2E_TMP/work/CATALOG.CAT"
expect_eq "volumes written" "$(tr -d '\r' <"$cat" | grep -a -c '^24 ')" "3"
expect_eq "every file of the big volume" "$(tr -d '\r' <"$cat" | grep -a -c 'TXT$' )" "$(( 40 * 60 + 2 ))"
