#!/usr/bin/env bash
# Decode of a mail as clients mangle it, in the dialog: a block that a client
# re-wrapped comes back whole; a block cut short with a signature after it, a
# wrong key and a text that no uuencoder wrote are refused with a message that
# says what is wrong, and the clipboard keeps its text byte for byte.
source "$(dirname "$0")/x11.sh"
: "${ORVANE_CLI:?ORVANE_CLI must name the orvane-cli binary}"
gui_start
work=$GUI_TMP/work
mkdir -p "$work"


u 'Hallo Anna,\nwir treffen uns am Donnerstag um acht vor dem Caf\u00e9 \u201eZur Post\u201c.\nBring bitte die Unterlagen mit \u2013 und die 50 \u20ac f\u00fcr J\u00f6rg.\nGr\u00fc\u00dfe, Bernd\n' >"$work/plain"
ORVANE_KEY=passwort "$ORVANE_CLI" encode <"$work/plain" | tr -d '\r' >"$work/block"
{ printf 'Hallo,\n\n'; sed 's/^/> > /' "$work/block" | fold -w 60; printf '\nGruss\n'; } >"$work/wrapped"
{ sed '$ s/...$//' "$work/block"; printf -- '-- \nBernd\n'; } >"$work/cut"
printf 'aaaaa' >"$work/aaaaa"

orvane_start

# The wrapped block, quoted twice over: the text back, exactly.
clip_set_text "$work/wrapped"
orvane_set_key passwort
orvane_run decode "$work/wrapped" "$work/out"
cmp -s "$work/out" "$work/plain" || gui_fail "the wrapped block gave $(head -c 100 "$work/out" | od -c | head -3)"
gui_log "the wrapped block decodes"

orvane_refuse decode cut passwort "$(u 'Der verschl\u00fcsselte Text ist unvollst\u00e4ndig: Er endet mitten in Zeile 4.')"
orvane_refuse decode block passwort1 "$(u 'Der Schl\u00fcssel passt nicht, oder der Text ist besch\u00e4digt: Der entschl\u00fcsselte Text enth\u00e4lt Steuerzeichen, die in keinem geschriebenen Text vorkommen.')"
orvane_refuse decode aaaaa passwort "$(u 'Der Text ist kein verschl\u00fcsselter Text.')"

orvane_close
echo "decode damage: all checks passed"
