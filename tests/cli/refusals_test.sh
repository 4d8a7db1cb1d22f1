#!/usr/bin/env bash
# Every refusal: status 1, a message after "orvane-cli: ", nothing on stdout.
#   refusals_test.sh ORVANE-CLI
source "$(dirname "$0")/common.sh"

printf 'abc' | ORVANE_KEY=k "$cli" encode >"$scratch/abc.enc"
printf 'a\0b' | ORVANE_KEY=k "$cli" --raw encode >"$scratch/nul.enc"
for i in $(seq 5); do printf 'Zeile %d, lang genug für eine volle Zeile.\n' "$i"; done |
  ORVANE_KEY=k "$cli" encode >"$scratch/block.enc"
head -c 4 "$scratch/abc.enc" >"$scratch/cut-off"
{ printf 'Hallo,\n'; head -c 100 "$scratch/block.enc"; } >"$scratch/damaged-mail"
# Two blocks of two texts (the same block twice is one text, and decodes).
for i in $(seq 5); do printf 'Zeile %d, auch lang genug für eine volle Zeile.\n' "$i"; done |
  ORVANE_KEY=k "$cli" encode >"$scratch/other.enc"
{ printf 'Hallo,\n'; cat "$scratch/block.enc"; printf '\nnoch einmal:\n'; cat "$scratch/other.enc"; } >"$scratch/two-blocks"
printf 'abc' >"$scratch/text"
printf 'Haken \xe2\x9c\x93!' >"$scratch/check-mark"
printf 'a\xc3' >"$scratch/bad-utf8"
printf 'a\0b' >"$scratch/nul"
printf 'Hallo Welt\r\n' >"$scratch/prose"
: >"$scratch/empty-key"
printf '\nzweite Zeile\n' >"$scratch/empty-first-line"
printf 'Schl\xfcssel\n' >"$scratch/cp1252-key" # a key file must be UTF-8

# key (as ORVANE_KEY) | command | input | status | message fragment
cases=(
  "|encode|text|1|Bitte zuerst einen Schlüssel eingeben"
  "|decode|abc.enc|1|Bitte zuerst einen Schlüssel eingeben"
  "ab✓|encode|text|1|Der Schlüssel enthält an Stelle 3 ein Zeichen, das Windows-1252 nicht darstellen kann"
  "k|encode|check-mark|1|„✓“ (U+2713) an Stelle 7"
  "k|encode|bad-utf8|1|kein gültiges UTF-8"
  "k|encode|nul|1|Der Text enthält an Stelle 2 ein Nullzeichen (U+0000)"
  "k|decode|prose|1|kein verschlüsselter Text"
  "k|decode|cut-off|1|Der verschlüsselte Text ist unvollständig: Er endet mitten in Zeile 1."
  "k|decode|damaged-mail|1|Der verschlüsselte Text ist unvollständig: Er endet mitten in Zeile 3."
  "k|decode|two-blocks|1|Der Text enthält mehr als einen verschlüsselten Block (der zweite beginnt in Zeile 9)."
  "k|decode|nul.enc|1|Der Schlüssel passt nicht, oder der Text ist beschädigt"
)
for case in "${cases[@]}"; do
  IFS='|' read -r key command input status fragment <<<"$case"
  must_refuse "$status" "$fragment" "$scratch/$input" env ORVANE_KEY="$key" "$cli" "$command"
done
# Whatever is wrong with the key, the message never shows it.
must_refuse 1 "Windows-1252" "$scratch/text" env ORVANE_KEY='geheim✓' "$cli" encode
if grep -q geheim "$scratch/err"; then fail "the message shows the key"; fi

# Key files: unreadable ones name the file; an empty first line is an empty key.
must_refuse 1 "Schlüsseldatei „$scratch/none“ lässt sich nicht lesen: Datei oder Verzeichnis nicht gefunden" \
  "$scratch/text" "$cli" --key-file "$scratch/none" encode
must_refuse 1 "Schlüsseldatei „$scratch“ lässt sich nicht lesen: Ist ein Verzeichnis" \
  "$scratch/text" "$cli" --key-file "$scratch" encode
must_refuse 1 "Bitte zuerst einen Schlüssel eingeben" "$scratch/text" "$cli" --key-file "$scratch/empty-key" encode
must_refuse 1 "Bitte zuerst einen Schlüssel eingeben" "$scratch/text" "$cli" --key-file "$scratch/empty-first-line" encode
must_refuse 1 "Schlüsseldatei „$scratch/cp1252-key“: Der Schlüssel ist kein gültiges UTF-8 (Byte 5)" \
  "$scratch/text" "$cli" --key-file "$scratch/cp1252-key" encode

# Input that cannot be read, output that cannot be written.
must_refuse 1 "Die Standardeingabe lässt sich nicht lesen" "$scratch" env ORVANE_KEY=k "$cli" encode
if [ -w /dev/full ]; then
  if ORVANE_KEY=k "$cli" encode <"$scratch/text" >/dev/full 2>"$scratch/err"; then
    fail "writing to a full device must fail"
  else
    [ $? -eq 1 ] || fail "a full device must give status 1"
  fi
  grep -qF "orvane-cli: Die Standardausgabe lässt sich nicht schreiben: Kein Platz mehr auf dem Gerät" \
    "$scratch/err" || fail "no message for a full device"
fi

echo "refusals: ok"
