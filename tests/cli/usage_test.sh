#!/usr/bin/env bash
# --help, --version and wrong usage (status 2, a hint to --help).
#   usage_test.sh ORVANE-CLI VERSION
source "$(dirname "$0")/common.sh"
version=$2
printf 'abc' >"$scratch/text"

"$cli" --help >"$scratch/help" 2>"$scratch/err" || fail "--help"
[ ! -s "$scratch/err" ] || fail "--help writes on stderr"
[ "$(head -n 1 "$scratch/help")" = "Aufruf: orvane-cli [OPTION]... encode|decode" ] || fail "--help's first line"
for word in --key-file= --raw --help --version ORVANE_KEY Terminal Exit-Status; do
  grep -qF -- "$word" "$scratch/help" || fail "--help does not mention $word"
done
"$cli" -h | cmp -s - "$scratch/help" || fail "-h differs from --help"
ORVANE_KEY=k "$cli" encode --help </dev/null | cmp -s - "$scratch/help" || fail "--help after the command"

[ "$("$cli" --version)" = "orvane-cli $version" ] || fail "--version"

# arguments | message fragment; the hint to --help follows every one.
cases=(
  "|Der Befehl fehlt: encode oder decode"
  "--raw|Der Befehl fehlt"
  "encrypt|Unbekannter Befehl: Erwartet wird encode oder decode"
  "encode decode|Zu viele Argumente"
  "encode --frob|Unbekannte Option „--frob“"
  "--frob=wert encode|Unbekannte Option „--frob“"
  "-x encode|Unbekannte Option „-x“"
  "-- --raw|Unbekannter Befehl"
  "- |Unbekannter Befehl"
)
for case in "${cases[@]}"; do
  IFS='|' read -r arguments fragment <<<"$case"
  read -ra words <<<"$arguments"
  must_refuse 2 "$fragment" "$scratch/text" env ORVANE_KEY=k "$cli" "${words[@]}"
  grep -qF "„orvane-cli --help“ gibt weitere Informationen." "$scratch/err" || fail "no hint to --help: $arguments"
done
# An unknown command is not repeated: it may be a key typed in the wrong place.
must_refuse 2 "Unbekannter Befehl" "$scratch/text" env ORVANE_KEY=k "$cli" geheim
if grep -q geheim "$scratch/err"; then fail "the unknown command is repeated"; fi
must_refuse 2 "Unbekannte Option" "$scratch/text" env ORVANE_KEY=k "$cli" --frob=wert encode
if grep -q wert "$scratch/err"; then fail "an unknown option's value is repeated"; fi

if [ -w /dev/full ]; then
  if "$cli" --help >/dev/full 2>"$scratch/err"; then fail "--help into a full device must fail"; fi
  grep -qF "Die Standardausgabe lässt sich nicht schreiben" "$scratch/err" || fail "no message for --help into a full device"
fi

echo "usage: ok"
