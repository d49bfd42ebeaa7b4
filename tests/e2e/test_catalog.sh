#!/usr/bin/env bash
# Catalog files in a real terminal: the catalog of the current directory is
# taken at start-up, written under another name byte for byte the same, a
# missing name asks "New File? (Y/N)", and a lower-case file is found under
# the upper-cased name.
source "$(dirname "$0")/lib.sh"

# The line editor drops keys typed ahead of its redraw: type as a person does.
slow_type() {
  local i
  for (( i = 0; i < ${#1}; i++ )); do e2e_type "${1:i:1}"; sleep 0.04; done
}

dir="$E2E_TMP/cats"
mkdir -p "$dir"
# A hand-written catalog: two volumes, directory nodes, files, a subdirectory,
# comments (one with code page 437 bytes), sizes beyond 2^32.
printf '%s\r\n' \
  "24   362496 0 FTTDISK7:" \
  "0        0 0 TTT" \
  "DISK7:\\UTIL" \
  "32     1234 4660 FTFREADME.TXT" \
  "16       -1 4660 TFFOLD" \
  $'old things \x82\x9a' \
  "0        0 0 TFT" \
  "DISK7:" \
  "33 5000000000 4661 FFFBIG.DAT" \
  "24        0 0 TFTC:\\TOOLS:" \
  "second volume" \
  "0        0 0 TFT" \
  "C:\\TOOLS:" \
  "32       17 0 FFFTOOL.EXE" >"$dir/CATALOG.CAT"

# --- start-up offers the catalog of the directory ---------------------------
e2e_start -d "$dir"
e2e_wait_for "Ver 4.0f"
e2e_keys Space
e2e_wait_for "Read Catalog from disk"
expect_eq "Read box default" "$(e2e_text 10 20 41)" "Enter catalog name (default=CATALOG.CAT )"
expect_eq "Read box title row" "$(e2e_text 8 17 46)" "┌────────── Read Catalog from disk ──────────┐"
expect_eq "status row" "$(e2e_text 24 33 13)" "<ESC> to exit"
e2e_keys Enter
e2e_wait_for "<ESC> to quit"

# --- written under another name: the same bytes -----------------------------
e2e_type "w"
e2e_wait_for "Write Catalog to disk"
expect_eq "Write box default" "$(e2e_text 10 19 42)" "Enter catalog name (default= CATALOG.CAT )"
slow_type "copy.cat"
e2e_keys Enter
e2e_wait_for "<ESC> to quit"
[ -f "$dir/copy.cat" ] || fail "copy.cat was not written (lower case kept)"
cmp "$dir/CATALOG.CAT" "$dir/copy.cat" || fail "copy.cat differs from CATALOG.CAT"
pass "catalog written back byte for byte"

# --- a write that cannot be done says so -------------------------------------
mkdir "$dir/SUBDIR"
e2e_type "w"
e2e_wait_for "Write Catalog to disk"
slow_type "SUBDIR"
e2e_keys Enter
e2e_wait_for "ERROR WRITING THIS CATALOG -- CHANGES NOT SAVED"
expect_eq "message waits for a key" "$(e2e_text 24 25 29)" "press any key to continue ..."
e2e_type "v"
e2e_wait_for "<ESC> to quit"
_e2e_shows "Entries:" && fail "the key that dismissed the message also opened View"
[ -d "$dir/SUBDIR" ] && [ -z "$(ls -A "$dir/SUBDIR")" ] || fail "SUBDIR was touched"
pass "failed write reported, the directory untouched"
rmdir "$dir/SUBDIR"

# --- a missing name asks -----------------------------------------------------
e2e_type "r"
e2e_wait_for "Read Catalog from disk"
slow_type "missing"
e2e_keys Enter
e2e_wait_for "New File? (Y/N)"
expect_eq "name upper-cased in the box" "$(e2e_text 11 23 7)" "MISSING"
e2e_type "n"
e2e_wait_for "(default=MISSING     )"
pass "N shows the box again with the name tried"
e2e_keys Escape
e2e_wait_for "<ESC> to quit"

# --- mycat turned MYCAT still opens the lower-case file ----------------------
e2e_type "r"
e2e_wait_for "Read Catalog from disk"
slow_type "copy.cat"
e2e_keys Enter
e2e_wait_for "<ESC> to quit"
_e2e_shows "New File?" && fail "copy.cat was not found as COPY.CAT"
e2e_type "v"
e2e_wait_for "README.TXT"
pass "COPY.CAT read from copy.cat"
e2e_keys Escape
e2e_wait_for "<ESC> to quit"
# Written again under the name the system holds, COPY.CAT: the same file.
e2e_type "w"
e2e_wait_for "Write Catalog to disk"
e2e_keys Enter
e2e_wait_for "<ESC> to quit"
[ -e "$dir/COPY.CAT" ] && fail "COPY.CAT made beside copy.cat"
cmp "$dir/CATALOG.CAT" "$dir/copy.cat" || fail "copy.cat changed"
expect_eq "files in the directory" "$(cd "$dir" && ls -A | tr '\n' ' ')" "CATALOG.CAT copy.cat "

# --- no save question without changes; N in the exit box stays ------------
e2e_keys Escape
e2e_wait_for "EXIT TO DOS"
_e2e_shows "Changes have been made" && fail "save question without changes"
e2e_type "n"
e2e_wait_for "<ESC> to quit"

# --- a comment written in View: the way out asks to save first ---------------
e2e_type "v"
e2e_wait_for "README.TXT"
e2e_type "c"
sleep 0.3
slow_type "new note"
e2e_keys Enter
e2e_wait_for "new note"
e2e_keys Escape
e2e_wait_for "<ESC> to quit"
e2e_keys Escape
e2e_wait_for "Changes have been made to the current"
expect_eq "save question row 11" "$(e2e_text 11 19 40)" "catalog-- do you wish to save it to disk"
e2e_keys Escape
e2e_wait_for "<ESC> to quit"
_e2e_shows "EXIT TO DOS" && fail "ESC in the save question went on to the exit box"
pass "ESC in the save question stays in the main menu"
e2e_keys Escape
e2e_wait_for "Changes have been made to the current"
e2e_type "y"
e2e_wait_for "Write Catalog to disk"
expect_eq "Write box proposes the current name" "$(e2e_text 10 48 12)" "COPY.CAT    "
e2e_keys Enter
e2e_wait_for "EXIT TO DOS"
e2e_type "y"
e2e_wait_exit
expect_eq "exit code" "$E2E_RC" "0"
grep -q "new note" "$dir/copy.cat" || fail "the comment was not saved in copy.cat"
[ -e "$dir/COPY.CAT" ] && fail "COPY.CAT made beside copy.cat"
expect_eq "lines in copy.cat" "$(wc -l <"$dir/copy.cat")" "15"
pass "saved through the save question"

# --- a defaults file without the title screen names the default catalog ------
printf '%s\r\n' "copy.cat" 0 15 1 10 7 4 3 10 14 0 0 1 0 0 >"$dir/KIVOL.DEF"
e2e_start -d "$dir"
e2e_wait_for "Read Catalog from disk"
_e2e_shows "Ver 4.0f" && fail "title screen shown although the defaults file turns it off"
expect_eq "default from the defaults file" "$(e2e_text 10 48 13)" "copy.cat    )"
e2e_keys Enter
e2e_wait_for "<ESC> to quit"
_e2e_shows "New File?" && fail "COPY.CAT not found as copy.cat"
e2e_type "v"
e2e_wait_row 1 "Entries: 4"
e2e_type "i"
e2e_wait_for "new note"
pass "start-up read copy.cat named by the defaults file"
