#!/usr/bin/env bash
# Decode gives back exactly the text that was encrypted, or refuses: mails
# that clients re-wrapped, quoted or encoded, blocks that were cut, text that
# no uuencoder wrote, wrong keys; and input that never ends, shrinks or
# changes while it is read.
#   damage_test.sh ORVANE-CLI
source "$(dirname "$0")/common.sh"

printf 'passwort\n' >"$scratch/key"
printf 'Hallo Anna,\nwir treffen uns am Donnerstag um acht vor dem Café „Zur Post“.\nBring bitte die Unterlagen mit – und die 50 € für Jörg.\nGrüße, Bernd\n' >"$scratch/plain"
"$cli" --key-file "$scratch/key" encode <"$scratch/plain" >"$scratch/block"
tr -d '\r' <"$scratch/block" >"$scratch/block.lf"

# must_give NAME: decoding the file NAME gives the plain text back, status 0.
must_give() {
  "$cli" --key-file "$scratch/key" decode <"$scratch/$1" >"$scratch/out" 2>"$scratch/err" ||
    fail "$1: status $?, must decode"
  cmp -s "$scratch/out" "$scratch/plain" || fail "$1: another text: $(head -c 80 "$scratch/out" | od -c | head -3)"
}

# What transport does and can be undone exactly.
for width in 60 72 76; do
  { printf 'Hallo,\n\n'; fold -w "$width" "$scratch/block.lf"; printf '\nGruss\n'; } >"$scratch/wrapped-$width"
  must_give "wrapped-$width"
  { printf 'Am Montag schrieb Bernd:\n'; sed 's/^/> > > /' "$scratch/block.lf" | fold -w "$width"; } >"$scratch/quoted-wrapped-$width"
  must_give "quoted-wrapped-$width"
done
sed 's/=/=3D/g' "$scratch/block" >"$scratch/quoted-printable"
must_give quoted-printable
sed 's/&/\&amp;/g; s/>/\&gt;/g; s/</\&lt;/g; s/"/\&quot;/g; s/^/\&gt; /' "$scratch/block" >"$scratch/html"
must_give html
{ printf '\xef\xbb\xbf'; cat "$scratch/block"; } >"$scratch/bom"
must_give bom
sed 's/^/    /; s/$/  /' "$scratch/block.lf" >"$scratch/indented"
must_give indented

damaged="Der verschlüsselte Text ist beschädigt"
{ sed '$ s/...$//' "$scratch/block.lf"; printf -- '-- \nBernd\n'; } >"$scratch/cut-signature"
# The block's full lines broken in two after punctuation, where a text
# browser breaks a long word (in the row's second half: it fills rows to
# their width, so it breaks every line as long): their length characters
# join them again. Line 2 alone broken between two letters or digits is
# damage.
break_after() { # PATTERN: the first column of line 2 past its middle whose pair of characters matches
  sed -n 2p "$scratch/block.lf" | awk -v re="$1" '{ for (i = 32; i < length($0) - 5; i++) if (substr($0, i, 2) ~ re) { print i; exit } }'
}
break_line2() { # COLUMN OUTPUT
  { printf 'Hallo,\n'; sed -n 1p "$scratch/block.lf"; sed -n 2p "$scratch/block.lf" | cut -c "1-$1"
    sed -n 2p "$scratch/block.lf" | cut -c "$(($1 + 1))-"; sed -n '3,$p' "$scratch/block.lf"; } >"$scratch/$2"
}
{ printf 'Hallo,\n'
  awk '{ b = 0; if (length($0) == 61) for (i = 32; i < 56; i++) if (substr($0, i, 2) ~ /^[^A-Z0-9][A-Z0-9]$/) { b = i; break }
         if (b) { print substr($0, 1, b); print substr($0, b + 1) } else print }' "$scratch/block.lf"
} >"$scratch/broken-after-punctuation"
[ "$(wc -l <"$scratch/broken-after-punctuation")" -gt "$(($(wc -l <"$scratch/block.lf") + 2))" ] ||
  fail "no punctuation in the block's full lines"
must_give broken-after-punctuation
column=$(break_after '^[A-Z0-9][A-Z0-9]$')
[ -n "$column" ] || fail "no two letters in line 2 of the block"
break_line2 "$column" broken
{ head -n 1 "$scratch/block.lf"; head -c 40 <(sed -n 2p "$scratch/block.lf"); printf '\n'; sed -n '3,$p' "$scratch/block.lf"; } >"$scratch/part-lost"
printf 'aaaaa' >"$scratch/aaaaa"
printf 'M%s\n' "$(head -c 60 /dev/zero | tr '\0' 'a')" >"$scratch/outside-alphabet"
printf '#86)CC\n' >"$scratch/too-long"
# file | status | message
cases=(
  "cut-signature|1|Der verschlüsselte Text ist unvollständig: Er endet mitten in Zeile 4."
  "broken|1|$damaged: Die Länge von Zeile 3 passt nicht zu ihrem ersten Zeichen."
  "part-lost|1|$damaged: Die Länge von Zeile 2 passt nicht zu ihrem ersten Zeichen."
  "aaaaa|1|Der Text ist kein verschlüsselter Text."
  "outside-alphabet|1|Der Text ist kein verschlüsselter Text."
  "too-long|1|Der Text ist kein verschlüsselter Text."
)
for case in "${cases[@]}"; do
  IFS='|' read -r input status fragment <<<"$case"
  must_refuse "$status" "$fragment" "$scratch/$input" "$cli" --key-file "$scratch/key" decode
done

# Wrong keys: a hundred of them, none gives a text back.
wrong_key="Der Schlüssel passt nicht, oder der Text ist beschädigt"
for i in $(seq 100); do
  must_refuse 1 "$wrong_key" "$scratch/block" env ORVANE_KEY="passwort$i" "$cli" decode
done

# Endless input: refused at the size limit, in bounded memory and time.
too_large="Der Text ist zu groß: höchstens 536870911 Bytes lassen sich verarbeiten."
# AddressSanitizer reserves terabytes of address space for itself, so under
# it only the time is bounded.
if grep -qa AddressSanitizer "$cli"; then limit=unlimited; else limit=1400000; fi
bounded() { (ulimit -v "$limit" && exec timeout 300 "$@"); }
must_refuse 1 "$too_large" /dev/zero bounded env ORVANE_KEY=k "$cli" --raw encode
# The same from a pipe, which says nothing of its size.
if (ulimit -v "$limit" && exec timeout 300 env ORVANE_KEY=k "$cli" --raw decode < <(cat /dev/zero)) \
  >"$scratch/out" 2>"$scratch/err"; then
  fail "endless pipe: status 0"
else
  status=$?
fi
[ "$status" -eq 1 ] || fail "endless pipe: status $status"
[ ! -s "$scratch/out" ] || fail "endless pipe: wrote on stdout"
grep -qF "$too_large" "$scratch/err" || fail "endless pipe: $(cat "$scratch/err")"

# An endless key file, and one whose first line is absurdly long.
must_refuse 1 "Schlüsseldatei „/dev/zero“: Der Schlüssel ist länger als 4096 Bytes" "$scratch/plain" \
  bounded "$cli" --key-file /dev/zero encode
head -c 5000 /dev/zero | tr '\0' 'k' >"$scratch/long-key"
must_refuse 1 "Schlüsseldatei „$scratch/long-key“: Der Schlüssel ist länger als 4096 Bytes" "$scratch/plain" \
  "$cli" --key-file "$scratch/long-key" encode
must_refuse 1 "ORVANE_KEY: Der Schlüssel ist länger als 4096 Bytes" "$scratch/plain" \
  env ORVANE_KEY="$(cat "$scratch/long-key")" "$cli" encode
head -c 4096 /dev/zero | tr '\0' 'k' >"$scratch/longest-key"
"$cli" --key-file "$scratch/longest-key" encode <"$scratch/plain" >/dev/null || fail "a key of 4096 bytes is refused"

# The input file cut short or changed while it is read: the whole result for
# the file as it was or as it is, or a refusal; never a crash, never part of
# a result with status 0.
head -c $((48 << 20)) /dev/urandom >"$scratch/big"
ORVANE_KEY=k "$cli" --raw encode <"$scratch/big" >"$scratch/big.want"
for change in truncate overwrite; do
  cp "$scratch/big" "$scratch/input"
  ORVANE_KEY=k "$cli" --raw encode <"$scratch/input" >"$scratch/out" 2>"$scratch/err" &
  pid=$!
  # As soon as the program has the file open.
  for _ in $(seq 200); do
    [ ! -e "/proc/$pid/fd/0" ] || break
    sleep 0.01
  done
  case $change in
  truncate) truncate -s $((1 << 20)) "$scratch/input" ;;
  overwrite) head -c $((48 << 20)) /dev/zero | dd of="$scratch/input" conv=notrunc status=none ;;
  esac
  if wait "$pid"; then status=0; else status=$?; fi
  case $status in
  0)
    ORVANE_KEY=k "$cli" --raw encode <"$scratch/input" >"$scratch/now.want"
    cmp -s "$scratch/out" "$scratch/big.want" || cmp -s "$scratch/out" "$scratch/now.want" ||
      fail "$change while reading: status 0 with another result"
    ;;
  1)
    [ ! -s "$scratch/out" ] || fail "$change while reading: refused, but wrote on stdout"
    grep -qF "orvane-cli: Die Eingabedatei hat sich beim Lesen verändert" "$scratch/err" ||
      fail "$change while reading: $(cat "$scratch/err")"
    ;;
  *) fail "$change while reading: status $status" ;;
  esac
done

# A regular file whose size the system reports as 0 but that has content
# (procfs, sysfs) is read to its end like a pipe: the same answer, status and
# message as the same bytes through a pipe, for both commands.
sized0=/proc/version
[ "$(stat -c %s "$sized0")" -eq 0 ] && [ -n "$(cat "$sized0")" ] || fail "$sized0 no longer reports size 0"
for command in encode decode; do
  for how in file pipe; do
    case $how in
    file) ORVANE_KEY=k "$cli" "$command" <"$sized0" >"$scratch/$how.out" 2>"$scratch/$how.err" && s=0 || s=$? ;;
    pipe) cat "$sized0" | ORVANE_KEY=k "$cli" "$command" >"$scratch/$how.out" 2>"$scratch/$how.err" && s=0 || s=$? ;;
    esac
    echo "$s" >"$scratch/$how.status"
  done
  for part in out err status; do
    cmp -s "$scratch/file.$part" "$scratch/pipe.$part" ||
      fail "$command <$sized0: $part differs from the pipe's: $(cat "$scratch/file.$part")"
  done
  # Its text is no block: encode gives its lines, decode finds nothing.
  case $command in
  encode) [ "$(cat "$scratch/file.status")" = 0 ] && [ -s "$scratch/file.out" ] || fail "encode <$sized0 gave nothing" ;;
  decode) [ "$(cat "$scratch/file.status")" = 1 ] && [ ! -s "$scratch/file.out" ] || fail "decode <$sized0 was not refused" ;;
  esac
done

# The system's own words come in German: output closed by the reader (with
# SIGPIPE ignored, as some shells and services leave it), and input left
# non-blocking, which is waited for rather than refused.
(trap '' PIPE && ORVANE_KEY=k "$cli" --raw encode <"$scratch/big" 2>"$scratch/err" | head -c 1 >/dev/null) || true
grep -qF "orvane-cli: Die Standardausgabe lässt sich nicht schreiben: Die Gegenseite hat die Verbindung geschlossen." \
  "$scratch/err" || fail "closed output: $(cat "$scratch/err")"
python3 - "$cli" "$scratch/block" "$scratch/plain" <<'PYTHON' || fail "non-blocking input"
import fcntl, os, subprocess, sys, time
cli, block, plain = sys.argv[1:]
read, write = os.pipe()
fcntl.fcntl(read, fcntl.F_SETFL, fcntl.fcntl(read, fcntl.F_GETFL) | os.O_NONBLOCK)
child = subprocess.Popen([cli, "--key-file", os.path.join(os.path.dirname(block), "key"), "decode"], stdin=read,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
os.close(read)
time.sleep(0.2)  # the program meets an empty non-blocking pipe first
os.write(write, open(block, "rb").read())
os.close(write)
out, err = child.communicate(timeout=60)
if child.returncode != 0 or out != open(plain, "rb").read():
    sys.exit("status %d: %r" % (child.returncode, err.decode()))
PYTHON

echo "damage: ok"
