#!/usr/bin/env bash
# Encode and Decode through the real clipboard: known results, round trips of
# texts of every kind and size, and Decode of framed text and of a block
# inside a mail.
source "$(dirname "$0")/x11.sh"
gui_start
work=$GUI_TMP/work
mkdir -p "$work"

# expected_length FILE: characters of the encoded text for FILE's Windows-1252
# bytes: full lines of 45 bytes are 63 characters with CR LF.
expected_length()
{
    local bytes full rest
    bytes=$(iconv -f UTF-8 -t WINDOWS-1252 "$1" | wc -c)
    full=$((bytes / 45))
    rest=$((bytes % 45))
    echo $((full * 63 + (rest > 0 ? 1 + 4 * ((rest + 2) / 3) + 2 : 0)))
}

# check_encoded FILE ENCODED: data lines only, each ending in CR LF, of the
# length that FILE's bytes call for.
check_encoded()
{
    local length
    length=$(wc -c <"$2")
    [ "$length" -eq "$(expected_length "$1")" ] || gui_fail "$1: encoded to $length characters, expected $(expected_length "$1")"
    ! LC_ALL=C grep -qv $'^[!-`]*\r$' "$2" || gui_fail "$1: the encoded text holds more than data lines"
    [ "$(tail -c 2 "$2" | od -An -c | tr -d ' ')" = '\r\n' ] || gui_fail "$1: the encoded text does not end in CR LF"
}

# round_trip NAME KEY: Encode of file NAME with KEY, then Decode, gives it back.
round_trip()
{
    local text=$work/$1
    clip_set_text "$text"
    orvane_set_key "$2"
    orvane_run encode "$text" "$text.enc"
    check_encoded "$text" "$text.enc"
    orvane_run decode "$text.enc" "$text.dec"
    cmp -s "$text" "$text.dec" || gui_fail "$1: Decode did not give the text back"
    gui_log "$1: round trip with the key \"$2\""
}

orvane_start

# --- Known results: "abc" is 7 characters, whatever the key; the letters of
# Windows-1252 encode as their single bytes, under a key that holds them too.
printf 'abc' >"$work/abc"
printf '#3DA'"'"'\r\n' >"$work/abc.expected"
printf '\u00e4\u00f6\u00fc\u00df\u20ac\u201c\u201d' >"$work/letters"
printf "'\$NIP\`\`\\\\#%%B\`@\r\n" >"$work/letters.expected"
round_trip abc k
cmp -s "$work/abc.enc" "$work/abc.expected" || gui_fail "\"abc\" encoded to $(od -c "$work/abc.enc")"
round_trip letters "Schl$(printf '\u00fc')ssel"
cmp -s "$work/letters.enc" "$work/letters.expected" || gui_fail "the letters encoded to $(od -c "$work/letters.enc")"

# --- Round trips.
printf 'Hello, World! 0123456789 ~`!@#$%%^&*()_+-={}[]|\\:;"<>,.?/' >"$work/ascii"
printf 'x' >"$work/one-byte"
printf 'Zw\u00f6lf Boxk\u00e4mpfer jagen Viktor quer \u00fcber Sylt.' >"$work/45-bytes"
[ "$(expected_length "$work/45-bytes")" -eq 63 ] || gui_fail "the 45-byte text is not 45 bytes"
printf 'Erste Zeile\r\nzweite Zeile\nGr\u00fc\u00dfe \u2013 \u201eZitat\u201c \u20ac 5\r\n\r\nLetzte Zeile ohne Ende' >"$work/lines"
python3 -c '
import random, sys
random.seed(7)
alphabet = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789 .,;:!?-\u00e4\u00f6\u00fc\u00df\u20ac\n"
text = "".join(random.choice(alphabet) for _ in range(1 << 20))
sys.stdout.buffer.write(text.encode("cp1252")[: 1 << 20].decode("cp1252").encode("utf-8"))
' >"$work/1-mib"
[ "$(iconv -f UTF-8 -t WINDOWS-1252 "$work/1-mib" | wc -c)" -eq 1048576 ] || gui_fail "the large text is not 1 MiB"

round_trip ascii "k"
round_trip one-byte "1"
round_trip 45-bytes "$(printf '\u20ac')uro-Schl$(printf '\u00fc')ssel"
round_trip lines "mehrere Zeilen"
round_trip 1-mib "gro$(printf '\u00df')"

# --- Decode reads a frame with LF line ends, and a block inside a mail.
orvane_set_key "mehrere Zeilen"
{
    printf 'begin 644 nachricht.txt\n'
    tr -d '\r' <"$work/lines.enc"
    printf '`\nend\n'
} >"$work/framed"
clip_set_text "$work/framed"
orvane_run decode "$work/framed" "$work/out"
cmp -s "$work/out" "$work/lines" || gui_fail "the framed text with LF line ends did not decode"

{
    printf 'Hallo Bob,\r\n\r\nhier die Nachricht:\r\n\r\n'
    sed 's/^/> /' "$work/lines.enc"
    printf '> \r\nGr\u00fc\u00dfe\r\nAlice\r\n'
} >"$work/mail"
clip_set_text "$work/mail"
orvane_run decode "$work/mail" "$work/out"
cmp -s "$work/out" "$work/lines" || gui_fail "the block inside the mail did not decode"

orvane_close
echo "commands: all checks passed"
