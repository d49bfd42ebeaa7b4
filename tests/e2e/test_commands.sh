#!/usr/bin/env bash
# The commands of the real program from a shell: exit codes, one-line errors,
# the CSV and JSON of export parsed back by Python's csv and json modules
# field by field, and runs of read in parallel on one catalog all landing.
set -u
if [ -z "${KIVOL_BIN:-}" ] || [ ! -x "$KIVOL_BIN" ]; then echo "FAIL: \$KIVOL_BIN is not the program"; exit 1; fi
command -v python3 >/dev/null || { echo "SKIP: python3 is not installed (scripts/deps.sh test)"; exit 77; }
tmp="$(mktemp -d "${TMPDIR:-/tmp}/kivol-cmd.XXXXXX")"
trap 'rm -rf "$tmp"' EXIT
cd "$tmp" || exit 1
export XDG_CONFIG_HOME="$tmp/config"  # no configuration file of the machine's
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
pass() { echo "ok: $*"; }
k() { "$KIVOL_BIN" "$@"; }

# Every kind of entry: a volume named after a drive path (two colons),
# sizes over 4 GiB, comments in code page 437 (u umlaut, box drawing), with
# a comma and quotes, an archive member, an erased entry, an empty volume.
printf '%s\r\n' \
  '24        0 0 TTTC:\TOOLS:' 'second volume' \
  '0        0 0 TFT' 'C:\TOOLS:' \
  '32     1234 0 FTFREADME.TXT' \
  '32       17 10273 FFFTOOL.EXE' \
  '24   362496 0 TTTDISK7:' $'backup disk \x81' \
  '0        0 0 TTT' 'DISK7:\UTIL' \
  '32     1234 4660 FTFREADME.TXT' \
  '16       -1 4660 TTFOLD' $'old things \x81\x9a \xc9\xcd\xbb' \
  '32       99 4660 FTFPACK.ARC' \
  $'32        0 0 FFF\xafDELETED\xae' \
  '0        0 0 TTT' 'DISK7:\UTIL\PACK.ARC' \
  '0      500 4661 TFFMEMBER.TXT' 'in the archive' \
  '0        0 0 TFT' 'DISK7:' \
  '33 5000000000 4661 TTFBIG.DAT' 'taxes, "1989"' \
  '32       17 4661 FFFTOOL.EXE' \
  '24  1000000 0 FFFEMPTY:' >CATALOG.CAT

# --- exit codes and messages -------------------------------------------------
check_rc() {  # check_rc WANT ARGS...: the exit code, and a one-line message on errors
  local want="$1"; shift
  local err rc
  err="$(k "$@" 2>&1 >/dev/null)"; rc=$?
  [ "$rc" = "$want" ] || { fail "kivol $*: exit $rc, want $want ($err)"; return; }
  if [ "$want" = 2 ] && [ "$(printf '%s\n' "$err" | wc -l)" != 1 ]; then fail "kivol $*: not one line: $err"; return; fi
  pass "kivol $* exits $want"
}
check_rc 0 find --name 'READ*'
check_rc 1 find --name '*.XYZ'
check_rc 0 --heap=100000000 find --name tool   # program options before the command word
check_rc 0 find --name tool --heap 100000000   # and after it
check_rc 2 find --nme x
check_rc 2 find extra            # a catalog operand that is not there
check_rc 2 find CATALOG.CAT extra
# The catalog as the last operand, as grep takes its file.
cp CATALOG.CAT MEDIA.CAT
[ "$(k find --name tool MEDIA.CAT)" = "$(k find --name tool --catalog MEDIA.CAT)" ] && [ -n "$(k find --name tool media.cat)" ] &&
  pass "find --name tool MEDIA.CAT" || fail "find with the catalog as its operand: $(k find --name tool MEDIA.CAT 2>&1)"
check_rc 0 list MEDIA.CAT
check_rc 0 export --format jsonl MEDIA.CAT
check_rc 0 duplicates MEDIA.CAT
check_rc 2 find --catalog MEDIA.CAT MEDIA.CAT
rm MEDIA.CAT
check_rc 2 find --catalog nothere.cat
check_rc 0 duplicates
: >find
check_rc 1 duplicates --catalog ./find  # an empty catalog named like a command
check_rc 2 read
check_rc 0 help read
check_rc 0 find -h
check_rc 2 bogus-option-only --bogus
[ "$(k help find)" = "$(k find --help)" ] && pass "help find is find --help" || fail "help find differs from find --help"

# The UTF-8 of the comments.
got="$(k find --comment THINGS)"
want=$'DISK7:\\UTIL\\OLD\t-1\t1989-01-20\told things üÜ ╔═╗'
[ "$got" = "$want" ] && pass "find line in UTF-8" || fail "find line: $got"

# --- export parsed back ------------------------------------------------------
k export --format csv >out.csv || fail "export csv"
k export --format json >out.json || fail "export json"
k export --format jsonl >out.jsonl || fail "export jsonl"
python3 - <<'EOF' || fails=$((fails + 1))
import csv, json, sys
want = [
    ("C:\\TOOLS", "", "C:\\TOOLS:", "volume", 24, 0, None, "second volume"),
    ("C:\\TOOLS", "\\", "README.TXT", "file", 32, 1234, None, None),
    ("C:\\TOOLS", "\\", "TOOL.EXE", "file", 32, 17, "2000-01-01", None),
    ("DISK7", "", "DISK7:", "volume", 24, 362496, None, "backup disk ü"),
    ("DISK7", "\\UTIL", "README.TXT", "file", 32, 1234, "1989-01-20", None),
    ("DISK7", "\\UTIL", "OLD", "directory", 16, -1, "1989-01-20", "old things üÜ ╔═╗"),
    ("DISK7", "\\UTIL", "PACK.ARC", "file", 32, 99, "1989-01-20", None),
    ("DISK7", "\\UTIL\\PACK.ARC", "MEMBER.TXT", "archive member", 0, 500, "1989-01-21", "in the archive"),
    ("DISK7", "\\", "BIG.DAT", "file", 33, 5000000000, "1989-01-21", 'taxes, "1989"'),
    ("DISK7", "\\", "TOOL.EXE", "file", 32, 17, "1989-01-21", None),
    ("EMPTY", "", "EMPTY:", "volume", 24, 1000000, None, None),
]
keys = ["volume", "path", "name", "kind", "attr", "size", "date", "comment"]
bad = 0
def compare(what, got):
    global bad
    if len(got) != len(want):
        print(f"FAIL: {what}: {len(got)} records, want {len(want)}"); bad += 1; return
    for i, (g, w) in enumerate(zip(got, want)):
        for key, gv, wv in zip(keys, g, w):
            if gv != wv:
                print(f"FAIL: {what} record {i} {key}: {gv!r}, want {wv!r}"); bad += 1
raw = open("out.csv", "rb").read()
if b"\r\n" not in raw or raw.replace(b"\r\n", b"").find(b"\n") >= 0:
    print("FAIL: CSV records must end in CR LF"); bad += 1
rows = list(csv.reader(open("out.csv", encoding="utf-8", newline="")))
if rows[0] != keys:
    print(f"FAIL: CSV header {rows[0]}"); bad += 1
compare("csv", [(r[0], r[1], r[2], r[3], int(r[4]), int(r[5]), r[6] or None, r[7] or None) for r in rows[1:]])
for what, records in (("json", json.load(open("out.json", encoding="utf-8"))),
                      ("jsonl", [json.loads(l) for l in open("out.jsonl", encoding="utf-8")])):
    compare(what, [tuple(r[k] for k in keys) for r in records])
print("ok: export parsed back field by field" if bad == 0 else f"FAIL: {bad} differences")
sys.exit(1 if bad else 0)
EOF

# --- runs of read in parallel ------------------------------------------------
for i in 1 2 3 4 5 6; do
  mkdir -p "src$i/sub"
  for f in a b c d e; do echo "$i$f" >"src$i/$f.txt"; echo x >"src$i/sub/$f.dat"; done
done
for round in 1 2; do
  rm -f PAR.CAT
  pids=()
  for i in 1 2 3 4 5 6; do k --catalog par.cat read "src$i" --as "VOL$i" >/dev/null 2>>read.log & pids+=($!); done
  ok=1
  for p in "${pids[@]}"; do wait "$p" || ok=0; done
  [ "$ok" = 1 ] || fail "a parallel read failed"
  vols="$(k --catalog par.cat find --type volume | cut -f1 | tr '\n' ' ')"
  [ "$vols" = "VOL1: VOL2: VOL3: VOL4: VOL5: VOL6: " ] && pass "six reads in parallel all landed (round $round)" ||
    fail "after six parallel reads the catalog holds: $vols"
done
leftovers="$(ls -A | grep -v -E '^(CATALOG\.CAT|PAR\.CAT|find|read\.log|out\..*|src[0-9])$')"
[ -z "$leftovers" ] && pass "no lock or temporary files left" || fail "files left behind: $leftovers"

[ "$fails" -eq 0 ] || exit 1
