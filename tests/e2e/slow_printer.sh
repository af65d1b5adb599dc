# A network printer that reads slowly, in a real terminal: the download
# marks advance while the printer is still reading the fonts; P after the
# first page stops the job within a page or so of the printer's reading;
# keys typed during the job are dropped and start no second job; the line
# left after the job tells where it went and that P stopped it.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

dir=$E2E_ROOT/slow
e2e_slow_job "$dir"

received() { cat "$printer/count"; }

e2e_start 80 25 "$dir" text.txt
e2e_wait_for 'Q)  Quit'
e2e_start_job

# The marks advance with the printer: four marks stand when three blocks
# of 32 glyphs have left, and the printer has not read the whole download.
e2e_wait_for 'Please wait >>>>' 20
n=$(received)
[ "$n" -gt 0 ] || e2e_fail "four marks shown before the printer read a byte"
[ "$n" -lt $((download - 8000)) ] || e2e_fail "four marks shown only when the printer had read $n bytes"
e2e_assert_contains 'no printing yet' 'Please wait' "$(e2e_row 24)"
e2e_wait_for 'Printing.... (press P to stop)' 20
n=$(received)
[ "$n" -gt $((download - 8000)) ] || e2e_fail "printing began when the printer had read only $n bytes of the download"

# P once the printer reads the second page.
deadline=$((SECONDS + 20))
while [ "$(received)" -lt $((download + page + 500)) ]; do
  [ "$SECONDS" -lt "$deadline" ] || e2e_fail "the printer did not get to the second page"
  sleep 0.02
done
e2e_keys P
at_p=$(received)
# Keys typed during the job: another P and a key that would start a job.
e2e_keys P x
e2e_wait_for 'Stopped after page' 30
total=$(received)
after=$((total - at_p))
[ "$after" -le $((2 * page)) ] || e2e_fail "the printer got $after bytes after the P (a page is $page)"
[ "$total" -lt $((download + 20 * page)) ] || e2e_fail "the whole job printed ($total bytes)"
pages=$(tail -c +$((download + 1)) "$printer/data" | tr -dc '\f' | wc -c)
e2e_assert_eq 'the line left after the job' \
  " Printed $pages pages to printer 127.0.0.1:$port. Stopped after page $pages." \
  "$(e2e_row 24 | sed 's/ *$//')"

# The keys typed during the job are gone: no question, no second job.
sleep 1
e2e_assert_eq 'jobs the printer received' 1 "$(wc -l <"$printer/jobs" | tr -d ' ')"
e2e_assert_eq 'bytes after the job' "$total" "$(received)"
case $(e2e_capture) in *'Press any key'*) e2e_fail 'a key typed during the job asked for a new job' ;; esac
e2e_keys Down
e2e_wait_gone 'Stopped after page'
e2e_keys q
e2e_wait_exit
e2e_assert_eq 'exit status' 0 "$E2E_EXIT_STATUS"
e2e_pass
