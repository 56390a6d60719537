#!/bin/sh
# Installs the build with make install under a staging DESTDIR (with a blank
# in its name, as a user's directory may have) and a prefix of its own, then
# runs the installed programs from another directory.
set -eu
source=$1
build=$2
stage=$(mktemp -d "/tmp/kavrin install XXXXXX")
trap 'rm -rf "$stage"' EXIT
make -s -C "$source" BUILD="$build" PREFIX=/opt/kavrin DESTDIR="$stage" install >/dev/null
root=$stage/opt/kavrin
for f in bin/kavrin bin/kavrinwin bin/kavrinlx bin/kavrin-board lib/kavrin/MAPGATE.VXD \
         share/man/man1/kavrin.1 share/man/man1/kavrinwin.1 share/man/man1/kavrinlx.1 \
         share/man/man1/kavrin-board.1 \
         share/doc/kavrin/guide.md share/doc/kavrin/machine.md share/doc/kavrin/kavrinlx.md \
         share/doc/kavrin/board.md \
         share/doc/kavrin/README.md share/doc/kavrin/pictures/eeprom_write.png; do
  [ -f "$root/$f" ] || { echo "not installed: $f"; exit 1; }
done
[ -z "$(find "$stage" -path "$root" -prune -o -type f -print)" ] || { echo "files outside the prefix"; exit 1; }
mkdir "$stage/elsewhere"
cd "$stage/elsewhere"
# hbuf exists only when the driver was loaded: without it, --errexit ends
# the line at the unknown word with status 1.
out=$(env -u KAVRIN_VXD_DIR -u KAVRIN_MACHINE -u MON KAVRIN_VXD_LOG=/dev/null \
      "$root/bin/kavrinwin" -q -e -c 'dl hbuf l 4' </dev/null) ||
  { echo "installed kavrinwin without its driver: $out"; exit 1; }
out=$(env -u KAVRIN_MACHINE -u MON "$root/bin/kavrin" -q -c '1+1' </dev/null)
[ "$out" = "0x00000002" ] || { echo "installed kavrin: $out"; exit 1; }
# The man page is the program's own usage.
grep -q 'KAVRIN_DEVMEM' "$root/share/man/man1/kavrinlx.1" || { echo "kavrinlx.1 is not its page"; exit 1; }
# The build line of --version is said once, in the description, not again
# at the end of the environment.
[ "$(grep -c 'the DOS build, on the DOS extender stand' "$root/share/man/man1/kavrin.1")" = 1 ] ||
  { echo "kavrin.1 repeats its build line"; exit 1; }
# Each page summarizes every command from the program's own tables, and has
# the sections a reader looks for.
for p in kavrin kavrinwin kavrinlx; do
  page=$root/share/man/man1/$p.1
  for want in '^\.SH COMMANDS' '^\\fBdl\\fR, \\fBdd\\fR \\fI\[range\]' '^\\fBidma\\fR' '^\.SH "EXIT STATUS"' \
              '^\.SH FILES' '^\.SH "SEE ALSO"' 'lspci' 'sigrok' '^\.SH ENVIRONMENT'; do
    grep -q -- "$want" "$page" || { echo "$p.1 lacks $want"; exit 1; }
  done
done
if command -v man >/dev/null 2>&1; then
  MANPATH=$root/share/man MANWIDTH=80 man kavrin 2>/dev/null | grep -q -- '--errexit' ||
    { echo "man kavrin does not show the page"; exit 1; }
fi
echo "installed and run from $root"
