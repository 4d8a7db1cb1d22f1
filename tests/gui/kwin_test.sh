#!/usr/bin/env bash
# The dialog as a native Wayland client of KDE's compositor, kwin, nested in
# a private Xvfb, with KDE's clipboard manager Klipper beside it, as Plasma
# runs them. Klipper honours x-kde-passwordManagerHint = secret and puts its
# newest entry back on a clipboard that has lost its owner:
#   - copy a text, Encode, exit: the clipboard holds the encrypted text, not
#     the plain text (which Klipper gave back while Encode's result carried
#     the mark);
#   - Decode, exit: the clipboard holds the encrypted text again, and
#     Klipper's history (over D-Bus) holds it and not the decoded text.
# Skips itself, loudly, only where kwin cannot start.
source "$(dirname "$0")/wayland.sh"
: "${ORVANE_CLI:?ORVANE_CLI must name the orvane-cli binary}"

# Debian gives kwin_wayland a file capability (CAP_SYS_NICE); where a process
# may not gain it, as in a container, the kernel refuses to run it at all.
# A copy has none, and kwin does without.
nested_start kwin '
    kwin=${0%/*}/kwin_wayland
    cp "$(command -v kwin_wayland)" "$kwin"
    "$kwin" --x11-display "$DISPLAY" --socket wayland-orvane --width 1000 --height 700 & echo $! >"$0"
    until [ -S "$XDG_RUNTIME_DIR/wayland-orvane" ]; do sleep 0.1; done
    WAYLAND_DISPLAY=wayland-orvane QT_QPA_PLATFORM=wayland klipper & echo $! >>"$0"
    wait' kwin_wayland klipper dbus-send
work=$GUI_TMP/work

klipper_call() { DBUS_SESSION_BUS_ADDRESS=$NESTED_BUS timeout 10 dbus-send --session --print-reply --dest=org.kde.klipper /klipper "org.kde.klipper.klipper.$1"; }
klipper_ready() { klipper_call getClipboardContents >/dev/null 2>&1; }
poll 30 klipper_ready || gui_fail "Klipper does not answer over D-Bus"
nested_adopt
gui_log "kwin $("$GUI_TMP/kwin_wayland" --version 2>/dev/null | awk '{ print $2 }') nested in Xvfb $DISPLAY, with Klipper"

printf 'Dritter Klartext' >"$work/plain"
ORVANE_KEY=k "$ORVANE_CLI" encode <"$work/plain" >"$work/plain.k"
printf 'streng-geheim 4711' >"$work/secret"
ORVANE_KEY=k "$ORVANE_CLI" encode <"$work/secret" >"$work/secret.k"

# --- Copy, Encode, exit: the encrypted text stays.
orvane_by_keys encode "$work/plain" k "$work/plain.k"
import -window root "$GUI_DIR/screen.png" 2>/dev/null || true
orvane_close "after Encode" 10
poll "$WL_STEP_TIMEOUT" clip_holds "$work/plain.k" ||
    gui_fail "after Encode and exit the clipboard holds $(clip_now), not the encrypted text"
gui_log "copy, Encode, exit: the encrypted text stays"

# --- Decode, exit: Klipper gives back the encrypted text, and never had the
# decoded one.
orvane_by_keys decode "$work/secret.k" k "$work/secret"
orvane_close "after Decode" 10
poll "$WL_STEP_TIMEOUT" clip_holds "$work/secret.k" || gui_fail "after Decode and exit the clipboard holds $(clip_now)"
klipper_call getClipboardHistoryMenu >"$GUI_DIR/klipper-history.txt" || gui_fail "Klipper's history did not answer"
! grep -qF "$(cat "$work/secret")" "$GUI_DIR/klipper-history.txt" || gui_fail "Klipper's history holds the decoded text"
grep -qF "$(tr -d '\r\n' <"$work/plain.k")" "$GUI_DIR/klipper-history.txt" || gui_fail "Klipper's history lacks Encode's result"
gui_log "Decode, exit: the encrypted text back, the decoded text not in Klipper's history"

echo "kwin: all checks passed"
