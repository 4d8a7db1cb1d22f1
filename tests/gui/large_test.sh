#!/usr/bin/env bash
# Encode of a text of 2^29 bytes, one more than the encoder takes: refused
# with its message, and the half gigabyte stays on the clipboard unchanged.
# The toolkit holds such a text as wide characters, several times over, so
# this needs some 8 GiB of memory; it skips (exit 77) where there is less.
source "$(dirname "$0")/x11.sh"

available_kib=$(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo)
if [ "$available_kib" -lt $((10 * 1024 * 1024)) ]; then
    echo "large: skipped, $((available_kib / 1024)) MiB of memory available, 10 GiB needed"
    exit 77
fi

GUI_TIMEOUT=300 # half a gigabyte through the X server, more than once
gui_start
big=$GUI_TMP/2-to-29
head -c $((1 << 29)) /dev/zero | tr '\0' a >"$big"
clip_set_text "$big"

orvane_start
orvane_set_key k
orvane_click encode
orvane_expect_message "$(printf 'Der Text ist zu gro\u00df: h\u00f6chstens 536870911 Bytes lassen sich verarbeiten.')"
clip_holds "$big" || gui_fail "the text on the clipboard changed"

orvane_close
echo "large: all checks passed"
