#!/usr/bin/env bash
# View's P, D, ENTER in a real terminal: the listing of the all-files list goes
# to CATALOG.LST in the current directory, byte for byte.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/print_common.sh"

work="$E2E_TMP/work"
mkdir -p "$work"
write_catalog "$work"
day_before="$(today)"
to_view "$work"

e2e_type p
e2e_wait_for "Print Catalog"
expect_eq "box row 16" "$(e2e_text 16 40 31)" "│ <Y>es - to printer          │"
expect_eq "box row 20" "$(e2e_text 20 40 31)" "│ CAUTION! Is printer ready?  │"
e2e_type x            # not an answer: the box stays
sleep 0.2
e2e_wait_for "Print Catalog"
e2e_type d
e2e_wait_for "<ENTER> = CATALOG.LST"
expect_eq "name prompt" "$(e2e_text 19 41 12)" "    file -> "
e2e_keys Enter
e2e_wait_gone "Print Catalog"
[ -f "$work/CATALOG.LST" ] || fail "CATALOG.LST was not written"

got="$(od -An -c "$work/CATALOG.LST")"
want_a="$(expected_listing "$day_before" | od -An -c)"
want_b="$(expected_listing "$(today)" | od -An -c)"
if [ "$got" = "$want_a" ] || [ "$got" = "$want_b" ]; then
  pass "CATALOG.LST equals the listing written by hand"
else
  diff <(expected_listing "$(today)" | od -c) <(od -c "$work/CATALOG.LST") | head -40
  fail "CATALOG.LST differs from the expected listing"
fi
# Back in the View screen, which goes on taking keys.
e2e_wait_row 1 "Entries: 3"
pass "View screen after printing"
