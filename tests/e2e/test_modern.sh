#!/usr/bin/env bash
# The modern screen (--modern) in a real terminal: the View at 80 x 25,
# 120 x 40 and 200 x 60 on a catalog of Japanese, Greek, emoji and German
# names, compared cell by cell with a reference that gives each character
# the cells East Asian Width gives it; a resize in the middle of the View
# and of a dialog; the filter; Find's list and ENTER on a match; a paste
# and accented typing into a comment; four-digit years in Print.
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
printf 22 >"$photos/Ελληνικά/Σημειώσεις.txt"
printf 333 >"$photos/Größe Übung/Straße Äpfel.pdf"
printf 6 >"$photos/Größe Übung/Apfel Liste.txt"
printf 4444 >"$photos/emoji 😀 party.png"
printf 55555 >"$photos/readme.txt"
find "$photos" -exec touch -d '2019-07-04 12:00' {} +
(cd "$work" && "$KIVOL_BIN" --long-names read "$photos" --as PHOTOS --catalog T.CAT >/dev/null) ||
  fail "the catalog could not be made"
"$KIVOL_BIN" export --format jsonl --catalog "$work/T.CAT" >"$E2E_TMP/entries.jsonl" ||
  fail "the catalog could not be exported"

# The reference (modern_ref.py): what the first level must show, row by
# row, as cells. A text catalog's real names are the comments --long-names
# made (every comment of this catalog is one).
ref() { python3 "$(dirname "$0")/modern_ref.py" "$E2E_TMP/entries.jsonl" "$@"; }

# The first level of the View at a size, compared with the reference.
check_frame() {  # check_frame COLS ROWS
  e2e_screen >"$E2E_TMP/shot.txt"
  ref frame "$1" "$2" "$E2E_TMP/shot.txt" || fail "the View at $1 x $2 is not what the reference shows"
  pass "the View at $1 x $2, cell by cell"
}

# One row of the screen against a text, cell by cell.
check_row() {  # check_row ROW TEXT WHAT
  e2e_screen | sed -n "${1}p" >"$E2E_TMP/row.txt"
  ref row "$2" "$E2E_TMP/row.txt" || fail "$3"
  pass "$3"
}

open_view() {  # open_view COLSxROWS
  e2e_start -s "$1" -d "$work" -- --modern T.CAT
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
check_frame 80 25
expect_eq "the keys row at the bottom" "$(e2e_row 25)" "  / filter  <ENTER> open  F find-list  ↑↓ PgUp PgDn Home End  <ESC> back"
open_view 200x60
check_frame 200 60
expect_eq "the menu two rows above the bottom" "$(e2e_row 58)" "  Info  Comments  Display-dir  Find  Print  Os-shell  Erase-entry"
open_view 120x40
check_frame 120 40

# --- a resize in the middle of the View and of a dialog -----------------------
e2e_resize 200 60
e2e_wait_row 57 "1/9"
check_frame 200 60
e2e_type s
e2e_wait_for "Sort on which field?"
e2e_resize 100 30
e2e_wait_row 27 "1/9"
# The Sort box (columns 39-70, rows 15-21) ten columns in, two rows down.
expect_eq "the Sort dialog at the new centre" "$(e2e_text 19 51 20)" "Sort on which field?"
expect_eq "its frame" "$(e2e_text 17 49 1)" "┌"
e2e_keys Escape
e2e_wait_gone "Sort on which field?"
e2e_resize 120 40
e2e_wait_row 37 "1/9"
check_frame 120 40

# --- the filter ---------------------------------------------------------------
e2e_type "/"
e2e_wait_row 39 "/"
e2e_type "äP"
e2e_wait_row 1 "shown: 1"
expect_eq "the filter finds the real name, case-blind" "$(e2e_text 5 3 16)" "Straße Äpfel.pdf"
# A character the text catalog cannot hold is refused with a note, in two
# cells as wide characters are.
e2e_type "東"
e2e_wait_row 40 "CANNOT BE KEPT"
check_row 40 ' "東" CANNOT BE KEPT IN THIS CATALOG' "the note names the character refused, two cells wide"
e2e_keys Enter
e2e_wait_row 37 "/äP 1/1"
e2e_keys Escape
e2e_wait_row 37 "4/9"
pass "ESC clears the filter, the cursor stays on its entry"

# --- Find as a list, ENTER on a match -----------------------------------------
e2e_type f
e2e_wait_for "search Filenames Comments or Size"
e2e_type f
e2e_wait_for "enter search string"
e2e_type "*.PDF"
e2e_keys Enter
e2e_wait_for "Found: *.PDF"
expect_eq "the match with its volume and path" "$(e2e_row 5 | tr -s ' ')" "│ Straße Äpfel.pdf 3 2019-07-04 PHOTOS /Größe Übung │"
e2e_keys Enter
e2e_wait_for "PHOTOS:/Größe Übung"
expect_eq "its directory's entries" "$(e2e_text 5 3 15) $(e2e_text 6 3 16)" "Apfel Liste.txt Straße Äpfel.pdf"
# The highlight is on the second row: the match, not the directory's first entry.
[ "$(e2e_cell_attr 5 3)" = "$(e2e_cell_attr 7 3)" ] || fail "the directory's first entry is highlighted"
[ "$(e2e_cell_attr 5 3)" != "$(e2e_cell_attr 6 3)" ] || fail "the match is not the highlighted entry"
pass "ENTER on a match opens its directory with the cursor on it"
e2e_keys Escape
e2e_wait_for "Found: *.PDF"
e2e_keys Escape
e2e_wait_for "All files"

# --- a paste and accented typing into a comment -------------------------------
e2e_keys End
e2e_wait_row 37 "9/9"
e2e_keys Up Up
e2e_wait_row 37 "7/9"
expect_eq "on readme.txt" "$(e2e_text 11 3 10)" "README.TXT"
e2e_type c
e2e_wait_for "Comments"
sleep 0.3
e2e_paste "Grüße aus Köln, Regal 3"
e2e_wait_for "Grüße aus Köln, Regal 3"
e2e_type " é"
e2e_wait_for "Regal 3 é"
e2e_keys Enter
sleep 0.2
e2e_keys Escape
e2e_wait_for "Set-defaults"
e2e_type w
e2e_wait_for "Write Catalog to disk"
e2e_keys Enter
e2e_wait_gone "Write Catalog to disk"
sleep 0.3
want="$(printf 'Gr\x81\xe1e aus K\x94ln, Regal 3 \x82')"
LC_ALL=C grep -qF "$want" "$work/T.CAT" || fail "the comment is not in the catalog in code page 437"
pass "the pasted and typed comment written in code page 437"

# --- four-digit years in Print ------------------------------------------------
e2e_type v
e2e_wait_for "All files"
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
grep -q "Straße Äpfel.p .*2019-07-04" "$work/OUT.LST" || fail "the listing has no real name and four-digit date: $(cat "$work/OUT.LST")"
pass "Print writes real names and four-digit years"
