#!/usr/bin/env bash
# The dialog and orvane-cli give the same bytes for the same text and key,
# both ways: Encode of texts of every kind, and Decode of a block in a mail.
source "$(dirname "$0")/x11.sh"
: "${ORVANE_CLI:?ORVANE_CLI must name the orvane-cli binary}"
gui_start
work=$GUI_TMP/work
mkdir -p "$work"

printf 'abc' >"$work/short"
printf 'Gr\u00fc\u00dfe aus K\u00f6ln \u2013 \u201eso\u201c \u20ac 5\r\nzweite Zeile\nohne Ende' >"$work/letters"
head -c 3000 /dev/urandom | base64 >"$work/lines"

orvane_start

# Key and text in one table: NAME KEY.
while read -r name key; do
    text=$work/$name
    clip_set_text "$text"
    orvane_set_key "$key"
    orvane_run encode "$text" "$text.dialog"
    ORVANE_KEY=$key "$ORVANE_CLI" encode <"$text" >"$text.cli"
    cmp -s "$text.dialog" "$text.cli" || gui_fail "$name: the dialog and orvane-cli encode differently"

    # Decode of the block inside a mail, again by both.
    { printf 'Hallo,\n\n'; sed 's/^/> /' "$text.cli"; printf '\nGru\u00df\n-- \nAlice\n'; } >"$text.mail"
    clip_set_text "$text.mail"
    orvane_run decode "$text.mail" "$text.back.dialog"
    ORVANE_KEY=$key "$ORVANE_CLI" decode <"$text.mail" >"$text.back.cli"
    cmp -s "$text.back.dialog" "$text.back.cli" || gui_fail "$name: the dialog and orvane-cli decode differently"
    cmp -s "$text.back.cli" "$text" || gui_fail "$name: the mail did not decode to the text"
    gui_log "$name: the dialog and orvane-cli agree with the key \"$key\""
done <<EOT
short k
letters Schl$(printf '\u00fc')ssel
lines lang-und-geheim-1234567890
EOT

orvane_close
