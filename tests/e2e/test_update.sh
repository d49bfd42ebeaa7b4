#!/usr/bin/env bash
# Update in a real terminal: two diskette images in drive A read one after
# the other (ENTER, then ENTER again for the next diskette), then W; the
# catalog file holds both volumes exactly as mdir lists them.
source "$(dirname "$0")/lib.sh"

for t in mkfs.fat mcopy mmd mattrib mdir; do
  command -v "$t" >/dev/null 2>&1 || { echo "SKIP: $t is not installed (scripts/deps.sh test)"; exit 77; }
done
export MTOOLS_SKIP_CHECK=1

dir="$E2E_TMP/upd"
mkdir -p "$dir/src"
printf 'hello\n' >"$dir/src/a.txt"
head -c 5000 /dev/zero | tr '\0' 'z' >"$dir/src/b.bin"
touch -d '1995-05-17 08:00' "$dir/src/a.txt" "$dir/src/b.bin"

mkfs.fat -C -n FIRST "$dir/first.img" 1440 >/dev/null || fail "mkfs.fat"
mkfs.fat -C -n SECOND "$dir/second.img" 1440 >/dev/null || fail "mkfs.fat"
m() { "$@" || fail "$*"; }
m mmd -i "$dir/first.img" ::DOCS ::DOCS/OLD ::TOOLS
m mcopy -m -i "$dir/first.img" "$dir/src/a.txt" ::README.TXT
m mcopy -m -i "$dir/first.img" "$dir/src/b.bin" "::A Long Name.bin"
m mcopy -m -i "$dir/first.img" "$dir/src/a.txt" ::HIDDEN.TXT
m mcopy -m -i "$dir/first.img" "$dir/src/a.txt" ::DOCS/NOTE.DOC
m mcopy -m -i "$dir/first.img" "$dir/src/b.bin" ::DOCS/OLD/KEEP.DAT
m mcopy -m -i "$dir/first.img" "$dir/src/b.bin" ::TOOLS/RO.EXE
m mattrib -i "$dir/first.img" +h ::HIDDEN.TXT
m mattrib -i "$dir/first.img" +r ::TOOLS/RO.EXE
m mmd -i "$dir/second.img" ::GAMES
m mcopy -m -i "$dir/second.img" "$dir/src/b.bin" ::GAMES/PLAY.COM
m mcopy -m -i "$dir/second.img" "$dir/src/a.txt" ::INDEX.TXT

# What mdir lists, as "path|name|size|date word" lines, with the free bytes.
mdir_view() {  # mdir_view IMAGE VOLUMENAME
  mdir -a -/ -i "$1" :: | awk -v vol="$2" '
    /^Directory for ::\// { p = substr($0, 17); gsub("/", "\\", p); if (p == "\\") p = ""; path = vol p; next }
    /bytes free/ { s = $0; sub(/bytes free.*/, "", s); gsub(/[^0-9]/, "", s); print vol "|free|" s; next }
    /^[^ .]/ && length($0) > 12 {
      name = substr($0, 1, 8); ext = substr($0, 10, 3)
      sub(/ +$/, "", name); sub(/ +$/, "", ext)
      if (ext != "") name = name "." ext
      n = split(substr($0, 13), f, " ")
      if (f[2] !~ /^[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$/) next
      size = (f[1] == "<DIR>") ? -1 : f[1]
      split(f[2], d, "-")
      print path "|" name "|" size "|" ((d[1] - 1980) * 512 + d[2] * 32 + d[3])
    }'
}

# The same view of a catalog file: entries at depth 3 under their directory
# node's path, and each volume's free bytes.
catalog_view() {
  local level=0 attr size date rest flags name comment vol="" path="" line
  local -a nextAt
  while IFS= read -r line || [ -n "$line" ]; do
    line="${line%$'\r'}"
    read -r attr size date rest <<<"$line"
    flags="${rest:0:3}" name="${rest:3}"
    comment=""
    if [ "${flags:0:1}" = T ]; then IFS= read -r comment; comment="${comment%$'\r'}"; fi
    case $level in
      0) vol="$name"; echo "$name|free|$size" ;;
      1) path="$comment" ;;
      2) echo "$path|$name|$size|$date" ;;
    esac
    if [ "${flags:2:1}" = T ]; then
      nextAt[$level]="${flags:1:1}"; level=$((level + 1))
    elif [ "${flags:1:1}" = F ]; then
      level=$((level - 1))
      while [ $level -ge 0 ] && [ "${nextAt[$level]}" = F ]; do level=$((level - 1)); done
      [ $level -lt 0 ] && break
    fi
  done <"$1"
}

e2e_start -d "$dir" -- --drive "A=$dir/first.img" --drive "A=$dir/second.img"
e2e_wait_for "Ver 4.0f"
e2e_keys Space
_menu_or_read() { _e2e_shows "Read Catalog from disk" || _e2e_shows "Set-defaults"; }
_e2e_until 10 _menu_or_read || fail "neither the Read box nor the main menu came up"
if _e2e_shows "Read Catalog from disk"; then e2e_keys Escape; fi
e2e_wait_for "Set-defaults"

e2e_type "u"
e2e_wait_for "Read disks into catalog"
expect_eq "last volume at first" "$(e2e_text 8 29 12)" "<none>      "
e2e_type "a"
e2e_wait_row 9 "Source drive  : A"
e2e_keys Enter
e2e_wait_row 8 "Last Vol. Read: FIRST" 20
pass "first diskette read"
e2e_keys Enter
e2e_wait_row 8 "Last Vol. Read: SECOND" 20
pass "second diskette read with ENTER again"
e2e_keys Escape
e2e_wait_for "Set-defaults"

e2e_type "w"
e2e_wait_for "Write Catalog to disk"
e2e_keys Enter
e2e_wait_gone "Write Catalog to disk"
[ -f "$dir/CATALOG.CAT" ] || fail "CATALOG.CAT was not written"

want="$( { mdir_view "$dir/first.img" FIRST:; mdir_view "$dir/second.img" SECOND:; } | LC_ALL=C sort)"
got="$(catalog_view "$dir/CATALOG.CAT" | LC_ALL=C sort)"
[ "$(printf '%s\n' "$want" | wc -l)" -ge 12 ] || fail "mdir listed too little: $want"
expect_eq "catalog holds both volumes as mdir lists them" "$got" "$want"
# The volumes in name order, their directory nodes newest first.
expect_eq "volume order" "$(tr -d '\r' <"$dir/CATALOG.CAT" | grep -a '^24 ' | sed -E 's/^24 +[0-9]+ -?[0-9]+ [TF]{3}//')" \
  "$(printf 'FIRST:\nSECOND:')"
expect_eq "directory paths" "$(grep -a -E '^(FIRST|SECOND):' "$dir/CATALOG.CAT" | tr -d '\r')" \
  "$(printf 'FIRST:\\TOOLS\nFIRST:\\DOCS\\OLD\nFIRST:\\DOCS\nFIRST:\nSECOND:\\GAMES\nSECOND:')"

e2e_keys Escape
e2e_wait_for "EXIT TO DOS"
e2e_type "y"
e2e_wait_exit 10
expect_eq "exit code" "$E2E_RC" "0"
