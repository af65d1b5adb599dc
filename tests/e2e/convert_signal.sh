# A signal in the middle of --convert: the run ends with 128 + the signal
# number, the file that the conversion would have replaced is kept as it
# was, and no temporary file is left beside it. The text comes through a
# FIFO, so that the conversion is still reading when the signal arrives.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

dir=$E2E_ROOT/work
mkdir -p "$dir"
cd "$dir"
for sig in TERM HUP INT; do
  rm -f in.txt out.tan
  printf 'the old conversion\n' >out.tan
  mkfifo in.txt
  "$KOPRAN2" --convert in.txt out.tan 2>err.txt &
  pid=$!
  exec 7>in.txt  # the writer's end: the conversion reads until it closes
  printf 'x%.0s' $(seq 1 70000) >&7
  # Until the conversion has read the first block and waits for more.
  for _ in $(seq 1 100); do
    case $(cat /proc/$pid/wchan 2>/dev/null) in *pipe_read) break ;; esac
    sleep 0.05
  done
  kill -s "$sig" "$pid"
  sleep 0.2
  exec 7>&-
  status=0
  wait "$pid" || status=$?
  case $sig in TERM) want=143 ;; HUP) want=129 ;; INT) want=130 ;; esac
  e2e_assert_eq "status after SIG$sig" "$want" "$status"
  e2e_assert_eq "the old output after SIG$sig" 'the old conversion' "$(cat out.tan)"
  left=$(ls -A | grep -v -x -e in.txt -e out.tan -e err.txt || true)
  e2e_assert_eq "files left after SIG$sig" '' "$left"
done
e2e_pass
