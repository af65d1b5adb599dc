# End-to-end test helpers: run kopran2 in a real terminal (a detached tmux
# session of a chosen size), type at it, and look at what the terminal shows.
#
# A test script is run as `bash script.sh PATH/TO/kopran2 BUILD_DIR` and
# starts with
#
#   source "$(dirname "$0")/lib.sh"
#   e2e_init "$@"
#
# Every test gets its own tmux server (tmux -L with a unique socket name) and
# its own temporary folder ($E2E_ROOT), so tests can run in parallel. Both go
# away when the script exits (set E2E_KEEP=1 to keep the folder).
#
# Running the program:
#   e2e_start COLS ROWS DIR [ARGS...]   kopran2 ARGS in DIR (created if need be);
#                                       the pane stays after the program ends
#   e2e_start_shell COLS ROWS DIR       a bare bash in DIR (prompt "e2e$ ")
#   e2e_run COMMAND...                  types a command line into that shell
#   e2e_pid                             pid of the pane's process (a shell)
#   e2e_program_pid                     pid of kopran2, the shell's child
#   e2e_signal SIG                      sends SIG to kopran2
#   e2e_resize COLS ROWS                resizes the terminal
#   e2e_stop                            ends the tmux server
# Typing:
#   e2e_keys KEY...                     tmux key names: Up Down Left Right Enter
#                                       Escape BSpace Tab BTab F1 ... or letters
#   e2e_type TEXT                       TEXT literally (UTF-8 allowed)
# Looking:
#   e2e_capture                         the screen as plain text, one line a row
#   e2e_capture_colours                 the same with SGR colour codes (-e)
#   e2e_row N                           row N (from 1) as plain text
#   e2e_cell_style COL ROW              "fg=F bg=B bold=0|1" of one cell ("none"
#                                       past the text); colours
#                                       as 0..255 numbers, or d for the default
#   e2e_bells                           bells the terminal has rung so far
#                                       (tmux merges bells that come at once)
#   e2e_record                          from now on keeps every byte the
#                                       program writes to the terminal
#   e2e_bel_bytes                       BEL bytes written since e2e_record:
#                                       each bell, however close together
#   e2e_size                            "COLSxROWS" of the pane
# Waiting (bounded: $E2E_TIMEOUT seconds, default 10; fail on time-out with
# the last screen):
#   e2e_wait_for TEXT                   until TEXT shows anywhere
#   e2e_wait_gone TEXT                  until TEXT shows nowhere
#   e2e_wait_row N TEXT                 until row N contains TEXT
#   e2e_wait_style COL ROW STYLE        until e2e_cell_style COL ROW gives STYLE
#   e2e_wait_bells N                    until at least N bells have rung
#   e2e_wait_bel_bytes N                until at least N BEL bytes are recorded
#   e2e_wait_exit                       until the program has ended; after
#                                       e2e_start it sets E2E_EXIT_STATUS (as the
#                                       shell gives it: 128+N for signal N) and
#                                       E2E_EXIT_SIGNAL (N, or empty)
#   e2e_wait_file PATH                  until the file exists
#   e2e_running                         status 0 while the program still runs
# Checking:
#   e2e_fail MESSAGE                    reports, shows the screen, exits 1
#   e2e_assert_eq WHAT EXPECTED ACTUAL
#   e2e_assert_contains WHAT NEEDLE HAYSTACK
#   e2e_pass [MESSAGE]                  ends the test with success

E2E_TIMEOUT=${E2E_TIMEOUT:-10}
E2E_TERM=${E2E_TERM:-xterm-256color}
E2E_TARGET=e2e
E2E_LAST_CAPTURE=

# The second line of the KOPRAN.PAR that a first run saves: the first run's
# text layout (long lines wrapped, tab stops every 8 columns, a new page at
# each form feed). Its first line is what KOPRAN.PAR always held.
E2E_FIRST_RUN_LAYOUT='long-lines=wrap tabs=8 form-feeds=page'

# KOPRAN.PAR as a run that began without one saves it, in the form that
# "$(cat KOPRAN.PAR)" reads it: the first line given, then the first run's
# layout.
e2e_first_run_par() {
  printf '%s\n%s' "$1" "$E2E_FIRST_RUN_LAYOUT"
}

e2e_init() {
  KOPRAN2=${1:-${KOPRAN2:-}}
  BUILD_DIR=${2:-${BUILD_DIR:-}}
  if [ -z "$KOPRAN2" ] || [ ! -x "$KOPRAN2" ]; then
    echo "e2e: no kopran2 binary given (got '${KOPRAN2}')" >&2
    exit 1
  fi
  KOPRAN2=$(cd "$(dirname "$KOPRAN2")" && pwd)/$(basename "$KOPRAN2")
  if ! command -v tmux >/dev/null 2>&1; then
    echo "e2e: tmux is not installed" >&2
    exit 1
  fi
  E2E_ROOT=$(mktemp -d "${TMPDIR:-/tmp}/kopran2-e2e.XXXXXX")
  E2E_SOCKET_BASE="kopran2-e2e-$$-$RANDOM$RANDOM"
  E2E_SESSIONS=0
  E2E_SOCKET="$E2E_SOCKET_BASE-0"
  E2E_BELLS_FILE="$E2E_ROOT/.bells"
  : >"$E2E_BELLS_FILE"
  cat >"$E2E_ROOT/.tmux.conf" <<EOF
set -g remain-on-exit on
set -g status off
set -g default-terminal "$E2E_TERM"
set -g history-limit 100
set -g monitor-bell on
set -g bell-action any
set -g visual-bell off
set -g escape-time 0
set -g exit-empty off
set-hook -g alert-bell 'run-shell "echo bell >> $E2E_BELLS_FILE"'
EOF
  trap e2e_cleanup EXIT
}

e2e_tmux() {
  tmux -u -L "$E2E_SOCKET" -f "$E2E_ROOT/.tmux.conf" "$@"
}

e2e_cleanup() {
  local i
  for ((i = 0; i <= ${E2E_SESSIONS:-0}; i++)); do
    tmux -L "$E2E_SOCKET_BASE-$i" kill-server >/dev/null 2>&1 || true
  done
  if [ -n "${E2E_ROOT:-}" ] && [ -z "${E2E_KEEP:-}" ]; then
    # A process of the last session may still be writing as it ends.
    rm -rf "$E2E_ROOT" 2>/dev/null || { sleep 0.5; rm -rf "$E2E_ROOT"; }
  fi
}

e2e_stop() {
  e2e_tmux kill-server >/dev/null 2>&1 || true
}

# Runs a command line in a new session of the given size.
e2e__session() {
  local cols=$1 rows=$2 dir=$3 cmd=$4
  # Each session has a server of its own: a server that is still shutting
  # down cannot get in the way of the next one.
  e2e_stop
  E2E_SESSIONS=$((E2E_SESSIONS + 1))
  E2E_SOCKET="$E2E_SOCKET_BASE-$E2E_SESSIONS"
  : >"$E2E_BELLS_FILE"
  if ! e2e_tmux new-session -d -s "$E2E_TARGET" -x "$cols" -y "$rows" -c "$dir" "$cmd"; then
    echo "e2e: tmux could not start a session" >&2
    exit 1
  fi
  E2E_STARTED_AT=$SECONDS
}

e2e_start() {
  local cols=$1 rows=$2 dir=$3
  shift 3
  mkdir -p "$dir"
  # A shell stays the pane's process and notes the program's exit status in
  # a file: that is known at once, whereas tmux may take its time to report
  # the status of a dead pane.
  E2E_STATUS_FILE="$E2E_ROOT/.status-$((E2E_SESSIONS + 1))"
  rm -f "$E2E_STATUS_FILE"
  local cmd
  cmd="cd $(printf %q "$dir") && env TERM=$(printf %q "$E2E_TERM") LANG=C.UTF-8 LC_ALL= $(printf %q "$KOPRAN2")"
  local a
  for a in "$@"; do cmd+=" $(printf %q "$a")"; done
  cmd+="; echo \$? > $(printf %q "$E2E_STATUS_FILE")"
  E2E_MODE=program
  e2e__session "$cols" "$rows" "$dir" "$cmd"
}

e2e_start_shell() {
  local cols=$1 rows=$2 dir=$3
  mkdir -p "$dir"
  local cmd
  # The system's paper, as the test run sets it, goes through to the shell.
  local paper=
  [ -n "${PAPERSIZE+set}" ] && paper="PAPERSIZE=$(printf %q "$PAPERSIZE")"
  cmd="cd $(printf %q "$dir") && exec env -i PATH=$(printf %q "$PATH") HOME=$(printf %q "$E2E_ROOT") TERM=$(printf %q "$E2E_TERM") LANG=C.UTF-8 HISTFILE=/dev/null PS1='e2e\$ ' KOPRAN2=$(printf %q "$KOPRAN2") $paper bash --norc --noprofile -i"
  E2E_MODE=shell
  e2e__session "$cols" "$rows" "$dir" "$cmd"
  e2e_wait_for 'e2e$'
}

e2e_run() {
  e2e_tmux send-keys -t "$E2E_TARGET" -l -- "$*"
  e2e_tmux send-keys -t "$E2E_TARGET" Enter
}

e2e_keys() {
  local k
  for k in "$@"; do
    e2e_tmux send-keys -t "$E2E_TARGET" -- "$k" || e2e_fail "tmux could not send key '$k'"
  done
}

e2e_type() {
  e2e_tmux send-keys -t "$E2E_TARGET" -l -- "$1" || e2e_fail "tmux could not type '$1'"
}

# A network printer on loopback that reads BYTES every SECONDS, with its
# port and byte count in FOLDER, until the script ends; the program prints
# to it (KOPRAN2_PRINTER) and E2E_PRINTER_PORT is its port.
e2e_slow_printer() {
  python3 "$(dirname "${BASH_SOURCE[0]}")/slowprinter.py" "$1" "$2" "$3" &
  E2E_PRINTER_PID=$!
  trap 'kill "$E2E_PRINTER_PID" 2>/dev/null; e2e_cleanup' EXIT
  e2e_wait_file "$1/port"
  E2E_PRINTER_PORT=$(cat "$1/port")
  export KOPRAN2_PRINTER=socket://127.0.0.1:$E2E_PRINTER_PORT
}

# A job to a slow printer in FOLDER: FOLDER/printer holds what the printer
# (512 bytes every 20 ms: 25 KB/s, so the download takes over two seconds)
# has read; the font is blank and FOLDER/text.txt is 20 pages of 55 lines,
# each page 4735 bytes on the wire (two line ends above the text, 55 lines
# of 10 blanks, 74 letters and a line end, and the form feed). Sets printer,
# page (4735), download (the font download's 60162 bytes) and port.
e2e_slow_job() {
  local folder=$1 line i
  printer=$folder/printer
  mkdir -p "$printer"
  head -c 51200 /dev/zero >"$folder/Courier.kpf"
  line=$(printf 'x%.0s' $(seq 74))
  for ((i = 0; i < 20 * 55; i++)); do echo "$line"; done >"$folder/text.txt"
  page=4735
  download=60162
  e2e_slow_printer "$printer" 512 0.02
  port=$E2E_PRINTER_PORT
}

# P at the menu, and a key at the prompt that follows: the print job starts.
e2e_start_job() {
  e2e_keys P
  e2e_wait_for 'Press any key to start printing'
  e2e_keys Space
}

e2e_pid() {
  e2e_tmux display-message -p -t "$E2E_TARGET" '#{pane_pid}'
}

e2e_program_pid() {
  local pid
  pid=$(e2e_pid) || return 1
  pgrep -n -P "$pid"
}

e2e_signal() {
  local pid
  pid=$(e2e_program_pid)
  [ -n "$pid" ] || e2e_fail "no kopran2 process to send SIG$1 to"
  kill -s "$1" "$pid" || e2e_fail "could not send SIG$1 to $pid"
}

e2e_resize() {
  e2e_tmux resize-window -t "$E2E_TARGET" -x "$1" -y "$2" || e2e_fail "tmux could not resize to $1x$2"
}

e2e_size() {
  e2e_tmux display-message -p -t "$E2E_TARGET" '#{pane_width}x#{pane_height}'
}

e2e_capture() {
  E2E_LAST_CAPTURE=$(e2e_tmux capture-pane -p -t "$E2E_TARGET" 2>/dev/null)
  printf '%s\n' "$E2E_LAST_CAPTURE"
}

e2e_capture_colours() {
  e2e_tmux capture-pane -p -e -N -t "$E2E_TARGET"
}

e2e_row() {
  e2e_capture | sed -n "${1}p"
}

# The colours of one cell, from the SGR codes of the coloured capture.
e2e_cell_style() {
  local col=$1 row=$2
  e2e_capture_colours | perl -CSD -e '
    # SGR state carries from one row to the next in the capture.
    my ($col, $row) = @ARGV;
    my ($fg, $bg, $bold) = ("d", "d", 0);
    my $r = 0;
    while (my $line = <STDIN>) {
      $r++;
      chomp $line;
      my $x = 0;
      while (length $line) {
        if ($line =~ s/^\e\[([0-9;:]*)m//) {
          my @p = split /[;:]/, ($1 eq "" ? "0" : $1);
          while (@p) {
            my $n = shift @p;
            $n = 0 if $n eq "";
            if ($n == 0) { ($fg, $bg, $bold) = ("d", "d", 0) }
            elsif ($n == 1) { $bold = 1 }
            elsif ($n == 22) { $bold = 0 }
            elsif ($n >= 30 && $n <= 37) { $fg = $n - 30 }
            elsif ($n == 39) { $fg = "d" }
            elsif ($n >= 40 && $n <= 47) { $bg = $n - 40 }
            elsif ($n == 49) { $bg = "d" }
            elsif ($n >= 90 && $n <= 97) { $fg = $n - 90 + 8 }
            elsif ($n >= 100 && $n <= 107) { $bg = $n - 100 + 8 }
            elsif ($n == 38 || $n == 48) {
              my $kind = shift @p // 5;
              my $v;
              if ($kind == 5) { $v = shift @p // 0 }
              else { my @rgb = splice(@p, 0, 3); $v = "rgb(" . join(",", @rgb) . ")" }
              if ($n == 38) { $fg = $v } else { $bg = $v }
            }
          }
        } elsif ($line =~ s/^\e[^\[]?//) {
        } else {
          $line =~ s/^(.)//s;
          $x++;
          if ($r == $row && $x == $col) { print "fg=$fg bg=$bg bold=$bold\n"; exit 0 }
        }
      }
      last if $r == $row;
    }
    print "none\n";
  ' "$col" "$row"
}

e2e_bells() {
  wc -l <"$E2E_BELLS_FILE" | tr -d ' '
}

e2e_record() {
  E2E_OUTPUT_FILE="$E2E_ROOT/.output-$E2E_SESSIONS"
  : >"$E2E_OUTPUT_FILE"
  e2e_tmux pipe-pane -t "$E2E_TARGET" "cat >> $(printf %q "$E2E_OUTPUT_FILE")" ||
    e2e_fail "tmux could not record the output"
}

e2e_bel_bytes() {
  tr -dc '\a' <"$E2E_OUTPUT_FILE" | wc -c | tr -d ' '
}

e2e_wait_bel_bytes() {
  local want=$1 deadline
  deadline=$(e2e__deadline "${2:-}")
  while :; do
    [ "$(e2e_bel_bytes)" -ge "$want" ] && return 0
    [ "$SECONDS" -ge "$deadline" ] && e2e_fail "timed out waiting for $want BEL byte(s); got $(e2e_bel_bytes)"
    sleep 0.1
  done
}

e2e__deadline() {
  echo $((SECONDS + ${1:-$E2E_TIMEOUT}))
}

e2e_wait_for() {
  local text=$1 deadline
  deadline=$(e2e__deadline "${2:-}")
  while :; do
    if e2e_capture | grep -qF -- "$text"; then return 0; fi
    [ "$SECONDS" -ge "$deadline" ] && e2e_fail "timed out waiting for the screen to show '$text'"
    sleep 0.1
  done
}

e2e_wait_gone() {
  local text=$1 deadline
  deadline=$(e2e__deadline "${2:-}")
  while :; do
    if ! e2e_capture | grep -qF -- "$text"; then return 0; fi
    [ "$SECONDS" -ge "$deadline" ] && e2e_fail "timed out waiting for '$text' to go from the screen"
    sleep 0.1
  done
}

e2e_wait_row() {
  local row=$1 text=$2 deadline
  deadline=$(e2e__deadline "${3:-}")
  while :; do
    if e2e_capture | sed -n "${row}p" | grep -qF -- "$text"; then return 0; fi
    [ "$SECONDS" -ge "$deadline" ] && e2e_fail "timed out waiting for row $row to show '$text'"
    sleep 0.1
  done
}

e2e_wait_style() {
  local col=$1 row=$2 want=$3 deadline got
  deadline=$(e2e__deadline "${4:-}")
  while :; do
    got=$(e2e_cell_style "$col" "$row")
    [ "$got" = "$want" ] && return 0
    [ "$SECONDS" -ge "$deadline" ] && e2e_fail "timed out waiting for cell ($col,$row) to be '$want'; it is '$got'"
    sleep 0.1
  done
}

e2e_wait_bells() {
  local want=$1 deadline
  deadline=$(e2e__deadline "${2:-}")
  while :; do
    [ "$(e2e_bells)" -ge "$want" ] && return 0
    [ "$SECONDS" -ge "$deadline" ] && e2e_fail "timed out waiting for $want bell(s); heard $(e2e_bells)"
    sleep 0.1
  done
}

e2e_wait_file() {
  local path=$1 deadline
  deadline=$(e2e__deadline "${2:-}")
  while :; do
    [ -e "$path" ] && return 0
    [ "$SECONDS" -ge "$deadline" ] && e2e_fail "timed out waiting for the file $path"
    sleep 0.1
  done
}

# Status 0 while the program runs (in shell mode: while kopran2 is a child of
# the shell).
e2e_running() {
  if [ "${E2E_MODE:-program}" = shell ]; then
    [ -n "$(e2e_program_pid)" ]
  else
    [ ! -s "$E2E_STATUS_FILE" ]
  fi
}

e2e_wait_exit() {
  local deadline
  deadline=$(e2e__deadline "${1:-}")
  E2E_EXIT_STATUS=
  E2E_EXIT_SIGNAL=
  while e2e_running; do
    [ "$SECONDS" -ge "$deadline" ] && e2e_fail "timed out waiting for kopran2 to exit"
    sleep 0.1
  done
  if [ "${E2E_MODE:-program}" = program ]; then
    E2E_EXIT_STATUS=$(cat "$E2E_STATUS_FILE")
    if [ "$E2E_EXIT_STATUS" -gt 128 ]; then E2E_EXIT_SIGNAL=$((E2E_EXIT_STATUS - 128)); fi
  fi
}

e2e_fail() {
  # The line of the test script that called into this library.
  local i where=
  for ((i = 0; i < ${#BASH_SOURCE[@]}; i++)); do
    if [ "${BASH_SOURCE[$i]}" != "${BASH_SOURCE[0]}" ]; then
      where="${BASH_SOURCE[$i]##*/}:${BASH_LINENO[$((i - 1))]}: "
      break
    fi
  done
  {
    echo "FAIL: $where$*"
    echo "--- terminal ($(e2e_size 2>/dev/null || echo 'no session')) ---"
    e2e_tmux capture-pane -p -t "$E2E_TARGET" 2>/dev/null || printf '%s\n' "$E2E_LAST_CAPTURE"
    echo "--- end ---"
  } >&2
  exit 1
}

e2e_assert_eq() {
  [ "$2" = "$3" ] || e2e_fail "$1: expected '$2', got '$3'"
}

e2e_assert_contains() {
  case $3 in
    *"$2"*) ;;
    *) e2e_fail "$1: '$2' not found in '$3'" ;;
  esac
}

e2e_pass() {
  echo "PASS${1:+: $1}"
  exit 0
}

# Run as a script rather than sourced (as the test runner does with every
# .sh file here), the library tests itself against plain commands.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  e2e_init "$@"
  # Typing, literal UTF-8 text and waiting, with cat echoing in the terminal.
  e2e_assert_eq 'a fresh server has no session yet' '' "$(e2e_capture 2>/dev/null)"
  KOPRAN2=/bin/cat
  e2e_start 40 10 "$E2E_ROOT/cat"
  e2e_type 'plain ặ text'
  e2e_keys Enter
  e2e_wait_row 2 'plain ặ text'
  e2e_assert_eq 'size' 40x10 "$(e2e_size)"
  e2e_running || e2e_fail 'cat ended too early'
  e2e_keys C-d
  e2e_wait_exit
  e2e_assert_eq 'exit status of cat' 0 "$E2E_EXIT_STATUS"
  # A signal shows in the exit status.
  KOPRAN2=/bin/sleep
  e2e_start 40 10 "$E2E_ROOT/sleep" 60
  sleep 0.2
  e2e_signal TERM
  e2e_wait_exit
  e2e_assert_eq 'signal that ended sleep' 15 "$E2E_EXIT_SIGNAL"
  # Colours, bells and resizing, in a shell.
  e2e_start_shell 60 12 "$E2E_ROOT/shell"
  e2e_run "printf 'ab\\033[34;47mCD\\033[1;97;44mE\\033[0m\\n'"
  e2e_wait_for 'abCDE'
  row=$(e2e_capture | grep -n '^abCDE' | cut -d: -f1)
  e2e_assert_eq 'plain cell' 'fg=d bg=d bold=0' "$(e2e_cell_style 2 "$row")"
  e2e_assert_eq 'blue on grey' 'fg=4 bg=7 bold=0' "$(e2e_cell_style 3 "$row")"
  e2e_assert_eq 'bold bright white on blue' 'fg=15 bg=4 bold=1' "$(e2e_cell_style 5 "$row")"
  e2e_assert_eq 'no bell yet' 0 "$(e2e_bells)"
  e2e_run "printf '\\a'"
  e2e_wait_bells 1
  e2e_resize 70 14
  e2e_assert_eq 'size after resizing' 70x14 "$(e2e_size)"
  # A time-out fails with the message and the screen.
  out=$( (E2E_TIMEOUT=1 e2e_wait_for 'never-shown') 2>&1) && e2e_fail 'a time-out did not fail'
  e2e_assert_contains 'time-out message' "timed out waiting for the screen to show 'never-shown'" "$out"
  e2e_assert_contains 'screen in the time-out report' 'abCDE' "$out"
  e2e_pass 'e2e library'
fi
