# Ctrl-Z and SIGTSTP in a real terminal, under an interactive shell: the
# program gives the terminal back (the shell's screen and prompt come back,
# the shell reads a command line) and stops; fg draws the menu again cell
# for cell. After SIGSTOP, which cannot be caught, SIGCONT draws it again. In
# an editor what was typed stays and the editing goes on. A job ends at a
# page end first, as at P: the printer holds the start of the whole job up to
# a page end, and the line after the job is there on fg.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

NORMAL='fg=15 bg=4 bold=0'
REVERSE='fg=4 bg=7 bold=0'

dir=$E2E_ROOT/suspend
e2e_slow_job "$dir"

received() { cat "$printer/count"; }

# The whole job, as --print sends it.
(cd "$dir" && KOPRAN2_PRINTER=$dir/whole.prn PAPERSIZE=letter "$KOPRAN2" --print text.txt >/dev/null 2>&1) ||
  e2e_fail 'kopran2 --print failed'

stat_of() { ps -o stat= -p "$1" | tr -d ' '; }

# Until the program is stopped, the shell has said so (HOW MANY "Stopped"
# lines its screen shows by now) and waits for a command.
wait_stopped() {  # HOW_MANY
  local deadline=$((SECONDS + E2E_TIMEOUT))
  until [ "$(e2e_capture | grep -c 'Stopped')" -ge "$1" ] && [[ $(stat_of "$pid") == T* ]] &&
        [ "$(e2e_capture | sed '/^ *$/d' | tail -n 1)" = 'e2e$' ]; do
    [ "$SECONDS" -lt "$deadline" ] || e2e_fail "kopran2 did not stop (state $(stat_of "$pid"))"
    sleep 0.1
  done
  case $(e2e_capture) in *'Q)  Quit'*) e2e_fail 'the menu stayed on the screen of the stopped program' ;; esac
}

# fg, until the screen shows exactly EXPECTED.
fg_shows() {  # WHAT EXPECTED
  e2e_run fg
  local deadline=$((SECONDS + E2E_TIMEOUT))
  until [ "$(e2e_capture)" = "$2" ]; do
    [ "$SECONDS" -lt "$deadline" ] || e2e_assert_eq "$1" "$2" "$(e2e_capture)"
    sleep 0.1
  done
  [[ $(stat_of "$pid") != T* ]] || e2e_fail "$1: kopran2 still stopped"
}

# Letter paper, as the page's size on the wire takes it.
export PAPERSIZE=letter
e2e_start_shell 80 25 "$dir"
e2e_run "KOPRAN2_PRINTER=$KOPRAN2_PRINTER \"\$KOPRAN2\" text.txt"
e2e_wait_for 'Q)  Quit'
e2e_wait_style 15 6 "$REVERSE"
pid=$(e2e_program_pid)
e2e_keys Down
e2e_wait_style 15 7 "$REVERSE"
menu=$(e2e_capture)

# Ctrl-Z at the menu; the shell takes commands while the program is stopped.
e2e_keys C-z
wait_stopped 1
e2e_run 'echo shell-$((6 * 7))'
e2e_wait_for 'shell-42'
fg_shows 'menu after Ctrl-Z and fg' "$menu"
e2e_assert_eq 'highlight after fg' "$REVERSE" "$(e2e_cell_style 15 7)"
e2e_assert_eq 'line above it after fg' "$NORMAL" "$(e2e_cell_style 15 6)"
# The menu goes on from where it was.
e2e_keys Up
e2e_wait_style 15 6 "$REVERSE"
e2e_keys Down
e2e_wait_style 15 7 "$REVERSE"

# SIGTSTP from outside does the same.
kill -TSTP "$pid"
wait_stopped 2
fg_shows 'menu after SIGTSTP and fg' "$menu"

# SIGSTOP cannot be caught: the shell writes over the menu; on fg, SIGCONT
# has the menu drawn again, and the keys work as before.
kill -STOP "$pid"
deadline=$((SECONDS + E2E_TIMEOUT))
until [[ $(stat_of "$pid") == T* ]] && e2e_capture | grep -q 'Stopped'; do
  [ "$SECONDS" -lt "$deadline" ] || e2e_fail "kopran2 did not stop on SIGSTOP"
  sleep 0.1
done
fg_shows 'menu after SIGSTOP and fg' "$menu"
e2e_keys Up
e2e_wait_style 15 6 "$REVERSE"
e2e_keys Down
e2e_wait_style 15 7 "$REVERSE"

# In an editor: the name typed so far stays, and typing goes on after fg.
e2e_keys N
e2e_wait_row 24 'Enter file name:'
e2e_type 'Kiều'
e2e_wait_row 24 'Enter file name: Kiều'
editing=$(e2e_capture)
e2e_keys C-z
wait_stopped 3
fg_shows 'file name editor after fg' "$editing"
e2e_type '.txt'
e2e_wait_row 24 'Enter file name: Kiều.txt'
e2e_keys BSpace BSpace BSpace BSpace Escape
e2e_wait_gone 'Enter file name:'
e2e_wait_row 6 'N)  File name            = text.txt'

# During a job: Ctrl-Z once the printer reads the second page. The job ends
# at a page end, then the program stops: the printer has whole pages and the
# job's end, and gets nothing more while the program is stopped.
e2e_start_job
e2e_wait_for 'Printing.... (press P to stop)' 20
deadline=$((SECONDS + 20))
while [ "$(received)" -lt $((download + page + 500)) ]; do
  [ "$SECONDS" -lt "$deadline" ] || e2e_fail "the printer did not get to the second page"
  sleep 0.02
done
e2e_keys C-z
wait_stopped 4
# The printer reads what the program wrote before it stopped.
sleep 1
total=$(received)
sleep 1
e2e_assert_eq 'bytes the printer got while the program was stopped' "$total" "$(received)"
[ "$total" -lt $((download + 20 * page)) ] || e2e_fail "the whole job printed ($total bytes)"
pages=$(tail -c +$((download + 1)) "$printer/data" | tr -dc '\f' | wc -c)
[ "$pages" -ge 2 ] || e2e_fail "only $pages pages before the stop"
cmp -s "$printer/data" <(head -c "$total" "$dir/whole.prn") ||
  e2e_fail "the printer did not get the start of the whole job ($total bytes)"
e2e_assert_eq 'the last byte, a page end' ' 0c' "$(tail -c 1 "$printer/data" | od -An -tx1)"
e2e_assert_eq 'pages' "$pages" "$(head -c "$total" "$dir/whole.prn" | tail -c +$((download + 1)) | tr -dc '\f' | wc -c | tr -d ' ')"
e2e_assert_eq 'jobs the printer received' 1 "$(wc -l <"$printer/jobs" | tr -d ' ')"
e2e_run fg
e2e_wait_row 24 " Printed $pages pages to printer 127.0.0.1:$port. Stopped after page $pages."
e2e_wait_for 'Q)  Quit'
e2e_wait_style 15 21 "$REVERSE"

e2e_keys q
deadline=$((SECONDS + E2E_TIMEOUT))
while kill -0 "$pid" 2>/dev/null; do
  [ "$SECONDS" -lt "$deadline" ] || e2e_fail 'kopran2 did not end on Q'
  sleep 0.1
done
e2e_run 'echo status=$?'
e2e_wait_for 'status=0'
e2e_pass
