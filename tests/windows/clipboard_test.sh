#!/usr/bin/env bash
# What the dialog leaves on the clipboard under Wine, whole: for Encode and
# Decode of texts beyond ASCII (umlauts with CR LF, a lone "€", a long text),
# every memory block of every format the program wrote (the text, and the
# history marks where it sets them) is read to its last byte (GlobalSize,
# through wclip.exe) and must hold exactly its data: the text's UTF-16 units
# and the NUL, a mark's DWORD 0. Whatever a block holds beyond that is
# memory of the program, which has just held the key and the plain text;
# Windows hands the whole block to any program that asks, and Wine's bridge
# hands it on to X. So the same is checked from the X side: a Linux program
# (xclip) receives exactly the text, with CR LF as LF (Wine's bridge turns
# one into the other).
#
#   clipboard_test.sh [ORVANE_EXE]     (default: the cross build's orvane.exe)
source "$(dirname "$0")/lib.sh"

ORVANE=${1:-$WIN_BUILD/app/orvane.exe}
t=$GUI_TMP
KEY='Geheimnis-42'

printf 'Grüße aus Köln\r\nZweite Zeile: Maß, Öl, €\r\n\r\nEnde\r\n' >"$t/umlauts.txt"
# One character: three bytes in UTF-8, one unit in UTF-16.
printf '€' >"$t/euro.txt"
python3 -c '
import random, sys
random.seed(19)
words = ["Zwischenablage", "Schlüssel", "Grüße", "Maß", "Öl", "€", "„zitiert“", "text", "\r\n", "\t"]
sys.stdout.buffer.write(" ".join(random.choice(words) for _ in range(20000)).encode())' >"$t/long.txt"
printf '\0\0\0\0' >"$t/dword0"

# The formats the program writes, and what each block must hold: the text, or
# a DWORD 0. CF_TEXT (#1), CF_OEMTEXT (#7) and CF_LOCALE (#16) are made by
# the system from the text, not by the program.
MARKS="ExcludeClipboardContentFromMonitorProcessing CanIncludeInClipboardHistory CanUploadToCloudClipboard"
SYSTEM_MADE="#1 #7 #16"

# one_of WORD LIST: WORD is one of LIST's words.
one_of() { case " $2 " in *" $1 "*) return 0 ;; esac; return 1; }

# block_is EXPECTED ACTUAL WHAT: the block has exactly EXPECTED's bytes; else
# shows the sizes and what lies beyond the data.
block_is()
{
    cmp -s "$1" "$2" && return 0
    local want have
    want=$(wc -c <"$1")
    have=$(wc -c <"$2")
    echo "$3: $have bytes where its data is $want" >&2
    if [ "$have" -gt "$want" ] && cmp -s "$1" <(head -c "$want" "$2"); then
        echo "the data is right; beyond it:" >&2
        tail -c +"$((want + 1))" "$2" | od -An -c | head -n 6 >&2
    else
        cmp "$1" "$2" >&2 || true
    fi
    gui_fail "$3: more or other than its data"
}

# blocks_hold TEXT WHAT: every block of every format the program wrote holds
# exactly its data, the text being TEXT's UTF-8 bytes.
blocks_hold()
{
    local text=$1 what=$2 format expected
    { iconv -f UTF-8 -t UTF-16LE "$text"; printf '\0\0'; } >"$t/text.block"
    wclip formats >"$t/formats" || gui_fail "$what: wclip could not list the formats"
    grep -qx '#13' "$t/formats" || gui_fail "$what: no CF_UNICODETEXT on the clipboard"
    local checked=()
    while read -r format; do
        one_of "$format" "$SYSTEM_MADE" && continue
        if [ "$format" = '#13' ]; then
            expected=$t/text.block
        elif one_of "$format" "$MARKS"; then
            expected=$t/dword0
        else
            gui_fail "$what: a format the program does not write: $format"
        fi
        wclip block "$format" </dev/null >"$t/block" || gui_fail "$what: wclip could not read the block of $format"
        block_is "$expected" "$t/block" "$what, $format"
        checked+=("$format")
    done <"$t/formats"
    gui_log "$what: each block exactly its data (${checked[*]}; the text $(wc -c <"$t/text.block") bytes)"
}

# x_holds FILE: the X side of the clipboard (UTF8_STRING, as a GTK or Qt
# program asks for it) gives exactly FILE's bytes.
x_holds() { xclip -selection clipboard -o -t UTF8_STRING >"$t/x.out" 2>/dev/null && cmp -s "$t/x.out" "$1"; }

# x_side_holds TEXT WHAT: a Linux program receives exactly the text, CR LF
# as LF. Wine hands the clipboard on to X a moment after the write: waits
# for it.
x_side_holds()
{
    perl -0777 -pe 's/\r\n/\n/g' "$1" >"$t/x.expected"
    poll "$GUI_TIMEOUT" x_holds "$t/x.expected" || block_is "$t/x.expected" "$t/x.out" "$2, the X side"
    gui_log "$2: the X side received exactly the $(wc -c <"$t/x.out") bytes"
}

orvane_start

# The key field has the focus at the start; Tab goes on to Encode.
orvane_type "$KEY"
orvane_keys Tab

for name in umlauts euro long; do
    text=$t/$name.txt
    ORVANE_KEY=$KEY "$NATIVE_CLI" encode <"$text" >"$t/$name.uue"

    clip_set_text "$text"
    orvane_keys space
    poll "$GUI_TIMEOUT" clip_holds "$t/$name.uue" \
        || must_equal "$t/$name.uue" "$t/held" "$name: Encode did not give the native bytes"
    blocks_hold "$t/$name.uue" "$name: Encode"
    x_side_holds "$t/$name.uue" "$name: Encode"

    # Decode's button is next; then back to Encode for the next text.
    orvane_keys Tab space
    poll "$GUI_TIMEOUT" clip_holds "$text" || must_equal "$text" "$t/held" "$name: Decode did not give the text back"
    blocks_hold "$text" "$name: Decode"
    x_side_holds "$text" "$name: Decode"
    orvane_keys shift+Tab
done

echo "orvane.exe: every clipboard block holds exactly its data"
