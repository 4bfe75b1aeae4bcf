#!/bin/sh
# Runs one Windows program under Wine for ctest. scripts/windows/test.sh
# exports the Wine prefix, the DLL search path and the display.
# The program writes into a file, shown once it has ended: a process Wine
# starts on a program's behalf inherits the program's output, and where that
# output is ctest's pipe, ctest waits for the pipe to close, which such a
# process can hold until the whole suite has run.
: "${WINEDEBUG:=-all}"
export WINEDEBUG
out=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX") || exit 1
wine "$@" >"$out" 2>&1
rc=$?
cat "$out"
rm -f "$out"
exit $rc
