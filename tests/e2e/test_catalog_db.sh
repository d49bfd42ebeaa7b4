#!/usr/bin/env bash
# A database catalog in a real terminal: a new FOTO.KDB, a folder of real
# names read into it with Update and written with W (a database, that find
# searches by real name); read again, a comment written; another run's write
# asked about before it is replaced; a damaged file told and kept unless Y.
source "$(dirname "$0")/lib.sh"
command -v sqlite3 >/dev/null 2>&1 || command -v python3 >/dev/null 2>&1 ||
  { echo "SKIP: neither sqlite3 nor python3 is installed"; exit 77; }

dir="$E2E_TMP/db"
mkdir -p "$dir/stick/Fotos" "$dir/other"
echo jpg >"$dir/stick/Fotos/桜の花_00.jpg"
echo pdf >"$dir/stick/Übersicht Konten.pdf"
echo x >"$dir/other/x.txt"
touch -d '2024-05-14 10:00' "$dir/stick/Fotos/桜の花_00.jpg" "$dir/stick/Übersicht Konten.pdf"
header() { head -c 15 "$1"; }

to_menu() {
  e2e_wait_for "Ver 4.0f"
  e2e_keys Space
  e2e_wait_for "Read Catalog from disk"
  e2e_keys Enter
}

# --- a new database catalog, Update and W ------------------------------------
e2e_start -d "$dir" -- foto.kdb
to_menu
e2e_wait_for "New File? (Y/N)"
e2e_type y
e2e_wait_for "Set-defaults"
e2e_type u
e2e_wait_for "Read disks into catalog"
e2e_type '*'
e2e_keys Enter
e2e_wait_for "Enter COMPLETE PATH"
e2e_type stick
e2e_keys Enter
e2e_wait_for "Last Vol. Read: STICK"
e2e_keys Escape
e2e_wait_for "Set-defaults"
e2e_type w
e2e_wait_for "Write Catalog to disk"
e2e_keys Enter
e2e_wait_gone "Write Catalog to disk"
[ "$(header "$dir/FOTO.KDB")" = "SQLite format 3" ] || fail "FOTO.KDB is no database"
found=$(cd "$dir" && "$KIVOL_BIN" --catalog FOTO.KDB find --real '*ubersicht*')
expect_eq "find by real name" "$found" $'STICK:/Übersicht Konten.pdf\t4\t2024-05-14\t'
pass "Update and W made a database that keeps the real names"

# --- the View shows the 8.3 names; a comment, W --------------------------------
e2e_type v
e2e_wait_for "3. _BERSI~1.PDF"
e2e_keys Down Down
e2e_type c
e2e_type "meine Konten"
e2e_keys Enter
e2e_keys Escape
e2e_wait_for "Set-defaults"
e2e_type w
e2e_wait_for "Write Catalog to disk"
e2e_keys Enter
e2e_wait_gone "Write Catalog to disk"
found=$(cd "$dir" && "$KIVOL_BIN" --catalog FOTO.KDB find --comment konten)
case $found in *"Übersicht Konten.pdf"*"meine Konten"*) ;; *) fail "the comment was not written: $found" ;; esac
pass "a comment typed in the View is in the file"

# --- another run's write: asked; N keeps it, Y replaces it ----------------------
(cd "$dir" && "$KIVOL_BIN" --catalog FOTO.KDB read other --as OTHER) >"$E2E_TMP/read.out" 2>&1 ||
  fail "kivol read failed: $(cat "$E2E_TMP/read.out")"
question="CATALOG CHANGED ON DISK SINCE IT WAS READ - REPLACE IT ? (Y/N)"
volumes() { (cd "$dir" && "$KIVOL_BIN" --catalog FOTO.KDB volumes) | cut -f1 | tr '\n' ' '; }
expect_eq "volumes after the other run" "$(volumes)" "OTHER STICK "
e2e_type w
e2e_wait_for "Write Catalog to disk"
e2e_keys Enter
e2e_wait_for "$question"
e2e_type n
e2e_wait_for "Set-defaults"
expect_eq "volumes after N" "$(volumes)" "OTHER STICK "
e2e_type w
e2e_wait_for "Write Catalog to disk"
e2e_keys Enter
e2e_wait_for "$question"
e2e_type y
e2e_wait_gone "Write Catalog to disk"
expect_eq "volumes after Y" "$(volumes)" "STICK "
pass "another run's write is asked about, and kept or replaced"
e2e_keys Escape
e2e_wait_for "Confirm: (Y/N)?"
e2e_type y
e2e_wait_exit
expect_eq "exit code" "$E2E_RC" 0

# --- a damaged database: told, and replaced only after Y ------------------------
python3 - "$dir/FOTO.KDB" <<'PY'
import sys
p = sys.argv[1]
b = bytearray(open(p, "rb").read())
for i in range(100, len(b), 7):
    b[i] ^= 0x5A
open(p, "wb").write(b)
PY
rm -f "$dir/FOTO.KDB-wal" "$dir/FOTO.KDB-shm"
cp "$dir/FOTO.KDB" "$E2E_TMP/damaged"
e2e_start -d "$dir" -- foto.kdb
to_menu
e2e_wait_row 23 "ERROR READING THIS CATALOG - 0 ENTRIES READ"
e2e_keys Space
e2e_wait_for "Set-defaults"
e2e_type w
e2e_wait_for "Write Catalog to disk"
e2e_keys Enter
e2e_wait_row 23 "REPLACE THE DAMAGED FILE ? (Y/N)"
e2e_type n
e2e_wait_gone "Write Catalog to disk"
cmp -s "$dir/FOTO.KDB" "$E2E_TMP/damaged" || fail "N replaced the damaged file"
e2e_type w
e2e_wait_for "Write Catalog to disk"
e2e_keys Enter
e2e_wait_row 23 "REPLACE THE DAMAGED FILE ? (Y/N)"
e2e_type y
e2e_wait_gone "Write Catalog to disk"
(cd "$dir" && "$KIVOL_BIN" --catalog FOTO.KDB volumes) >"$E2E_TMP/v.out" 2>&1 || fail "the written file does not read: $(cat "$E2E_TMP/v.out")"
pass "a damaged database is told, kept after N and replaced after Y"
e2e_keys Escape
e2e_wait_for "Confirm: (Y/N)?"
e2e_type y
e2e_wait_exit
expect_eq "exit code" "$E2E_RC" 0
