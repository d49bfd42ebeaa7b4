# Shared by the listing tests: a small catalog written by hand, the listing
# it gives with the built-in print settings, and the way to the View screen.

# CR LF lines, depth first: volume, directory node + path, its entries.
write_catalog() {
  printf '%s\r\n' \
    '24   362496 0 FFTDISK1:' \
    '0        0 0 TFT' 'DISK1:' \
    '32     1234 4660 TTFREADME.TXT' 'Read me first' \
    '16       -1 4660 FTFUTIL' \
    '32      500 4660 FFFEDIT.COM' >"$1/CATALOG.CAT"
}

sp() { printf '%*s' "$1" ''; }

# The listing of the all-files list, dated $1 (M/D/YYYY), written by hand:
# Filename at 5 (14 wide), Size at 20 (9), Date at 30 (9), Comments at 40 (40).
expected_listing() {
  printf '%s\r\n' \
    "CATALOG LIST of CATALOG.CAT$(sp 9) DATE: $1" \
    "$(sp 74)Page 1" \
    "$(sp 4)Filename$(sp 12)Size$(sp 6)Date$(sp 3)Comments$(sp 31)" \
    "$(printf '%080d' 0 | tr 0 -)" \
    "$(sp 4)README.TXT$(sp 10)1234$(sp 3)1-20-89 Read me first$(sp 28)" \
    "$(sp 4)UTIL$(sp 17)-1$(sp 4)1-20-89$(sp 42)" \
    "$(sp 4)EDIT.COM$(sp 13)500$(sp 3)1-20-89$(sp 42)"
}

# Up to the View screen's all-files list of CATALOG.CAT in directory $1.
to_view() {
  local dir="$1"; shift
  e2e_start -d "$dir" -- "$@"
  e2e_wait_for "Ver 4.0f"
  e2e_keys Space
  e2e_wait_for "Read Catalog from disk"
  e2e_keys Enter
  e2e_wait_for "Set-defaults"
  e2e_type v
  e2e_wait_row 1 "Entries: 3"
}

today() { date +%-m/%-d/%Y; }
