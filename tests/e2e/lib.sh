# End-to-end harness: drives the real kivol binary in a detached tmux pane.
# Sourced by every tests/e2e/test_*.sh. Needs $KIVOL_BIN (set by ctest).
#
#   e2e_start [-s COLSxROWS] [-d DIR] [-l LOCALE] [-t TERM] [-- ARGS...]
#                              start kivol (default 80x25, a fresh empty
#                              directory, the C.UTF-8 locale, xterm-256color)
#   e2e_type TEXT              type TEXT literally, one key at a time: each
#                              key waits (up to 1 s) until the screen or the
#                              cursor changes
#   e2e_keys KEY...            tmux key names: Enter Escape Up Down Left Right
#                              Home End PageUp PageDown BSpace Tab F1.. M-c C-c
#                              (paced like e2e_type)
#   e2e_send TEXT              send TEXT at once (keys typed ahead)
#   e2e_wait_for TEXT [SECS]   until TEXT shows anywhere on the screen
#   e2e_wait_gone TEXT [SECS]  until TEXT no longer shows
#   e2e_wait_row ROW TEXT [SECS]  until row ROW (1-based) contains TEXT
#   e2e_screen                 the whole screen as text
#   e2e_row ROW                one row as text (trailing blanks dropped)
#   e2e_text ROW COL LEN       LEN characters of a row from column COL
#   e2e_cell_attr ROW COL      colours of one cell: "fg=N bg=N[ bold][ blink]..."
#                              (N: the terminal colour number, d = default)
#   e2e_row_attrs ROW          one row with its escape sequences (capture -e)
#   e2e_resize COLS ROWS       resize the window (the program gets SIGWINCH)
#   e2e_wait_exit [SECS]       until kivol ends; its exit code is then in $E2E_RC
#   e2e_cursor_visible         prints 1 when the pane shows its cursor
#   e2e_cursor_pos             prints the cursor's "COL ROW" (1-based)
#   e2e_pid                    the process id of the running kivol
#   e2e_after_file NAME        a file the wrapper wrote after kivol ended
#                              (stty.txt: `stty -a` of the pane's terminal)
#   pass MSG / fail MSG        report; fail ends the test with the screen shown
#
# Every session has its own tmux socket, so tests run in parallel; the server
# and the scratch directory go away however the test ends.

set -u

if ! command -v tmux >/dev/null 2>&1; then
  echo "SKIP: tmux is not installed (install it with scripts/deps.sh test)"
  exit 77
fi
if [ -z "${KIVOL_BIN:-}" ] || [ ! -x "$KIVOL_BIN" ]; then
  echo "FAIL: \$KIVOL_BIN does not name the kivol binary (got '${KIVOL_BIN:-}')"
  exit 1
fi

E2E_TMP="$(mktemp -d "${TMPDIR:-/tmp}/kivol-e2e.XXXXXX")"
# Labels given to host directories stay with the test.
export XDG_DATA_HOME="$E2E_TMP/data"
E2E_SOCK="kivol-e2e-$$-$RANDOM"
E2E_TARGET="kivol"
E2E_LOCALE="C.UTF-8"
export LC_ALL="$E2E_LOCALE"  # bash counts characters, not bytes, in ${var:i:n}

e2e_cleanup() {
  tmux -L "$E2E_SOCK" kill-server >/dev/null 2>&1 || true
  rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$E2E_SOCK"  # the server leaves its socket
  rm -rf "$E2E_TMP"
}
trap e2e_cleanup EXIT
trap 'exit 130' INT TERM HUP

_tmux() { LC_ALL="$E2E_LOCALE" tmux -u -L "$E2E_SOCK" -f "$E2E_TMP/tmux.conf" "$@"; }

e2e_start() {
  local size="80x25" dir="" locale="$E2E_LOCALE" term="xterm-256color"
  while [ $# -gt 0 ]; do
    case "$1" in
      -s) size="$2"; shift 2 ;;
      -l) locale="$2"; shift 2 ;;
      -t) term="$2"; shift 2 ;;
      -d) dir="$2"; shift 2 ;;
      --) shift; break ;;
      *) break ;;
    esac
  done
  if [ -z "$dir" ]; then dir="$E2E_TMP/work"; mkdir -p "$dir"; fi
  local cols="${size%x*}" rows="${size#*x}"
  # A new session kills the old one (one program under test at a time).
  _tmux kill-server >/dev/null 2>&1 || true
  rm -f "$E2E_TMP/rc" "$E2E_TMP/stty.txt"
  cat >"$E2E_TMP/tmux.conf" <<'EOF'
set -g status off
set -g default-terminal xterm-256color
set -g escape-time 0
set -g history-limit 0
EOF
  # The wrapper runs kivol from a shell in the pane, then records its exit
  # code and the terminal's line mode, and keeps the pane open for capture.
  local args="" a
  for a in "$@"; do args+=" $(printf '%q' "$a")"; done
  cat >"$E2E_TMP/run.sh" <<EOF
cd $(printf '%q' "$dir") || exit 99
export TERM=$term LANG=$locale LC_ALL=$locale
$(printf '%q' "$KIVOL_BIN")$args
rc=\$?
stty -a >"$E2E_TMP/stty.txt" 2>&1
echo \$rc >"$E2E_TMP/rc.tmp" && mv "$E2E_TMP/rc.tmp" "$E2E_TMP/rc"
printf 'E2E-AFTER-EXIT\n'
exec sleep 100000
EOF
  _tmux new-session -d -s "$E2E_TARGET" -x "$cols" -y "$rows" "bash $E2E_TMP/run.sh" ||
    fail "tmux could not start a session"
}

# What the pane shows, with the cursor position: a key has been taken up
# when this changes.
_e2e_look() {
  _tmux display-message -p -t "$E2E_TARGET" '#{cursor_x},#{cursor_y},#{cursor_flag}' 2>/dev/null
  e2e_screen
}
_e2e_changed() { [ "$(_e2e_look)" != "$_E2E_BEFORE" ]; }

# Sends one key (send-keys arguments), then waits up to a second for the
# screen or the cursor to change. The line editor drops keys typed ahead
# while it redraws its field, so keys go at the pace the program takes them.
_e2e_send_paced() {
  _E2E_BEFORE="$(_e2e_look)"
  _tmux send-keys -t "$E2E_TARGET" "$@"
  _e2e_until 1 _e2e_changed || true
}

e2e_type() {
  local text="$1" i
  for (( i = 0; i < ${#text}; i++ )); do _e2e_send_paced -l -- "${text:i:1}"; done
}

e2e_keys() {
  local key
  for key in "$@"; do
    _e2e_send_paced "$key"
    # An Escape followed at once by another key would read as Alt plus that
    # key; a short gap keeps them apart, as a typist's fingers would.
    case "$key" in Escape) sleep 0.1 ;; esac
  done
}

# Sends bytes at once, as keys typed ahead of the program.
e2e_send() { _tmux send-keys -t "$E2E_TARGET" -l -- "$1"; }

# Pastes TEXT as the terminal does when the program asked for bracketed paste.
e2e_paste() {
  _tmux set-buffer -b kv -- "$1"
  _tmux paste-buffer -p -d -b kv -t "$E2E_TARGET"
}

e2e_screen() { _tmux capture-pane -p -N -t "$E2E_TARGET" 2>/dev/null; }

e2e_row() { e2e_screen | sed -n "${1}p" | sed 's/[[:space:]]*$//'; }

e2e_text() {  # e2e_text ROW COL LEN: LEN characters of row ROW from column COL
  local line
  line="$(e2e_screen | sed -n "${1}p")"
  printf '%s' "${line:$(( $2 - 1 )):$3}"
}

e2e_row_attrs() { _tmux capture-pane -p -e -N -t "$E2E_TARGET" 2>/dev/null | sed -n "${1}p"; }

_e2e_until() {  # _e2e_until SECS COMMAND...: polls COMMAND every 0.05 s
  local secs="$1"; shift
  local tries=$(( secs * 20 ))
  while [ "$tries" -gt 0 ]; do
    if "$@"; then return 0; fi
    sleep 0.05
    tries=$(( tries - 1 ))
  done
  return 1
}

_e2e_shows() { e2e_screen | grep -qF -- "$1"; }
_e2e_not_shows() { ! _e2e_shows "$1"; }
_e2e_row_has() { e2e_row "$1" | grep -qF -- "$2"; }

e2e_wait_for() {
  _e2e_until "${2:-10}" _e2e_shows "$1" || fail "timed out waiting for '$1'"
}
e2e_wait_gone() {
  _e2e_until "${2:-10}" _e2e_not_shows "$1" || fail "timed out waiting for '$1' to go"
}
e2e_wait_row() {
  _e2e_until "${3:-10}" _e2e_row_has "$1" "$2" || fail "timed out waiting for '$2' on row $1"
}

# The awk functions that follow the SGR state through capture-pane -e output:
# reset() and sgr(PARAMS) keep fg, bg (a number or "d"), bold, blink, rev.
E2E_SGR_AWK='
    function reset() { fg = "d"; bg = "d"; bold = 0; blink = 0; rev = 0 }
    function sgr(s,   n, p, i, v) {
      if (s == "") { reset(); return }
      n = split(s, p, ";")
      for (i = 1; i <= n; i++) {
        v = p[i] + 0
        if (p[i] == "" || v == 0) reset()
        else if (v == 1) bold = 1
        else if (v == 5) blink = 1
        else if (v == 7) rev = 1
        else if (v == 22) bold = 0
        else if (v == 25) blink = 0
        else if (v == 27) rev = 0
        else if (v >= 30 && v <= 37) fg = v - 30
        else if (v >= 90 && v <= 97) fg = v - 90 + 8
        else if (v == 39) fg = "d"
        else if (v >= 40 && v <= 47) bg = v - 40
        else if (v >= 100 && v <= 107) bg = v - 100 + 8
        else if (v == 49) bg = "d"
        else if ((v == 38 || v == 48) && p[i + 1] == 5) {
          if (v == 38) fg = p[i + 2] + 0; else bg = p[i + 2] + 0
          i += 2
        }
      }
    }
'

# The SGR state in force at one cell, from capture-pane -e. tmux writes only
# the changes from one cell to the next, across line ends too, so the state
# is followed from the top of the screen.
e2e_cell_attr() {
  _tmux capture-pane -p -e -N -t "$E2E_TARGET" 2>/dev/null |
    LC_ALL=C awk -v row="$1" -v want="$2" "$E2E_SGR_AWK"'
    function state(   out) {
      out = "fg=" fg " bg=" bg
      if (bold) out = out " bold"
      if (blink) out = out " blink"
      if (rev) out = out " reverse"
      return out
    }
    BEGIN { reset() }
    {
      line = $0; col = 0; n = length(line); i = 1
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
        # UTF-8 continuation bytes share the column of their lead byte.
        if (NR == row && (c < "\200" || c >= "\300") && ++col == want) { print state(); exit }
        i++
      }
      # Past the last character: the row ends in the colours last set.
      if (NR == row) { print state(); exit }
    }'
}

e2e_resize() { _tmux resize-window -t "$E2E_TARGET" -x "$1" -y "$2"; }

e2e_wait_exit() {
  _e2e_until "${1:-10}" test -s "$E2E_TMP/rc" || fail "kivol did not end"
  E2E_RC="$(cat "$E2E_TMP/rc")"
}

e2e_pid() {  # the pid of kivol in the pane (the wrapper shell's child)
  local wrapper d stat rest
  wrapper="$(_tmux display-message -p -t "$E2E_TARGET" '#{pane_pid}')"
  for d in /proc/[0-9]*; do
    stat="$(cat "$d/stat" 2>/dev/null)" || continue
    rest="${stat##*) }"              # after the command name: state ppid ...
    rest="${rest#* }"
    if [ "${rest%% *}" = "$wrapper" ]; then echo "${d#/proc/}"; return 0; fi
  done
  return 1
}

e2e_cursor_pos() {  # "COL ROW", 1-based
  _tmux display-message -p -t "$E2E_TARGET" '#{e|+:#{cursor_x},1} #{e|+:#{cursor_y},1}'
}

e2e_cursor_visible() { _tmux display-message -p -t "$E2E_TARGET" '#{cursor_flag}'; }

e2e_after_file() { cat "$E2E_TMP/$1"; }

pass() { echo "ok: $*"; }

fail() {
  echo "FAIL: $*"
  echo "---- screen ----"
  e2e_screen || true
  echo "----------------"
  exit 1
}

# expect_eq WHAT GOT WANT
expect_eq() {
  if [ "$2" = "$3" ]; then pass "$1"; else fail "$1: got '$2', want '$3'"; fi
}
