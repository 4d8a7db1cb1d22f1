# The one place that sets up and ends the Wine session in which the Windows
# programs are tested: a private Xvfb with openbox, a fresh 64-bit Wine
# prefix below a scratch folder, and one wineserver kept for the whole run
# (each program would otherwise pay for starting it). Sourced by
# scripts/test-windows.sh; the tests themselves (tests/windows/lib.sh) only
# use the session they are given.
source "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"

WINE_SESSION_PIDS=()

# wine_session_start DIR: starts the session in DIR (which must exist and is
# left to the caller to remove), with HOME and the XDG folders inside it;
# exports DISPLAY and WINEPREFIX.
wine_session_start()
{
    local dir=$1
    export HOME=$dir/home XDG_CACHE_HOME=$dir/cache XDG_CONFIG_HOME=$dir/config LANG=C.UTF-8 LC_ALL=C.UTF-8
    mkdir -p "$HOME"
    export WINEPREFIX=$dir/prefix WINEARCH=win64 WINEDEBUG=-all
    # No Mono or Gecko download prompts: nothing here needs .NET or a browser.
    export WINEDLLOVERRIDES="mscoree,mshtml="

    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
    WINE_SESSION_PIDS+=($!)
    display_known() { grep -qx '[0-9][0-9]*' "$dir/display"; }
    poll 20 display_known || { echo "wine.sh: Xvfb did not start" >&2; return 1; }
    export DISPLAY=:$(cat "$dir/display")
    openbox --sm-disable >"$dir/openbox.log" 2>&1 &
    WINE_SESSION_PIDS+=($!)

    # The persistent wineserver must come first: once wineboot has started a
    # server of its own, asking for a persistent one fails.
    mkdir -p "$WINEPREFIX"
    wineserver -p
    wineboot -i >"$dir/wineboot.log" 2>&1 || { cat "$dir/wineboot.log" >&2; return 1; }
    wine cmd /c exit 0 >/dev/null 2>&1
}

# wine_session_stop: the wineserver of the prefix and everything that runs
# in it, then openbox and Xvfb.
wine_session_stop()
{
    [ -z "${WINEPREFIX:-}" ] || wineserver -k 2>/dev/null || true
    stop_pids "${WINE_SESSION_PIDS[@]}"
    WINE_SESSION_PIDS=()
}
