# The Wine backend of the end-to-end tests (tests/gui/lib.sh), for the
# Windows programs: the dialog found by its title on the X server that Wine
# draws on, driven by the keyboard alone, the Windows clipboard itself read
# and written by wclip.exe. Source it from a bash test script;
# scripts/test-windows.sh provides the environment:
#
#   WINEPREFIX, DISPLAY   one Wine prefix and one Xvfb (with openbox) per run,
#                         the wineserver kept running between programs
#   WIN_BUILD             the cross build tree (build-win)
#   NATIVE_CLI            the native orvane-cli, whose bytes are the reference
#
# ORVANE is the orvane.exe that orvane_start starts (the cross build's by
# default). A test's logs and a screenshot of a failure stay in
# build-win/tests/windows/<test>/ (GUI_ARTIFACTS): in the clone's own build
# tree, so that two runs on one machine never share them. Every wait polls with
# a timeout (GUI_TIMEOUT seconds, WIN_TIMEOUT for Wine's slower steps);
# nothing relies on a fixed sleep.

: "${WINEPREFIX:?}" "${DISPLAY:?}" "${WIN_BUILD:?}" "${NATIVE_CLI:?}"
# Wine starts programs and passes keys on more slowly than an X client.
GUI_TIMEOUT=${WIN_TIMEOUT:-60}
GUI_KEY_DELAY=80 GUI_TYPE_DELAY=80
GUI_ARTIFACTS=${GUI_ARTIFACTS:-$WIN_BUILD/tests/windows/$(basename "$0" .sh)}
source "$(dirname "${BASH_SOURCE[0]}")/../gui/lib.sh"

export WINEDEBUG=${WINEDEBUG:--all}
ORVANE=${ORVANE:-$WIN_BUILD/app/orvane.exe}
WCLIP=$WIN_BUILD/tests/windows/wclip.exe
# The session is Wine's; this only adds the scratch folder and the cleanup.
gui_session wine

# ---------------------------------------------------------------------------
# The Windows clipboard itself, through wclip.exe.

wclip() { wine "$WCLIP" "$@"; }

# clip_set FILE TYPE: the clipboard holds FILE's UTF-8 text as
# CF_UNICODETEXT (the only type wclip writes).
clip_set()
{
    wclip set <"$1" || gui_fail "wclip could not set the clipboard"
    clip_holds "$1" || gui_fail "the clipboard does not hold what wclip set"
}

clip_set_text() { clip_set "$1" text; }

# clip_get FILE: the clipboard's text as UTF-8.
clip_get() { wclip get >"$1" 2>/dev/null; }

# The formats on the clipboard, one a line.
clip_targets() { wclip formats; }

clip_is_empty() { [ -z "$(wclip formats)" ]; }

# must_equal EXPECTED ACTUAL WHAT: the two files have the same bytes.
must_equal()
{
    cmp -s "$1" "$2" && return 0
    echo "expected:" >&2
    od -c "$1" | head -n 8 >&2
    echo "actual:" >&2
    od -c "$2" | head -n 8 >&2
    gui_fail "$3"
}

# ---------------------------------------------------------------------------
# The dialog.

# orvane_exec ARGS...: orvane.exe under Wine, with its messages copied to
# stderr; replaces the calling (background) shell, so that $! is its pid.
orvane_exec() { ORVANE_LOG_STDERR=1 exec wine "$ORVANE" "$@"; }

orvane_find_window()
{
    ORVANE_WIN=$(xdotool search --onlyvisible --name '^Orvane$' 2>/dev/null | head -n 1)
    [ -n "$ORVANE_WIN" ]
}

orvane_wait_shown()
{
    poll "$GUI_TIMEOUT" orvane_find_window || gui_fail "the dialog did not appear"
    xdotool windowactivate --sync "$ORVANE_WIN" 2>/dev/null || true
    poll "$GUI_TIMEOUT" orvane_is_active || gui_fail "the dialog did not get the focus"
}

orvane_is_active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$ORVANE_WIN" ]; }

orvane_activate()
{
    orvane_is_active || xdotool windowactivate "$ORVANE_WIN" 2>/dev/null || true
    poll "$GUI_TIMEOUT" orvane_is_active || gui_fail "could not activate the dialog"
}

orvane_click() { gui_fail "a click: the tests under Wine drive the dialog by the keyboard"; }

orvane_screenshot() { import -window "$ORVANE_WIN" "$1"; }

# Wine's message box has a window of its own, and the focus, until it is
# closed; it is titled in German, from wxWidgets' catalogue in the program.
orvane_has_error_box()
{
    local active
    active=$(xdotool getactivewindow 2>/dev/null) && [ -n "$active" ] && [ "$active" != "$ORVANE_WIN" ] &&
        [ "$(xdotool getwindowname "$active" 2>/dev/null)" = "$error_title" ]
}

orvane_activate_error_box() { :; }
