#!/usr/bin/env bash
# Archives in a real terminal: a folder holding a ZIP and a .tar.gz read
# through Update; Display-dir on each archive shows its members and on a
# folder inside one its entries; W writes them all to the catalog file.
source "$(dirname "$0")/lib.sh"

for t in zip tar gzip; do
  command -v "$t" >/dev/null 2>&1 || { echo "SKIP: $t is not installed (scripts/deps.sh test)"; exit 77; }
done

vol="$E2E_TMP/vol" src="$E2E_TMP/src"
mkdir -p "$vol" "$src/proj/src" "$src/stuff/data"
printf 'int main(void) { return 0; }\n' >"$src/proj/src/main.c"
printf 'read me\n' >"$src/proj/README.MD"
head -c 3000 /dev/zero | tr '\0' 'n' >"$src/proj/Long Name Doc.txt"
printf 'notes\n' >"$src/stuff/notes.txt"
head -c 1234 /dev/zero | tr '\0' 't' >"$src/stuff/data/table.csv"
find "$src" -exec touch -d '1996-07-08 12:00' {} +
(cd "$src/proj" && zip -q -r "$vol/project.zip" .) || fail "zip"
tar -C "$src/stuff" -czf "$vol/stuff.tar.gz" notes.txt data || fail "tar"

e2e_start -d "$E2E_TMP" -- --drive "D=$vol"
e2e_wait_for "Ver 4.0f"
e2e_keys Space
_menu_or_read() { _e2e_shows "Read Catalog from disk" || _e2e_shows "Set-defaults"; }
_e2e_until 10 _menu_or_read || fail "neither the Read box nor the main menu came up"
if _e2e_shows "Read Catalog from disk"; then e2e_keys Escape; fi
e2e_wait_for "Set-defaults"

# --- U: read the folder; it has no label, so it becomes DISK1 --------------
e2e_type "u"
e2e_wait_for "Read disks into catalog"
e2e_type "d"
e2e_wait_row 9 "Source drive  : D"
e2e_keys Enter
e2e_wait_for "This volume has no label" 20
e2e_keys Enter
e2e_wait_for "Write label to disk? (Y/N)"
e2e_type "n"
e2e_wait_row 8 "Last Vol. Read: DISK1"
pass "folder read as DISK1"
e2e_keys Escape
e2e_wait_for "Set-defaults"

# --- V, Volume-list, D on the volume: its root holds the two archives ------
e2e_type v
e2e_wait_row 1 "Entries: 9"
e2e_type v
e2e_wait_row 1 "Entries: 1"
e2e_type d
e2e_wait_row 1 "Entries: 2"
expect_eq "root, first" "$(e2e_text 5 4 20)" "    1. PROJECT.ZIP  "
expect_eq "root, second" "$(e2e_text 6 4 20)" "    2. STUFFT~1.GZ  "

# --- D on the ZIP: its members, the folder among them ----------------------
e2e_type d
e2e_wait_row 1 "Entries: 3"
expect_eq "zip member 1" "$(e2e_text 6 5 20)" "    1. LONGNA~1.TXT "
expect_eq "zip member 2" "$(e2e_text 7 5 20)" "    2. README.MD    "
expect_eq "zip member 3" "$(e2e_text 8 5 20)" "    3. SRC          "
pass "D on the ZIP shows its members"
e2e_keys Down Down
e2e_type d
e2e_wait_row 1 "Entries: 1"
expect_eq "zip folder entry" "$(e2e_text 7 6 20)" "    1. MAIN.C       "
pass "D on a folder inside the ZIP shows its entries"
e2e_keys Escape
e2e_wait_row 1 "Entries: 3"
e2e_keys Escape
e2e_wait_row 1 "Entries: 2"

# --- D on the .tar.gz -------------------------------------------------------
e2e_keys Down
e2e_wait_row 1 "Entries: 2"
e2e_type d
_e2e_until 5 _e2e_row_has 7 "NOTES.TXT" || fail "D on the .tar.gz showed no NOTES.TXT"
expect_eq "tar member 1" "$(e2e_text 6 5 20)" "    1. DATA         "
expect_eq "tar member 2" "$(e2e_text 7 5 20)" "    2. NOTES.TXT    "
pass "D on the .tar.gz shows its members"
e2e_keys Escape Escape Escape Escape
e2e_wait_for "Set-defaults"

# --- W: the catalog file holds every member under its archive's path -------
e2e_type "w"
e2e_wait_for "Write Catalog to disk"
e2e_keys Enter
e2e_wait_gone "Write Catalog to disk"
cat="$E2E_TMP/CATALOG.CAT"
[ -f "$cat" ] || fail "CATALOG.CAT was not written"
expect_eq "directory paths, newest first" "$(grep -a '^DISK1:' "$cat" | tr -d '\r')" \
  "$(printf 'DISK1:\\STUFFT~1.GZ\\DATA\nDISK1:\\STUFFT~1.GZ\nDISK1:\\PROJECT.ZIP\\SRC\nDISK1:\\PROJECT.ZIP\nDISK1:')"
for line in '32     3000 8424 FTFLONGNA~1.TXT' '16       -1 8424 FFFSRC' '32     1234 8424 FFFTABLE.CSV' \
            '32        6 8424 FFFNOTES.TXT' '32       29 8424 FFFMAIN.C'; do
  tr -d '\r' <"$cat" | grep -qxF -- "$line" || fail "the catalog lacks the line '$line'"
done
pass "the written catalog holds the members with sizes and dates"

e2e_keys Escape
e2e_wait_for "EXIT TO DOS"
e2e_type "y"
e2e_wait_exit 10
expect_eq "exit code" "$E2E_RC" "0"
