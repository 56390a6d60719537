# The guest's way of giving the monitor commands that must wait for a
# device (the edu's DMA runs 100 ms after it is started, and its factorial
# is computed on a thread of its own).  Sourced by the guest's scripts.
#
# feed OUT PROGRAM FILE PAUSE FILE PAUSE ... runs PROGRAM (a shell command
# line) with the files as its input, one at a time: after each file a
# marker expression, and the next file only once the monitor has printed
# the marker's value and PAUSE seconds more have passed.  The pause thus
# counts from when the monitor ran the commands, not from when they were
# piped to it, which a slow start-up would eat.  Then quit; what the
# monitor printed is in OUT and goes to the console.
feed() {
  out=$1 program=$2
  shift 2
  : > "$out"
  {
    n=0
    while [ $# -ge 2 ]; do
      n=$((n + 1))
      mark=$(printf 'face%04x' $n)
      cat "$1"
      echo "0$mark"
      # At most a minute for the monitor to get there.
      tries=0
      until grep -q "^0x$mark\$" "$out" || [ $tries -ge 600 ]; do
        sleep 0.1
        tries=$((tries + 1))
      done
      [ $tries -lt 600 ] || echo "=== feed: no marker $mark from the monitor" >&2
      sleep "$2"
      shift 2
    done
    echo quit
  } | sh -c "$program" > "$out" 2>&1
  cat "$out"
}
