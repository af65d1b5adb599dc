# The prompt rows in a real terminal: a printer that is not ready says why
# with where it is, a PDF whose path is longer than a row is named whole
# over both rows, broken between words, and an empty text says there is
# nothing to print; each line stays until the next key, which clears it.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

dir=$E2E_ROOT/prompt
long=$dir/a-folder-of-a-long-name
mkdir -p "$dir/cap.prn" "$long"   # a folder where the capture file should be
head -c 51200 /dev/zero >"$dir/Courier.kpf"
printf 'first line\n' >"$dir/text.txt"
: >"$dir/empty.txt"
export KOPRAN2_PRINTER="file:$dir/cap.prn"
e2e_start 80 25 "$dir" text.txt
e2e_wait_for 'Q)  Quit'
e2e_start_job
e2e_wait_for 'P)  Print (printer not ready: is a folder)'
e2e_wait_row 24 "printer not ready: $dir/cap.prn: is a folder"
# The next key clears the rows.
e2e_keys Up
e2e_wait_gone 'printer not ready: /'
e2e_assert_eq 'row 24 cleared' '' "$(e2e_row 24 | tr -d ' ')"

e2e_keys Q
e2e_wait_exit
rmdir "$dir/cap.prn"

# The after-job line with a path longer than a row: the words on row 24,
# the path on row 25, nothing cut.
pdf=$long/the-document.pdf
export KOPRAN2_PRINTER="pdf:$pdf"
e2e_start 80 25 "$dir" text.txt
e2e_wait_for 'Q)  Quit'
e2e_start_job
e2e_wait_file "$pdf"
e2e_wait_row 25 "$pdf."
e2e_assert_eq 'row 24' ' Printed 1 page to' "$(e2e_row 24 | sed 's/ *$//')"
e2e_assert_eq 'row 25' " $pdf." "$(e2e_row 25 | sed 's/ *$//')"
case "$(e2e_row 24)$(e2e_row 25)" in *…*) e2e_fail 'the line was cut with an ellipsis' ;; esac
e2e_keys Down
e2e_wait_gone "$pdf."

# An empty text: nothing printed, the PDF of the job before kept.
before=$(md5sum <"$pdf")
e2e_keys N
e2e_wait_for 'Enter file name:'
e2e_type 'empty.txt'
e2e_keys Enter
e2e_wait_row 6 'empty.txt'
e2e_keys P
e2e_wait_row 24 'nothing to print: empty.txt is empty'
e2e_assert_eq 'the earlier PDF stays' "$before" "$(md5sum <"$pdf")"
e2e_keys Q
e2e_wait_exit
e2e_assert_eq 'exit status' 0 "$E2E_EXIT_STATUS"
e2e_pass
