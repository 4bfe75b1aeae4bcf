#!/usr/bin/env bash
# Signs Windows programs and DLLs in place with Authenticode (SHA-256), with
# osslsigncode, when a certificate is given, and checks each signature.
#   scripts/windows/sign.sh FILE...
#
#   WPELVARO_SIGN_PFX        the firm's code-signing certificate with its key (PKCS#12, .pfx/.p12)
#   WPELVARO_SIGN_PASSWORD   its password (read from the environment, never put on a command line)
#   WPELVARO_SIGN_TIMESTAMP  an RFC 3161 timestamp server (e.g. http://timestamp.digicert.com);
#                            without one the signatures end with the certificate
#   WPELVARO_SIGN_CAFILE     certificates (PEM) the check trusts besides the system's, for a
#                            firm's own root; the check uses the system's roots otherwise
#   WPELVARO_SIGN_TSA_CAFILE the same for the timestamp server's certificate
#   WPELVARO_SIGN_NAME       the description Windows shows when asking to run it (default wPelvaro)
# Without WPELVARO_SIGN_PFX nothing is signed and the script says so.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 FILE..." >&2; exit 2; }
if [ -z "${WPELVARO_SIGN_PFX:-}" ]; then
  echo "unsigned: WPELVARO_SIGN_PFX is not set ($# files)"
  exit 0
fi
[ -r "$WPELVARO_SIGN_PFX" ] || { echo "WPELVARO_SIGN_PFX: cannot read $WPELVARO_SIGN_PFX" >&2; exit 1; }
command -v osslsigncode >/dev/null || { echo "missing tool: osslsigncode (scripts/windows/setup.sh installs it)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The password reaches osslsigncode through a file only this user can read:
# on a command line every user of the machine could see it.
( umask 077; printf '%s' "${WPELVARO_SIGN_PASSWORD:-}" >"$work/pass" )
ts=()
[ -n "${WPELVARO_SIGN_TIMESTAMP:-}" ] && ts=(-ts "$WPELVARO_SIGN_TIMESTAMP")
ca=()
[ -n "${WPELVARO_SIGN_CAFILE:-}" ] && ca=(-CAfile "$WPELVARO_SIGN_CAFILE")
[ -n "${WPELVARO_SIGN_TSA_CAFILE:-}" ] && ca+=(-TSA-CAfile "$WPELVARO_SIGN_TSA_CAFILE")

for f in "$@"; do
  out="$work/$(basename "$f")"
  rm -f "$out"
  # An earlier signature is replaced, not nested: osslsigncode signs the
  # file as it is, so a file signed before is signed from its unsigned form.
  src=$f
  if osslsigncode extract-signature -in "$f" -out "$work/old.sig" >/dev/null 2>&1; then
    osslsigncode remove-signature -in "$f" -out "$work/unsigned" >/dev/null
    src=$work/unsigned
  fi
  osslsigncode sign -pkcs12 "$WPELVARO_SIGN_PFX" -readpass "$work/pass" -h sha256 \
    -n "${WPELVARO_SIGN_NAME:-wPelvaro}" "${ts[@]}" -in "$src" -out "$out" >"$work/log" 2>&1 ||
    { cat "$work/log" >&2; echo "signing $f failed" >&2; exit 1; }
  osslsigncode verify "${ca[@]}" -in "$out" >"$work/log" 2>&1 ||
    { cat "$work/log" >&2; echo "the signature of $f does not verify" >&2; exit 1; }
  # osslsigncode ends with 0 when the timestamp's own signature fails to
  # verify; a signature whose requested timestamp cannot be trusted would
  # lapse with the certificate, so it is a failure here.
  if [ ${#ts[@]} -gt 0 ] && ! grep -q '^Timestamp Server Signature verification: ok' "$work/log"; then
    cat "$work/log" >&2
    echo "the timestamp on $f (from $WPELVARO_SIGN_TIMESTAMP) does not verify; WPELVARO_SIGN_TSA_CAFILE names its root if it is not one of the system's" >&2
    exit 1
  fi
  cat "$out" >"$f"
  rm -f "$out" "$work/unsigned" "$work/old.sig"
done
echo "signed $# files with $(basename "$WPELVARO_SIGN_PFX")${ts:+, timestamped by $WPELVARO_SIGN_TIMESTAMP}"
