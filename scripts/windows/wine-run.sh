#!/bin/sh
# Runs one Windows program under Wine for ctest. scripts/windows/test.sh
# exports the Wine prefix, the DLL search path and the display.
: "${WINEDEBUG:=-all}"
export WINEDEBUG
exec wine "$@"
