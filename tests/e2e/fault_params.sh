# KOPRAN.PAR in a real terminal: garbage, binary bytes, huge numbers and an
# overlong name start the program with sane settings and quit into a valid
# file; a KOPRAN.PAR that cannot be written leaves the message on the
# restored terminal, once, keeps the previous file, and the run ends with
# status 1.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

VALID='^-?[0-9]+( -?[0-9]+){11} [^ ].*$'
DEFAULT_PAR='0 1 10 0 1 9999 1 3 57 0 39 0 none'
MESSAGE='Problem:  Cannot save environment.'

# Starts on DIR, checks the file-name line, quits with Q; KOPRAN.PAR must then
# hold WANT.
start_and_quit() {
  local what=$1 dir=$2 name_line=$3 want=$4
  e2e_start 80 25 "$dir"
  e2e_wait_for 'Q)  Quit'
  e2e_assert_contains "$what: file-name line" "$name_line" "$(e2e_row 6)"
  e2e_keys Q
  e2e_wait_exit
  e2e_assert_eq "$what: exit status" 0 "$E2E_EXIT_STATUS"
  local par
  par=$(cat "$dir/KOPRAN.PAR")
  [[ $par =~ $VALID ]] || e2e_fail "$what: KOPRAN.PAR is not a valid line: '$par'"
  e2e_assert_eq "$what: KOPRAN.PAR" "$want" "$par"
  e2e_assert_eq "$what: no message" '' "$(e2e_capture | grep -F "$MESSAGE")"
}

# --- Damaged files -----------------------------------------------------------
dir=$E2E_ROOT/garbage
mkdir -p "$dir"
printf 'this is not a parameter file\n' >"$dir/KOPRAN.PAR"
start_and_quit garbage "$dir" '= none' "$DEFAULT_PAR"

dir=$E2E_ROOT/binary
mkdir -p "$dir"
head -c 4096 /dev/urandom | tr -d '0-9+\- \t\r\n' >"$dir/KOPRAN.PAR"
start_and_quit 'binary bytes' "$dir" '= none' "$DEFAULT_PAR"

dir=$E2E_ROOT/huge
mkdir -p "$dir"
printf '2 0 99999999999999999999999 1 2 3' >"$dir/KOPRAN.PAR"
start_and_quit 'huge number' "$dir" '= none' '2 0 10 0 1 9999 1 3 57 0 39 0 none'

dir=$E2E_ROOT/rows
mkdir -p "$dir"
printf -- '-3 7 12 99 2 30 1 5 40 1 50 -1 story.txt' >"$dir/KOPRAN.PAR"
start_and_quit 'rows out of range' "$dir" '= story.txt' '0 1 12 0 2 30 1 5 40 1 50 0 story.txt'

dir=$E2E_ROOT/long
mkdir -p "$dir"
{ printf '0 1 10 0 1 9999 1 3 57 0 39 0 '; head -c 10000 /dev/zero | tr '\0' n; } >"$dir/KOPRAN.PAR"
long79=$(head -c 79 /dev/zero | tr '\0' n)
e2e_start 80 25 "$dir"
e2e_wait_for 'Q)  Quit'
e2e_assert_contains 'long name: start of the name on its line' '= nnnnnnnnnn' "$(e2e_row 6)"
e2e_keys Q
e2e_wait_exit
e2e_assert_eq 'long name: KOPRAN.PAR' "0 1 10 0 1 9999 1 3 57 0 39 0 $long79" "$(cat "$dir/KOPRAN.PAR")"

# --- A huge second line and a page range with no page to print -------------
# The start says what it dropped of the second line, until the first key;
# P says why nothing prints, asking for no key; Q saves what was kept and
# the page range as it was.
dir=$E2E_ROOT/huge-second-line
mkdir -p "$dir"
{ printf '0 1 10 0 9999 1 1 3 57 0 39 0 story.txt\nother-font=Mine '; head -c 10000000 /dev/zero | tr '\0' a; printf '\n'; } \
  >"$dir/KOPRAN.PAR"
e2e_start 80 25 "$dir"
e2e_wait_for 'Q)  Quit'
e2e_wait_row 24 ' KOPRAN.PAR: the second line is longer than 65536 bytes'
e2e_keys P
e2e_wait_row 24 ' the first page to print, 9999, is after the last, 1'
e2e_assert_eq 'no page: nothing asked' '' "$(e2e_capture | grep -F 'Press any key')"
e2e_keys Q
e2e_wait_exit
e2e_assert_eq 'huge second line: exit status' 0 "$E2E_EXIT_STATUS"
e2e_assert_eq 'huge second line: KOPRAN.PAR' "$(printf '0 1 10 0 9999 1 1 3 57 0 39 0 story.txt\nother-font=Mine')" \
  "$(cat "$dir/KOPRAN.PAR")"

# --- KOPRAN.PAR that is a folder ---------------------------------------------
dir=$E2E_ROOT/folder
mkdir -p "$dir/KOPRAN.PAR"
e2e_start 80 25 "$dir"
e2e_wait_for 'Q)  Quit'
e2e_keys Q
e2e_wait_exit
e2e_wait_for "$MESSAGE"
e2e_assert_eq 'folder: exit status' 1 "$E2E_EXIT_STATUS"
e2e_assert_eq 'folder: message shown once' 1 "$(e2e_capture | grep -cF "$MESSAGE")"
e2e_assert_eq 'folder: the menu is gone' '' "$(e2e_capture | grep -F 'Quit')"
[ -d "$dir/KOPRAN.PAR" ] || e2e_fail 'folder: KOPRAN.PAR is no longer a folder'
e2e_assert_eq 'folder: nothing else written' 'KOPRAN.PAR' "$(ls -A "$dir")"

# --- A folder that cannot be written, from a shell, as an ordinary user -----
# (root can write any folder, so the program runs as nobody)
dir=$E2E_ROOT/readonly
mkdir -p "$dir"
printf '3 0 12 4 2 30 1 5 40 1 50 2 story.txt' >"$dir/KOPRAN.PAR"
chmod 444 "$dir/KOPRAN.PAR"  # nor the file itself
chmod 755 "$E2E_ROOT"
chmod 555 "$dir"
if [ "$(id -u)" -eq 0 ]; then
  run_as='setpriv --reuid=65534 --regid=65534 --clear-groups'
else
  run_as=
fi
e2e_start_shell 80 25 "$dir"
e2e_run "$run_as \"\$KOPRAN2\"; echo \"ended=\$?\""
e2e_wait_for 'Q)  Quit'
e2e_assert_contains 'read-only: settings read' '= story.txt' "$(e2e_row 6)"
e2e_keys Q
e2e_wait_for 'ended=1'
e2e_assert_eq 'read-only: message shown once' 1 "$(e2e_capture | grep -cF "$MESSAGE")"
e2e_assert_eq 'read-only: previous KOPRAN.PAR intact' '3 0 12 4 2 30 1 5 40 1 50 2 story.txt' \
  "$(cat "$dir/KOPRAN.PAR")"
e2e_assert_eq 'read-only: nothing else written' 'KOPRAN.PAR' "$(ls -A "$dir")"
# The shell takes typed commands again.
e2e_run 'echo typed-$((6*7))'
e2e_wait_for 'typed-42'
chmod 755 "$dir"

e2e_pass
