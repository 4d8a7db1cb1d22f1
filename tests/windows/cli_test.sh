#!/usr/bin/env bash
# orvane-cli.exe under Wine gives the native orvane-cli's bytes: standard
# input and output in binary mode (CR LF, lone CR and Ctrl+Z pass untouched),
# umlaut keys from ORVANE_KEY and from a key file (also one whose name is
# outside the ANSI code page), --raw data, and the same
# refusals with empty output and status 1. On a console the German messages
# appear as written.
source "$(dirname "$0")/lib.sh"

EXE=$WIN_BUILD/cli/orvane-cli.exe
t=$GUI_TMP

printf 'Grüße aus Köln\r\nZweite Zeile mit €, „Anführung“ und ß\r\n\r\nEnde ohne Zeilenende' >"$t/crlf.txt"
printf 'a\tb\rc\nd\r\r\ne' >"$t/controls.txt"
# Ctrl+Z ends a text-mode stream on Windows: in binary mode it arrives, and
# is refused as the native program refuses it.
printf 'vor\032nach\r\n' >"$t/ctrlz.txt"
python3 -c 'import sys; sys.stdout.buffer.write(bytes(range(256)) * 3)' >"$t/binary.bin"
python3 -c '
import random, sys
random.seed(7)
words = ["Zwischenablage", "Schlüssel", "Grüße", "Maß", "Öl", "text", "\r\n", "\n", "\t", "€"]
sys.stdout.buffer.write(" ".join(random.choice(words) for _ in range(40000)).encode())' >"$t/large.txt"
printf 'schlüssel-aus-datei\r\nzweite Zeile zählt nicht\r\n' >"$t/key.txt"
printf 'Łódź\r\n' >"$t/not1252.txt"
printf 'kein uuencodierter Text\r\n' >"$t/garbage.txt"

# run KEY INPUT ARGS...: runs both programs; leaves $t/{native,win}.{out,err,rc}.
run()
{
    local key=$1 input=$2
    shift 2
    local rc=0
    ORVANE_KEY=$key "$NATIVE_CLI" "$@" <"$input" >"$t/native.out" 2>"$t/native.err" || rc=$?
    echo "$rc" >"$t/native.rc"
    rc=0
    ORVANE_KEY=$key wine "$EXE" "$@" <"$input" >"$t/win.out" 2>"$t/win.err.raw" || rc=$?
    echo "$rc" >"$t/win.rc"
    # Standard error is a text stream on Windows: LF goes out as CR LF.
    tr -d '\r' <"$t/win.err.raw" >"$t/win.err"
}

# agree NAME KEY INPUT ARGS...: the same output, messages and status; success.
agree()
{
    local name=$1
    shift
    run "$@"
    [ "$(cat "$t/native.rc")" = 0 ] || gui_fail "$name: the native orvane-cli failed: $(cat "$t/native.err")"
    [ "$(cat "$t/win.rc")" = 0 ] || gui_fail "$name: orvane-cli.exe exited with $(cat "$t/win.rc"): $(cat "$t/win.err")"
    must_equal "$t/native.out" "$t/win.out" "$name: orvane-cli.exe's output differs from the native bytes"
    [ ! -s "$t/win.err" ] || gui_fail "$name: orvane-cli.exe said: $(cat "$t/win.err")"
    gui_log "$name: same $(wc -c <"$t/win.out") bytes"
}

# must_refuse NAME KEY INPUT ARGS...: status 1, no output, the native message.
must_refuse()
{
    local name=$1
    shift
    run "$@"
    [ "$(cat "$t/native.rc")" = 1 ] || gui_fail "$name: the native orvane-cli did not refuse"
    [ "$(cat "$t/win.rc")" = 1 ] || gui_fail "$name: orvane-cli.exe exited with $(cat "$t/win.rc"), not 1"
    [ ! -s "$t/win.out" ] || gui_fail "$name: orvane-cli.exe wrote output although it refused"
    must_equal "$t/native.err" "$t/win.err" "$name: orvane-cli.exe's message differs"
    gui_log "$name: refused: $(cat "$t/win.err")"
}

agree "CR LF and umlauts" 'Schlüssel' "$t/crlf.txt" encode
cp "$t/native.out" "$t/crlf.uue"
agree "decode of CR LF and umlauts" 'Schlüssel' "$t/crlf.uue" decode
must_equal "$t/crlf.txt" "$t/win.out" "decode did not give back the CR LF text"
agree "tab, lone CR" 'k' "$t/controls.txt" encode
cp "$t/native.out" "$t/controls.uue"
agree "decode of tab, lone CR" 'k' "$t/controls.uue" decode
agree "--raw bytes 0-255" 'ä' "$t/binary.bin" --raw encode
cp "$t/native.out" "$t/binary.uue"
agree "--raw decode" 'ä' "$t/binary.uue" --raw decode
must_equal "$t/binary.bin" "$t/win.out" "--raw decode did not give back the bytes"
agree "large text" 'Maß' "$t/large.txt" encode
agree "key file with umlauts" 'unused' "$t/crlf.txt" --key-file "$t/key.txt" encode

# Key files named in characters that the ANSI code page (Windows-1252 here)
# cannot hold, in a folder named likewise (a user name in Cyrillic), and one
# it can: the arguments arrive in UTF-16 and the file is opened by its
# Unicode name. Narrow arguments would turn the Cyrillic and Greek letters
# into "?".
mkdir "$t/Пользователь"
for name in Пользователь/ключ.txt κλειδί.txt Schlüssel€.txt; do
    cp "$t/key.txt" "$t/$name"
    agree "key file $name" 'unused' "$t/crlf.txt" --key-file "$t/$name" encode
done
agree "--key-file= with a Greek name" 'unused' "$t/crlf.txt" "--key-file=$t/κλειδί.txt" encode

must_refuse "empty key" '' "$t/crlf.txt" encode
must_refuse "text outside Windows-1252" 'k' "$t/not1252.txt" encode
must_refuse "key outside Windows-1252" 'Ł' "$t/crlf.txt" encode
must_refuse "not uuencoded" 'k' "$t/garbage.txt" decode
must_refuse "Ctrl+Z in a text" 'k' "$t/ctrlz.txt" encode
must_refuse "wrong key" 'falsch' "$t/crlf.uue" decode
# The message names a missing key file as it was given.
must_refuse "missing key file, Cyrillic name" 'k' "$t/crlf.txt" --key-file "$t/Пользователь/нет.txt" encode

# On a console (a pseudo-terminal, which Wine turns into one), the messages
# read as written, umlauts and quotation marks included.
on_console()
{
    LANG=C.UTF-8 script -qec "$1" /dev/null >"$t/console.raw" 2>&1 || true
    # The console's redrawing, as escape sequences, out; cursor moves as spaces.
    perl -pe 's/\e\[(\d*)C/" " x ($1||1)/ge; s/\e\[[?0-9;]*[A-Za-z]//g; s/\e\][^\a]*\a//g; s/\r//g' \
        "$t/console.raw" >"$t/console.txt"
}
on_console "wine '$EXE' bogus"
grep -qF '„orvane-cli --help“ gibt weitere Informationen.' "$t/console.txt" \
    || { cat "$t/console.txt" >&2; gui_fail "the console shows the usage message garbled"; }
on_console "ORVANE_KEY= wine '$EXE' encode <'$t/crlf.txt'"
grep -qF 'ORVANE_KEY: Bitte zuerst einen Schlüssel eingeben.' "$t/console.txt" \
    || { cat "$t/console.txt" >&2; gui_fail "the console shows the refusal garbled"; }
on_console "wine '$EXE' --help"
grep -qF 'Verschlüsselt den Text auf der Standardeingabe (encode) oder entschlüsselt' "$t/console.txt" \
    || { cat "$t/console.txt" >&2; gui_fail "the console shows the help garbled"; }
gui_log "console: messages shown as written"

echo "orvane-cli.exe: all cases passed"
