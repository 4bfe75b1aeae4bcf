# Sourced by the scripts that run Windows programs here.
#   wine_session PREFIX LOCALE_DIR   a fresh Wine prefix made under a Romanian
#                                    locale, real windows on a private Xvfb display
#   wine_session_end                 stops Wine and the display
# Wine takes the regional settings when a prefix is made, and file names with
# ș and ț only pass through a UTF-8 locale that glibc has: it is built into
# LOCALE_DIR, so the machine needs no generated locales of its own.
wine_session() {
  local prefix=$1 loc=$2
  if [ ! -s "$loc/ro_RO.UTF-8/LC_NUMERIC" ]; then
    mkdir -p "$loc"
    localedef -i ro_RO -f UTF-8 "$loc/ro_RO.UTF-8" 2>/dev/null || test -s "$loc/ro_RO.UTF-8/LC_NUMERIC"
  fi
  # (this shell itself cannot take the locale, built after it started: it
  # would say so; the programs it starts take it)
  export LOCPATH=$loc LANG=ro_RO.UTF-8 LC_ALL=ro_RO.UTF-8 2>/dev/null
  local n=$(( 90 + RANDOM % 400 ))
  while [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  WINE_SESSION_XVFB=$!
  export DISPLAY=:$n
  export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
  rm -rf "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1 || true
  wineserver -w
  # One server and one set of Wine's own services for the whole session,
  # started here: services started by a later program would inherit its
  # output and keep ctest waiting for the end of it.
  wineserver -p
  wine cmd /c exit >/dev/null 2>&1 || true
}

wine_session_end() {
  wineserver -k 2>/dev/null || true
  [ -n "${WINE_SESSION_XVFB:-}" ] && kill "$WINE_SESSION_XVFB" 2>/dev/null || true
}
