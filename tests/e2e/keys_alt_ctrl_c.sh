# Alt with a letter is an extended key, which the menu and the entries
# refuse with one bell and nothing else; a paste of characters that VISCII
# lacks rings once for each; Ctrl-C at the menu, in an editor and during a
# print job ends the program as SIGINT does: the terminal is given back and
# the settings are saved.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

REVERSE='fg=4 bg=7 bold=0'

# --- Alt with a letter ------------------------------------------------------
dir=$E2E_ROOT/alt
e2e_start 80 25 "$dir"
e2e_wait_for 'Q)  Quit'
e2e_wait_style 15 6 "$REVERSE"
e2e_record
menu=$(e2e_capture)
bels=0
# where | keys: each ends with one bell and changes nothing
for k in M-q M-Q M-n M-a M-p M-x M-1; do
  bels=$((bels + 1))
  e2e_keys "$k"
  e2e_wait_bel_bytes "$bels"
  sleep 0.1
  e2e_assert_eq "$k at the menu: bells" "$bels" "$(e2e_bel_bytes)"
  e2e_assert_eq "$k at the menu: the screen" "$menu" "$(e2e_capture)"
  e2e_running || e2e_fail "$k at the menu ended the program"
done
# Inside the file-name entry: Alt+A and Alt+P ring and the entry goes on.
e2e_keys N
e2e_wait_for 'Enter file name:'
e2e_type 'ab'
for k in M-a M-p M-n M-q; do
  bels=$((bels + 1))
  e2e_keys "$k"
  e2e_wait_bel_bytes "$bels"
  sleep 0.1
  e2e_assert_eq "$k in the entry: bells" "$bels" "$(e2e_bel_bytes)"
  e2e_assert_contains "$k in the entry: the entry is still asked" ' Enter file name: ab' "$(e2e_row 24)"
done
e2e_type 'c.txt'
e2e_keys Enter
e2e_wait_row 6 '= abc.txt'

# --- A paste rings once for each character refused ---------------------------
e2e_type '中文字'   # three characters VISCII lacks: the terminal driver refuses them
bels=$((bels + 3))
e2e_wait_bel_bytes "$bels"
e2e_type 'ặăâ'   # three VISCII letters: the menu refuses them
bels=$((bels + 3))
e2e_wait_bel_bytes "$bels"
sleep 0.2
e2e_assert_eq 'bells of the two pastes' "$bels" "$(e2e_bel_bytes)"

# --- Ctrl-C -----------------------------------------------------------------
# At the menu.
e2e_keys C-c
e2e_wait_exit
e2e_assert_eq 'Ctrl-C at the menu: exit status' 0 "$E2E_EXIT_STATUS"
e2e_assert_eq 'Ctrl-C at the menu: KOPRAN.PAR' "$(e2e_first_run_par '0 1 10 0 1 9999 1 3 57 0 39 0 abc.txt')" "$(cat "$dir/KOPRAN.PAR")"
e2e_assert_eq 'Ctrl-C at the menu: the menu is gone' '' "$(e2e_capture | grep -F 'Quit')"

# In editors: what they were asking is abandoned, as with Esc.
# keys to open the editor | text it shows | keys typed into it
for case in 'N|Enter file name:|other.txt' '3|Start printing at beginning?|n' '1|Left edge offset|Right' 'F|Select font|Right'; do
  IFS='|' read -r open shows typed <<<"$case"
  dir=$E2E_ROOT/editor-$open
  e2e_start 80 25 "$dir" story.txt
  e2e_wait_for 'Q)  Quit'
  e2e_keys "$open"
  e2e_wait_for "$shows"
  case $typed in Right) e2e_keys Right ;; *) e2e_type "$typed" ;; esac
  sleep 0.1
  e2e_keys C-c
  e2e_wait_exit
  e2e_assert_eq "Ctrl-C in '$shows': exit status" 0 "$E2E_EXIT_STATUS"
  e2e_assert_eq "Ctrl-C in '$shows': KOPRAN.PAR" "$(e2e_first_run_par '0 1 10 0 1 9999 1 3 57 0 39 0 story.txt')" \
    "$(cat "$dir/KOPRAN.PAR" 2>/dev/null)"
  e2e_assert_eq "Ctrl-C in '$shows': the menu is gone" '' "$(e2e_capture | grep -F 'Quit')"
done

# During a job to a slow network printer.
dir=$E2E_ROOT/job
printer=$dir/printer
mkdir -p "$printer"
head -c 51200 /dev/zero >"$dir/Courier.kpf"
line=$(printf 'y%.0s' $(seq 70))
for ((i = 0; i < 40 * 55; i++)); do echo "$line"; done >"$dir/text.txt"
e2e_slow_printer "$printer" 1024 0.01
e2e_start 80 25 "$dir" text.txt
e2e_wait_for 'Q)  Quit'
e2e_keys 3             # start at page 2: a setting to be saved
e2e_wait_for 'Start printing at beginning?'
e2e_keys n
e2e_wait_for 'Start printing at page #'
e2e_type 2
e2e_keys Enter
e2e_wait_row 11 '= 2'
e2e_start_job
e2e_wait_for 'Printing.... (press P to stop)' 20
e2e_keys C-c
e2e_wait_exit 20
e2e_assert_eq 'Ctrl-C during a job: exit status' 0 "$E2E_EXIT_STATUS"
e2e_assert_eq 'Ctrl-C during a job: KOPRAN.PAR' "$(e2e_first_run_par '0 1 10 0 2 9999 1 3 57 0 39 0 text.txt')" "$(cat "$dir/KOPRAN.PAR")"
e2e_assert_eq 'Ctrl-C during a job: the menu is gone' '' "$(e2e_capture | grep -F 'Quit')"
n=$(cat "$printer/count")
[ "$n" -lt $((60162 + 40 * 55 * 82)) ] || e2e_fail "the whole job was sent ($n bytes) before Ctrl-C acted"
e2e_pass
