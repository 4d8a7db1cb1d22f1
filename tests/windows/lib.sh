# Helpers for the tests of the Windows programs under Wine. Source it from a
# bash test script; scripts/test-windows.sh provides the environment:
#
#   WINEPREFIX, DISPLAY   one Wine prefix and one Xvfb (with openbox) per run,
#                         the wineserver kept running between programs
#   WIN_BUILD             the cross build tree (build-win)
#   NATIVE_CLI            the native orvane-cli, whose bytes are the reference
#
# Every wait polls with a timeout (WIN_TIMEOUT seconds); nothing relies on a
# fixed sleep.

set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"

: "${WINEPREFIX:?}" "${DISPLAY:?}" "${WIN_BUILD:?}" "${NATIVE_CLI:?}"
export WINEDEBUG=${WINEDEBUG:--all}
WIN_TIMEOUT=${WIN_TIMEOUT:-60}
WCLIP=$WIN_BUILD/tests/windows/wclip.exe
WIN_TMP=$(mktemp -d "${TMPDIR:-/tmp}/orvane-wintest.XXXXXX")
WIN_PIDS=()

win_log() { echo "-- $*" >&2; }

win_fail()
{
    echo "FAIL: $*" >&2
    if [ -s "$WIN_TMP/orvane.err" ]; then
        echo "---- orvane's stderr:" >&2
        tail -n 20 "$WIN_TMP/orvane.err" >&2
    fi
    import -window root "$WIN_TMP/failure.png" 2>/dev/null && cp "$WIN_TMP/failure.png" "${TMPDIR:-/tmp}/orvane-wine-failure.png" \
        && echo "screen: ${TMPDIR:-/tmp}/orvane-wine-failure.png" >&2
    exit 1
}

win_cleanup()
{
    local status=$?
    stop_pids "${WIN_PIDS[@]}"
    rm -rf "$WIN_TMP"
    exit "$status"
}
trap win_cleanup EXIT
trap 'exit 130' INT TERM

# Every wait: poll SECONDS COMMAND... (tests/lib/common.sh).

# The Windows clipboard itself, through wclip.exe.
wclip() { wine "$WCLIP" "$@"; }

# wclip_set FILE: the clipboard holds FILE's UTF-8 text as CF_UNICODETEXT.
wclip_set()
{
    wclip set <"$1" || win_fail "wclip could not set the clipboard"
    wclip_holds "$1" || win_fail "the clipboard does not hold what wclip set"
}

# wclip_holds FILE: the clipboard's text is exactly FILE's bytes.
wclip_holds()
{
    wclip get >"$WIN_TMP/held" 2>/dev/null && cmp -s "$WIN_TMP/held" "$1"
}

# must_equal EXPECTED ACTUAL WHAT: the two files have the same bytes.
must_equal()
{
    cmp -s "$1" "$2" && return 0
    echo "expected:" >&2
    od -c "$1" | head -n 8 >&2
    echo "actual:" >&2
    od -c "$2" | head -n 8 >&2
    win_fail "$3"
}
