#!/usr/bin/env bash
# The classic screens cell by cell: a catalog written by hand is walked
# through the title screen, the main menu, the Read box, the View with its
# info box, Find, Sort and Print boxes and volume list, the Update screen,
# Set-defaults with its three dialogs, Delete-volumes and the exit box at
# 80x25, then the same screen centred in 120x40 and the notice of a 79x25
# terminal. Each screen, its characters, colours and cursor, must equal the
# one kept in classic_screens/NAME.txt; a blank's foreground is left out, as
# it shows only its background. KIVOL_E2E_RECORD=1 writes the files anew.
source "$(dirname "$0")/lib.sh"

expect_dir="$(dirname "$0")/classic_screens"
work="$E2E_TMP/work"
mkdir -p "$work"
# Two volumes, directory nodes, comments, dates of the 1980s and 1990s and
# one from 2003, a size beyond 2^32.
printf '%s\r\n' \
  '24   362496 0 FTTDISK7:' \
  '0        0 0 TTT' 'DISK7:\UTIL' \
  '32     1234 4660 TTFREADME.TXT' 'read me first' \
  '32   500000 10337 FFFEDIT.COM' \
  '0        0 0 TFT' 'DISK7:' \
  '33 5000000000 6977 FTFBIG.DAT' \
  '16       -1 4660 FFFUTIL' \
  '24    40960 0 TFTTOOLS:' 'second volume' \
  '0        0 0 TFT' 'TOOLS:' \
  '32       17 9249 FTFTOOL.EXE' \
  '34      900 13345 FFFHIDDEN.SYS' >"$work/CATALOG.CAT"

# One screen as lines of text and lines of colours: each cell "fg.bg" with
# flags (b bold, k blink, r reverse) as tmux holds it, runs of equal cells
# counted, a blank's foreground "-"; then the cursor.
normal_screen() {
  _tmux capture-pane -p -e -N -t "$E2E_TARGET" 2>/dev/null |
    LC_ALL=C awk "$E2E_SGR_AWK"'
    function cell(c) {
      return ((c == " " && !rev) ? "-" : fg) "." bg (bold && c != " " ? "b" : "") (blink && c != " " ? "k" : "") (rev ? "r" : "")
    }
    BEGIN { reset() }
    {
      line = $0; text = ""; runs = ""; last = ""; count = 0; n = length(line); i = 1
      while (i <= n) {
        c = substr(line, i, 1)
        if (c == "\033") {
          if (substr(line, i + 1, 1) == "[") {
            j = i + 2
            while (j <= n && substr(line, j, 1) ~ /[0-9;:]/) j++
            if (substr(line, j, 1) == "m") sgr(substr(line, i + 2, j - i - 2))
            i = j + 1
          } else i += 2
          continue
        }
        text = text c
        # UTF-8 continuation bytes belong to the cell of their lead byte.
        if (c >= "\200" && c < "\300") { i++; continue }
        a = cell(c)
        if (a == last) count++
        else { if (count) runs = runs " " last "*" count; last = a; count = 1 }
        i++
      }
      if (count) runs = runs " " last "*" count
      printf "%02d %s\n%02d attrs%s\n", NR, text, NR, runs
    }'
  echo "cursor $(e2e_cursor_visible) $(e2e_cursor_pos)"
}

# Until the screen has stood still for a few polls: a box drawn in steps is
# compared whole.
settle() {
  local before now still=0 tries=200
  before="$(normal_screen)"
  while [ "$still" -lt 6 ] && [ "$tries" -gt 0 ]; do
    sleep 0.05
    now="$(normal_screen)"
    if [ "$now" = "$before" ]; then still=$((still + 1)); else still=0; before="$now"; fi
    tries=$((tries - 1))
  done
}

checked=0
screen_is() {  # screen_is NAME: the screen now against classic_screens/NAME.txt
  settle
  if [ -n "${KIVOL_E2E_RECORD:-}" ]; then
    mkdir -p "$expect_dir"
    normal_screen >"$expect_dir/$1.txt"
    echo "recorded $1"
    return
  fi
  [ -f "$expect_dir/$1.txt" ] || fail "no kept screen $1.txt"
  local got
  got="$(normal_screen)"
  if [ "$got" != "$(cat "$expect_dir/$1.txt")" ]; then
    diff <(cat "$expect_dir/$1.txt") <(printf '%s\n' "$got") | head -n 20
    fail "screen $1 differs from the kept one"
  fi
  checked=$((checked + 1))
}

# Keys one at a time, each taken up before the next.
keys() { e2e_keys "$@"; sleep 0.1; }

e2e_start -d "$work" -- --heap 300000
e2e_wait_for "Ver 4.0f"
screen_is title
keys Space
e2e_wait_for "Read Catalog from disk"
screen_is read_box
keys Enter
e2e_wait_for "Set-defaults"
screen_is main_menu

# --- View: the all-files list, the info box following the cursor, the boxes
keys v
e2e_wait_row 1 "Entries: 6"
screen_is view
keys i
e2e_wait_for "Volume:"
keys Down Down
screen_is view_info
keys i
keys f
e2e_wait_for "search Filenames Comments or Size"
screen_is find_prompt
keys Escape
keys s
e2e_wait_for "Sort on which field?"
screen_is sort_box
keys Escape
e2e_wait_gone "Sort on which field?"
keys p
e2e_wait_for "Print Catalog"
screen_is print_box
keys Escape
e2e_wait_gone "Print Catalog"
keys v
e2e_wait_row 1 "Entries: 2"
keys Down
screen_is volume_list
keys Escape
e2e_wait_row 1 "Entries: 6"
keys Escape
e2e_wait_for "Set-defaults"

# --- the Update screen, Set-defaults and its dialogs, Delete-volumes --------
keys u
e2e_wait_for "Read disks into catalog"
screen_is update
keys Escape
e2e_wait_for "Set-defaults"
keys s
e2e_wait_for "Active DEF-File:"
screen_is set_defaults
keys c
e2e_wait_for "use arrows to select feature/color"
keys Down Right
screen_is colors
keys Escape
e2e_wait_gone "use arrows to select feature/color"
keys m
e2e_wait_for "Mask Settings"
screen_is masks
keys Escape
e2e_wait_gone "Mask Settings"
keys p
e2e_wait_for "<ENTER> selects item"
keys Down
screen_is print_settings
keys Escape
e2e_wait_gone "<ENTER> selects item"
keys Escape
e2e_wait_for "Delete-volumes"
keys d
e2e_wait_for "1. DISK7:"
screen_is delete_volumes
keys Escape
e2e_wait_for "Set-defaults"

# --- larger and smaller terminals --------------------------------------------
e2e_resize 120 40
e2e_wait_for "Set-defaults"
screen_is main_menu_120x40
keys v
e2e_wait_row 8 "Entries: 6"
keys i
e2e_wait_for "Volume:"
screen_is view_info_120x40
keys i Escape
e2e_wait_for "Set-defaults"
e2e_resize 79 25
e2e_wait_for "80 x 25"
screen_is notice_79x25
e2e_resize 80 25
e2e_wait_for "Set-defaults"

keys Escape
e2e_wait_for "EXIT TO DOS"
screen_is exit_box
keys y
e2e_wait_exit
expect_eq "exit code" "$E2E_RC" "0"
[ -n "${KIVOL_E2E_RECORD:-}" ] || pass "$checked screens as kept, cell by cell"
