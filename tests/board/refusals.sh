#!/usr/bin/env bash
# kavrin-board's refusals, each one line on standard error and a non-zero
# status, with no QEMU left running: they come before QEMU starts, or QEMU
# is a stand-in that cannot start.  Then the usage, --help and --version.
set -uo pipefail
BOARD=${1:?kavrin-board}
WORK=$(mktemp -d /tmp/board_refusals.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
fail() { echo "board_refusals: FAILED: $*"; exit 1; }

# expect STATUS PATTERN ARGS...: the status, and one line matching PATTERN.
expect() {
  local want=$1 pattern=$2
  shift 2
  "$BOARD" "$@" >"$WORK/out" 2>"$WORK/err" </dev/null
  local rc=$?
  [ "$rc" -eq "$want" ] || fail "$* ended with $rc, not $want: $(cat "$WORK/err")"
  [ "$(wc -l <"$WORK/err")" -eq 1 ] || fail "$*: not one line: $(cat "$WORK/err")"
  grep -qE -- "$pattern" "$WORK/err" || fail "$*: '$(cat "$WORK/err")' does not match $pattern"
}

printf 'ram 16M\ndevice 0:4.0 plain vendor=0x1234 device=0x11e8\n' >"$WORK/none.txt"
expect 1 "^kavrin-board: $WORK/none.txt has no Zelkor chip to serve$" -m "$WORK/none.txt" -- true
printf 'ram 16M\ndevice 0:4.0 tesselr3\ndevice 0:1e.0 pcibridge vendor=0x7e11 device=0x0b01 secondary=1\ndevice 1:4.0 parvel\n' >"$WORK/twice.txt"
expect 1 "^kavrin-board: the chips at 00:04.0 and 01:04.0 would both sit at 04.0 of the guest's bus 0$" \
  -m "$WORK/twice.txt" -- true
expect 1 "^$WORK/missing.txt:0: cannot read the machine file" -m "$WORK/missing.txt" -- true
expect 1 "^kavrin-board: the QEMU command puts a device at slot 0b.0 \(-device edu,addr=0b.0\)" \
  -- true -device edu,addr=0b.0
expect 1 "^kavrin-board: the guest's memory backend 'r' is not shared" \
  -- true -object memory-backend-ram,id=r,size=128M -machine memory-backend=r
expect 127 "^kavrin-board: cannot run 'no-such-qemu-here': No such file or directory$" -- no-such-qemu-here
# A QEMU that ends at once with an error, before any message.
printf '#!/bin/sh\nexit 3\n' >"$WORK/qemu-fails"
chmod +x "$WORK/qemu-fails"
expect 3 "^kavrin-board: QEMU ended with status 3 before it reached the boards$" -- "$WORK/qemu-fails"
# A QEMU that dies in the middle of a message (half a header, then a
# crash): QEMU's status, not a bad message.  The board's descriptor is the
# number after the first fd=.
cat >"$WORK/qemu-dies" <<'SH'
#!/bin/bash
for a; do case $a in *fd=*) fd=${a#*fd=}; fd=${fd%%,*}; break;; esac; done
printf '\003\000\000\000\000\000\000\000\014\000' >&"$fd"
kill -SEGV $$
SH
chmod +x "$WORK/qemu-dies"
"$BOARD" -- "$WORK/qemu-dies" >"$WORK/out" 2>"$WORK/err" </dev/null
rc=$?
[ $rc -eq 139 ] || fail "a QEMU dying mid-message ended with $rc, not 139: $(cat "$WORK/err")"
grep -q "bad message" "$WORK/err" && fail "a QEMU dying mid-message is taken for a bad message: $(cat "$WORK/err")"
# Usage errors: the reason, then where to look.
"$BOARD" -m "$WORK/none.txt" 2>"$WORK/err"; [ $? -eq 2 ] || fail "no QEMU command is a usage error"
grep -q "^kavrin-board: no QEMU command after '--'$" "$WORK/err" || fail "usage error: $(cat "$WORK/err")"
"$BOARD" qemu-system-x86_64 2>"$WORK/err"; [ $? -eq 2 ] || fail "an operand before -- is a usage error"
grep -q "goes after '--'" "$WORK/err" || fail "usage error: $(cat "$WORK/err")"

"$BOARD" --help >"$WORK/out" || fail "--help"
grep -q '^Usage: kavrin-board \[OPTION\]... -- QEMU-COMMAND...$' "$WORK/out" || fail "--help: $(head -1 "$WORK/out")"
grep -q 'KAVRIN_TRACE' "$WORK/out" || fail "--help lists no environment"
"$BOARD" --version | head -1 | grep -qE '^kavrin-board \(Kavrin\) Version [0-9]+$' || fail "--version"
echo "board_refusals: passed"
