#!/usr/bin/env bash
# encode | decode gives the input back, as UTF-8 text and as raw bytes; the
# text form really goes through Windows-1252; decode finds a block in a mail.
#   roundtrip_test.sh ORVANE-CLI
source "$(dirname "$0")/common.sh"
export ORVANE_KEY='Schlüssel €'

# UTF-8 texts: umlauts, the euro sign and typographic quotes (all outside
# Latin-1's byte values in UTF-8), CR LF and LF, more than one line of 45
# bytes and more than the keystream's 256 bytes.
printf 'abc' >"$scratch/short"
printf 'Grüße aus Köln – „so“ € 5\r\nzweite Zeile\ndritte\r' >"$scratch/mixed"
for i in $(seq 40); do printf 'Zeile %02d: Äpfel, Öl, Übermut, ß.\n' "$i"; done >"$scratch/long"
: >"$scratch/empty"
for name in short mixed long empty; do
  "$cli" encode <"$scratch/$name" >"$scratch/$name.enc"
  "$cli" decode <"$scratch/$name.enc" >"$scratch/$name.dec"
  cmp "$scratch/$name" "$scratch/$name.dec" || fail "text $name does not come back"
done

# The encoded form: data lines of printable characters, each ending in CR LF.
[ "$(wc -c <"$scratch/short.enc")" -eq 7 ] || fail "abc must give 7 characters"
[ "$(tail -c 2 "$scratch/short.enc" | od -An -c | tr -d ' ')" = '\r\n' ] || fail "abc's line must end in CR LF"
[ ! -s "$scratch/empty.enc" ] || fail "an empty text must encode to nothing"
if LC_ALL=C grep -qv $'^[!-`]*\r$' "$scratch/long.enc"; then fail "encoded text holds a line that is not a data line"; fi
if LC_ALL=C grep -q '[[:space:]]' <(tr -d '\r\n' <"$scratch/long.enc"); then fail "encoded text holds a blank"; fi

# Text is Windows-1252 inside: the UTF-8 text and its Windows-1252 bytes
# under --raw give the same lines, and decode turns those back into UTF-8.
printf 'K\xe4se \x80 \x93ok\x94' >"$scratch/cp1252"
printf 'Käse € “ok”' >"$scratch/utf8"
"$cli" --raw encode <"$scratch/cp1252" >"$scratch/cp1252.enc"
"$cli" encode <"$scratch/utf8" >"$scratch/utf8.enc"
cmp "$scratch/cp1252.enc" "$scratch/utf8.enc" || fail "UTF-8 text and its Windows-1252 bytes encode differently"
"$cli" decode <"$scratch/cp1252.enc" >"$scratch/as-utf8"
cmp "$scratch/utf8" "$scratch/as-utf8" || fail "decode must write UTF-8"
"$cli" decode --raw <"$scratch/utf8.enc" >"$scratch/as-bytes"
cmp "$scratch/cp1252" "$scratch/as-bytes" || fail "decode --raw must write the bytes unchanged"

# Raw bytes, every value including NUL; a NUL in the result is no refusal.
python3 -c 'import random, sys; random.seed(7); b = bytes(range(256)) + bytes(random.randrange(256) for _ in range(5000)); sys.stdout.buffer.write(b)' >"$scratch/binary"
"$cli" --raw encode <"$scratch/binary" | "$cli" --raw decode >"$scratch/binary.dec"
cmp "$scratch/binary" "$scratch/binary.dec" || fail "binary data does not come back with --raw"

# The key matters, and a wrong one is not silently taken.
ORVANE_KEY=anders "$cli" encode <"$scratch/long" >"$scratch/other.enc"
if cmp -s "$scratch/long.enc" "$scratch/other.enc"; then fail "two keys give the same text"; fi

# Decode finds the block inside a quoted mail.
{
  printf 'Am Montag schrieb Alice:\r\n'
  sed 's/^/> /' "$scratch/mixed.enc"
  printf '> \r\n> Gruß\r\n-- \r\nAlice\r\n'
} >"$scratch/mail"
"$cli" decode <"$scratch/mail" >"$scratch/mail.dec"
cmp "$scratch/mixed" "$scratch/mail.dec" || fail "the block in the mail does not decode"

# Options may follow the command, and "--" ends them.
"$cli" encode --raw <"$scratch/cp1252" | cmp - "$scratch/cp1252.enc" || fail "option after the command"
"$cli" --raw -- encode <"$scratch/cp1252" | cmp - "$scratch/cp1252.enc" || fail "command after --"

echo "roundtrip: ok"
