#!/usr/bin/env bash
# A DESTDIR install of the test build: exactly the program, its manual page,
# its documents and its bash completion, in the GNU places; the installed
# program reports the project's version, and the completion offers what
# --help lists.
set -u
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
tmp=$(mktemp -d "${TMPDIR:-/tmp}/kivol-install.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

DESTDIR="$tmp/root" cmake --install "$KIVOL_BUILD_DIR" --prefix /usr >"$tmp/log" 2>&1 ||
  { cat "$tmp/log"; echo "FAIL: cmake --install failed"; exit 1; }

want='usr/bin/kivol 755
usr/share/bash-completion/completions/kivol 644
usr/share/doc/kivol/LICENSE 644
usr/share/doc/kivol/README.md 644
usr/share/doc/kivol/kivol.conf 644
usr/share/man/man1/kivol.1 644'
got=$(cd "$tmp/root" && find . ! -type d -printf '%P %m\n' | LC_ALL=C sort)
[ "$got" = "$want" ] || fail "installed files differ:"$'\n'"$(diff <(echo "$want") <(echo "$got"))"

for f in man/kivol.1:usr/share/man/man1/kivol.1 LICENSE:usr/share/doc/kivol/LICENSE \
         dist/kivol.conf:usr/share/doc/kivol/kivol.conf dist/kivol.bash:usr/share/bash-completion/completions/kivol; do
  cmp -s "$KIVOL_SOURCE_DIR/${f%%:*}" "$tmp/root/${f#*:}" || fail "${f#*:} is not ${f%%:*}"
done

bin="$tmp/root/usr/bin/kivol"
v=$("$bin" --version)
[ "$v" = "kivol $KIVOL_VERSION (KIVOL Ver 4.0f)" ] || fail "--version printed '$v'"

# The completion, driven as bash drives it, in an empty directory so that
# file names do not mix in.
complete_words() {
  (cd "$tmp" && mkdir -p empty && cd empty &&
   bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _kivol; printf "%s\n" "${COMPREPLY[@]}"' \
     _ "$tmp/root/usr/share/bash-completion/completions/kivol" "$@" | LC_ALL=C sort)
}
opts=$("$bin" --help | grep -oE '(^|[^A-Za-z0-9-])--?[A-Za-z][A-Za-z0-9-]*' | grep -oE -- '--?[A-Za-z][A-Za-z0-9-]*' | LC_ALL=C sort -u)
[ "$(complete_words "$bin" -)" = "$opts" ] || fail "completing '-' gave: $(complete_words "$bin" -)"
[ "$(complete_words "$bin" --he)" = $'--heap\n--help' ] || fail "completing '--he' gave: $(complete_words "$bin" --he)"
[ "$(complete_words "$bin" --drive a)" = "A=" ] || fail "completing '--drive a' gave: $(complete_words "$bin" --drive a)"
[ "$(complete_words "$bin" --printer l)" = "lp" ] || fail "completing '--printer l' gave: $(complete_words "$bin" --printer l)"
# Command words: first, after options and their values, and after help; not
# after a catalog or after --.
cmds=$("$bin" --help | awk '/^Commands/ { on = 1; next } on && !/^ / { on = 0 } on && /^  [a-z]/ { print $1 }' | LC_ALL=C sort)
[ -n "$cmds" ] || fail "found no commands in the --help text"
for words in "" "--heap 5000 " "--catalog=X.CAT " "help "; do
  read -ra w <<<"$words"
  got=$(complete_words "$bin" "${w[@]}" "")
  [ "$got" = "$cmds" ] || fail "completing after '$words' gave: $got"
done
for words in "MY.CAT " "-- "; do
  read -ra w <<<"$words"
  got=$(complete_words "$bin" "${w[@]}" "")
  [ -z "$got" ] || fail "completing after '$words' offered: $got"
done

# The values an option's help names, not file names (a file in the folder
# that looks like one must not mix in); after them, the catalog's file.
mkdir -p "$tmp/cats" && : >"$tmp/cats/MEDIA.CAT" && : >"$tmp/cats/file.cat"
complete_in_cats() {
  (cd "$tmp/cats" &&
   bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _kivol; printf "%s\n" "${COMPREPLY[@]}"' \
     _ "$tmp/root/usr/share/bash-completion/completions/kivol" "$@" | LC_ALL=C sort)
}
while IFS='|' read -r words want; do
  read -ra w <<<"$words"
  [ "${words: -1}" = " " ] && w+=("")
  got=$(complete_in_cats "$bin" "${w[@]}" | tr '\n' ' ')
  [ "$got" = "$want" ] || fail "completing '$words' gave '$got', want '$want'"
done <<'EOF'
find --type |all dir file volume 
find --type f|file 
find --type = v|volume 
find --format |csv json listing tsv 
find --format l|listing 
export --format j|json jsonl 
duplicates --by |name name+size 
--heap 5000 duplicates --by = n|name name+size 
find --type file M|MEDIA.CAT 
find --name X |MEDIA.CAT file.cat 
import |gdu hashes ncdu rclone 
import --as X n|ncdu 
--heap 5000 import --as = X --new r|rclone 
import ncdu |MEDIA.CAT file.cat 
read |MEDIA.CAT file.cat 
EOF

[ "$fails" -eq 0 ] || exit 1
echo "PASS: install tree, version and completion"
