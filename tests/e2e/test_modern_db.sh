#!/usr/bin/env bash
# The modern screen (--modern) on a database catalog that `kivol read` made
# of a folder of Japanese, Greek, emoji and German names: the View at
# 80 x 25, 120 x 40 and 200 x 60 with the real names, real paths and times,
# compared cell by cell with a reference that gives each character the
# cells East Asian Width gives it; a resize in the middle of the View and of
# the comment being typed; the filter with wide letters and Greek capitals;
# Find's list and ENTER on a match; a paste and accented typing into a
# comment, kept in UTF-8 by the database and read back; four-digit years in
# Print.
source "$(dirname "$0")/lib.sh"

if ! command -v python3 >/dev/null 2>&1; then
  echo "SKIP: python3 is not installed"
  exit 77
fi

export TZ=UTC
work="$E2E_TMP/work"
photos="$E2E_TMP/photos"
mkdir -p "$work" "$photos/東京旅行 2020" "$photos/Ελληνικά" "$photos/Größe Übung"
printf 1 >"$photos/東京旅行 2020/桜の花_00.jpg"
# Eleven cells of it fit a Name column of twelve: the wide letter after
# them is left out whole.
printf 7777777 >"$photos/東京旅行 2020/1写真アルバム一覧.txt"
printf 22 >"$photos/Ελληνικά/Σημειώσεις.txt"
printf 333 >"$photos/Größe Übung/Straße Äpfel.pdf"
printf 6 >"$photos/Größe Übung/Apfel Liste.txt"
printf 4444 >"$photos/emoji 😀 party.png"
printf 55555 >"$photos/readme.txt"
find "$photos" -exec touch -d '2019-07-04 12:34' {} +
(cd "$work" && "$KIVOL_BIN" --catalog T.KDB read "$photos" --as PHOTOS >/dev/null 2>&1) ||
  fail "the catalog could not be made"
"$KIVOL_BIN" export --format jsonl --catalog "$work/T.KDB" >"$E2E_TMP/entries.jsonl" ||
  fail "the catalog could not be exported"

ref() { python3 "$(dirname "$0")/modern_ref.py" "$E2E_TMP/entries.jsonl" "$@"; }

check_frame() {  # check_frame COLS ROWS WHAT [reference options]
  local cols=$1 rows=$2 what=$3
  shift 3
  e2e_screen >"$E2E_TMP/shot.txt"
  ref frame "$cols" "$rows" "$E2E_TMP/shot.txt" "$@" || fail "$what at $cols x $rows is not what the reference shows"
  pass "$what at $cols x $rows, cell by cell"
}

check_row() {  # check_row ROW COL TEXT WHAT: the cells of a row from COL on
  e2e_screen | sed -n "${1}p" >"$E2E_TMP/row.txt"
  ref row "$3" "$E2E_TMP/row.txt" "$2" || fail "$4"
  pass "$4"
}

open_view() {  # open_view COLSxROWS
  e2e_start -s "$1" -d "$work" -- --modern T.KDB
  e2e_wait_for "Ver 4.0f"
  e2e_keys Space
  e2e_wait_for "Read Catalog from disk"
  e2e_keys Enter
  e2e_wait_for "Set-defaults"
  e2e_type v
  e2e_wait_for "All files"
}

# --- three sizes --------------------------------------------------------------
open_view 80x25
check_frame 80 25 "the View"
open_view 200x60
check_frame 200 60 "the View"
open_view 120x40
check_frame 120 40 "the View"

# --- the filter: wide letters, Greek capitals ---------------------------------
e2e_type "/"
e2e_wait_row 39 "/"
e2e_type "の花"
e2e_wait_row 1 "shown: 1"
e2e_keys Enter
e2e_wait_row 37 "1/1"
check_frame 120 40 "the list filtered by wide letters" --names "桜の花_00.jpg" --footer "/の花"
e2e_keys Escape
e2e_wait_row 37 "3/10"
pass "ESC clears the filter, the cursor stays on its entry"
e2e_type "/"
e2e_wait_row 39 "/"
e2e_type "ΣΗΜ"
e2e_wait_row 1 "shown: 1"
e2e_keys Enter
check_frame 120 40 "Greek capitals finding small letters" --names "Σημειώσεις.txt" --footer "/ΣΗΜ"
e2e_keys Escape
e2e_wait_row 37 "1/10"

# --- Find as a list, ENTER on a match -----------------------------------------
e2e_type f
e2e_wait_for "search Filenames Comments or Size"
e2e_type f
e2e_wait_for "enter search string"
e2e_type "*花*"
e2e_keys Enter
e2e_wait_row 3 "Found"
check_frame 120 40 "Find's list" --title "Found: *花*" --names "桜の花_00.jpg"
e2e_keys Enter
e2e_wait_row 3 "PHOTOS:/東京旅行 2020"
check_row 5 3 "1写真アルバム一覧.txt" "the directory's first entry"
check_row 6 3 "桜の花_00.jpg" "the match after it"
# The highlight is on the match: its background, not that of the first
# entry and of the blank row below.
bg() { e2e_cell_attr "$1" "$2" | grep -o 'bg=[^ ]*'; }
[ "$(bg 5 3)" != "$(bg 6 3)" ] || fail "the match is not the highlighted entry"
[ "$(bg 5 3)" = "$(bg 7 3)" ] || fail "the directory's first entry is highlighted"
pass "ENTER on a match opens its directory with the cursor on it"
e2e_keys Escape
e2e_wait_row 3 "Found"
e2e_keys Escape
e2e_wait_row 3 "All files"

# --- a resize in the middle of the View ---------------------------------------
e2e_resize 200 60
e2e_wait_row 57 "1/10"
check_frame 200 60 "the View after a resize"

# --- a paste and accented typing into a comment, a resize while typing --------
e2e_keys End Up Up
e2e_wait_row 57 "8/10"
check_row 12 3 "readme.txt" "on readme.txt"
e2e_type c
e2e_wait_for "Comments"
sleep 0.3
comment="Grüße aus Köln, 東京 😀 Regal 3"
e2e_paste "Grüße aus Köln, 東京 😀"
e2e_wait_for "東京 😀"
e2e_resize 140 40
e2e_wait_row 37 "8/10"
e2e_type " Regal 3"
e2e_wait_for "Regal 3"
# The info box's first comment row, at the panel's new place (50 cells
# from the right, two in), with everything typed before the resize.
check_row 10 93 "$comment" "the comment follows the resize whole"
e2e_keys Enter
check_frame 140 40 "the list beside the info box" --info --at 8
e2e_keys Escape
e2e_wait_for "Set-defaults"
e2e_type w
e2e_wait_for "Write Catalog to disk"
e2e_keys Enter
e2e_wait_gone "Write Catalog to disk"
sleep 0.3
e2e_keys Escape
e2e_wait_for "Confirm: (Y/N)?"
e2e_type y
e2e_wait_exit
"$KIVOL_BIN" export --format jsonl --catalog "$work/T.KDB" >"$E2E_TMP/after.jsonl" ||
  fail "the catalog could not be read back"
python3 -c 'import json, sys
want = sys.argv[2]
got = [json.loads(l)["comment"] for l in open(sys.argv[1], encoding="utf-8") if json.loads(l)["realname"] == "readme.txt"]
sys.exit(0 if got == [want] else "got %r" % got)' "$E2E_TMP/after.jsonl" "$comment" ||
  fail "the database does not keep the comment as typed"
pass "the pasted and typed comment kept in UTF-8 by the database"
open_view 120x40
e2e_keys End Up Up
e2e_type i
e2e_wait_row 3 "Info"
check_row 10 73 "$comment" "the comment read back in the info box"
e2e_type i

# --- four-digit years in Print ------------------------------------------------
e2e_type p
e2e_wait_for "Print Catalog"
e2e_type d
e2e_wait_for "file ->"
e2e_type "OUT"
e2e_keys Enter
e2e_wait_for "All files"
_e2e_until 5 test -s "$work/OUT.LST" || fail "no list file"
sleep 0.3
grep -qF "DATE: $(date -u +%Y-%m-%d)" "$work/OUT.LST" || fail "the listing's date has no four-digit year: $(head -1 "$work/OUT.LST")"
grep -q "桜の花_00.jpg .*2019-07-04" "$work/OUT.LST" || fail "the listing has no real name and four-digit date: $(cat "$work/OUT.LST")"
grep -qF "$comment" "$work/OUT.LST" || fail "the listing has not the comment in UTF-8: $(cat "$work/OUT.LST")"
pass "Print writes real names, comments in UTF-8 and four-digit years"
