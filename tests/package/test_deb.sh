#!/usr/bin/env bash
# The Debian package: built by scripts/deb.sh, named kivol_VERSION_ARCH.deb,
# with computed dependencies, the files Debian expects and no lintian error;
# unpacked into a scratch root (never installed on this machine), its
# program runs and its manual page renders without warnings.
set -u
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
for tool in dpkg-deb dpkg-shlibdeps file lintian man; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/deps.sh test installs it)"; exit 1; }
done
tmp=$(mktemp -d "${TMPDIR:-/tmp}/kivol-deb.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

deb=$(bash "$KIVOL_SOURCE_DIR/scripts/deb.sh" "$KIVOL_BUILD_DIR/deb" 2>"$tmp/build.log") ||
  { cat "$tmp/build.log"; echo "FAIL: scripts/deb.sh failed"; exit 1; }
grep -q 'warning:' "$tmp/build.log" && { cat "$tmp/build.log"; fail "the release build warns"; }
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "kivol_${KIVOL_VERSION}_${arch}.deb" ] || fail "package file is named $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = kivol ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$KIVOL_VERSION" ] || fail "Version: $(field Version)"
[ "$(field Section)" = utils ] || fail "Section: $(field Section)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
deps=$(field Depends)
for lib in libarchive13 libc6 libncursesw6 libsqlite3-0 libstdc++6 libunistring2; do
  grep -qF ", $lib (>= " <<<", $deps" || fail "Depends lacks a versioned $lib: $deps"
done
desc=$(field Description)
[ "$(sed -n 1p <<<"$desc")" != "" ] && [ "$(wc -l <<<"$desc")" -ge 3 ] ||
  fail "Description has no short and long part: $desc"

want='./usr/bin/kivol 755
./usr/share/bash-completion/completions/kivol 644
./usr/share/doc/kivol/README.md 644
./usr/share/doc/kivol/changelog.gz 644
./usr/share/doc/kivol/copyright 644
./usr/share/doc/kivol/kivol.conf 644
./usr/share/man/man1/kivol.1.gz 644'
got=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { m = 0; for (i = 2; i <= 10; i++) m = m * 2 + (substr($1, i, 1) != "-");
  printf "%s %o\n", $6, m }' | LC_ALL=C sort)
[ "$got" = "$want" ] || fail "package files differ:"$'\n'"$(diff <(echo "$want") <(echo "$got"))"

lintian -I --no-tag-display-limit "$deb" >"$tmp/lintian" 2>/dev/null
echo "lintian:"; sed 's/^/  /' "$tmp/lintian"
grep -q '^E:' "$tmp/lintian" && fail "lintian reports errors"

root="$tmp/root"
dpkg -x "$deb" "$root" || fail "dpkg -x failed"
bin="$root/usr/bin/kivol"
v=$("$bin" --version) || fail "installed kivol --version failed"
[ "$v" = "kivol $KIVOL_VERSION (KIVOL Ver 4.0f)" ] || fail "installed kivol --version printed '$v'"
"$bin" --help >"$tmp/help" || fail "installed kivol --help failed"
grep -q -- '--version' "$tmp/help" || fail "installed kivol --help lists no --version"
file "$bin" | grep -q 'stripped' && ! file "$bin" | grep -q 'not stripped' || fail "the program is not stripped"
# libarchive is opened by its soname when an archive is read, never linked.
objdump -p "$bin" | grep -q 'NEEDED *libarchive' && fail "the program links libarchive"
mkdir -p "$tmp/vol/SUB" && echo member >"$tmp/vol/SUB/INSIDE.TXT" &&
  (cd "$tmp/vol" && zip -qr PACK.ZIP SUB && rm -r SUB) || fail "could not make a ZIP"
(cd "$tmp" && "$bin" read "$tmp/vol" --as ZIPVOL --catalog PKG.CAT >/dev/null &&
  "$bin" export --format csv --catalog PKG.CAT) >"$tmp/export.csv" 2>&1 ||
  { cat "$tmp/export.csv"; fail "installed kivol could not read a volume with a ZIP"; }
grep -q 'INSIDE.TXT' "$tmp/export.csv" ||
  fail "installed kivol listed no ZIP member:"$'\n'"$(cat "$tmp/export.csv")"

page="$root/usr/share/man/man1/kivol.1.gz"
warn=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >"$tmp/man.txt")
[ -z "$warn" ] || fail "man -l of the installed page warns:"$'\n'"$warn"
grep -q '^KIVOL(1)' "$tmp/man.txt" || fail "man -l of the installed page rendered no KIVOL(1) page"
cmp -s <(zcat "$page") "$KIVOL_SOURCE_DIR/man/kivol.1" || fail "the packaged page is not man/kivol.1"

doc="$root/usr/share/doc/kivol"
grep -q '^License: Expat' "$doc/copyright" || fail "copyright names no Expat (MIT) licence"
head -1 <(zcat "$doc/changelog.gz") | grep -q "^kivol ($KIVOL_VERSION) " ||
  fail "the changelog's last entry is not version $KIVOL_VERSION"

[ "$fails" -eq 0 ] || exit 1
echo "PASS: $(basename "$deb"), Depends: $deps"
