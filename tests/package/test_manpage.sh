#!/usr/bin/env bash
# The manual page lints clean, renders through man without warnings, names
# the project's version, and documents every option and command that
# `kivol --help` prints and every option that `kivol help COMMAND` prints.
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

# One section of the page as plain text, wide and unhyphenated, so that an
# option is never split across lines.
text=$(groff -man -Tascii -rLL=250n -rHY=0 -P-cbou "$page" 2>/dev/null)
section() { awk -v s="$1" '/^[A-Z]/ { on = ($0 == s) } on' <<<"$text"; }
options=$(section OPTIONS)
commands=$(section COMMANDS)
[ -n "$options" ] || fail "the page has no OPTIONS section"
# Every -x or --word in a help text.
options_of() { grep -oE '(^|[^A-Za-z0-9-])--?[A-Za-z][A-Za-z0-9-]*' | grep -oE -- '--?[A-Za-z][A-Za-z0-9-]*' | sort -u; }
has_word() { grep -qE -- "(^|[^A-Za-z0-9-])$1([^A-Za-z0-9-]|\$)"; }

help=$("$KIVOL_BIN" --help) || fail "kivol --help failed"
opts=$(options_of <<<"$help")
[ -n "$opts" ] || fail "found no options in the --help text"
for o in $opts; do
  has_word "$o" <<<"$options" || fail "option $o is in --help but not under OPTIONS in the manual page"
done

# The commands --help lists, one an indented line under its "Commands" heading.
cmds=$(awk '/^Commands/ { on = 1; next } on && !/^ / { on = 0 } on && /^  [a-z]/ { print $1 }' <<<"$help")
[ -n "$cmds" ] || fail "found no commands in the --help text"
for c in $cmds; do
  grep -qE "^ {7}$c( |\$)" <<<"$commands" || fail "command $c is in --help but not under COMMANDS in the manual page"
  chelp=$("$KIVOL_BIN" help "$c") || { fail "kivol help $c failed"; continue; }
  for o in $(options_of <<<"$chelp"); do
    has_word "$o" <<<"$options$commands" ||
      fail "option $o of kivol help $c is not under OPTIONS or COMMANDS in the manual page"
  done
done

[ "$fails" -eq 0 ] || exit 1
echo "PASS: manual page clean; options: $(echo $opts); commands: $(echo $cmds)"
