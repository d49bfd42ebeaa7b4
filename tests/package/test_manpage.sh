#!/usr/bin/env bash
# The manual page lints clean, renders through man without warnings, and
# documents every option that `kivol --help` prints.
set -u
page="$KIVOL_SOURCE_DIR/man/kivol.1"
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }

for tool in groff mandoc man; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/deps.sh test installs it)"; exit 1; }
done
[ -f "$page" ] || { echo "FAIL: no manual page at $page"; exit 1; }

out=$(groff -ww -man -Tutf8 -z "$page" 2>&1)
[ -z "$out" ] || fail "groff -ww warns:"$'\n'"$out"
out=$(mandoc -T lint -W warning "$page" 2>&1)
[ -z "$out" ] || fail "mandoc -T lint warns:"$'\n'"$out"
out=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
[ -z "$out" ] || fail "man -l warns:"$'\n'"$out"

grep -q "^\.TH KIVOL 1 .* \"kivol $KIVOL_VERSION\"" "$page" ||
  fail "the page's .TH line does not name version $KIVOL_VERSION: $(grep '^\.TH' "$page")"

# The OPTIONS section as plain text, wide and unhyphenated, so that an option
# is never split across lines.
options=$(groff -man -Tascii -rLL=250n -rHY=0 -P-cbou "$page" 2>/dev/null |
  awk '/^[A-Z]/ { on = ($0 == "OPTIONS") } on')
[ -n "$options" ] || fail "the page has no OPTIONS section"

help=$("$KIVOL_BIN" --help) || fail "kivol --help failed"
opts=$(grep -oE '(^|[^A-Za-z0-9-])--?[A-Za-z][A-Za-z0-9-]*' <<<"$help" | grep -oE -- '--?[A-Za-z][A-Za-z0-9-]*' | sort -u)
[ -n "$opts" ] || fail "found no options in the --help text"
for o in $opts; do
  grep -qE -- "(^|[^A-Za-z0-9-])$o([^A-Za-z0-9-]|\$)" <<<"$options" ||
    fail "option $o is in --help but not under OPTIONS in the manual page"
done

[ "$fails" -eq 0 ] || exit 1
echo "PASS: manual page clean; options checked: $(echo $opts)"
