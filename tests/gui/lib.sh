# The one shell library of the dialog's end-to-end tests: waits, failure
# reports, cleanup, the scratch session, the answers most tests start from,
# and the dialog's steps that read the same on every display system. A test
# sources the backend of its display system, which sources this file:
#
#   x11.sh      Xvfb with openbox, the clipboard through xclip
#   wayland.sh  sway or a desktop's compositor (mutter, kwin) in an Xvfb, the
#               clipboard through wl-copy and wl-paste
#   ../windows/lib.sh  the Windows programs under Wine, the clipboard
#               through wclip.exe
#
# Each backend starts its session (gui_start, wl_start, nested_start, or
# for Wine gui_session in the Wine session that scripts/test-windows.sh
# set up) and defines the same few functions, which the steps here call:
#
#   clip_set FILE TYPE, clip_set_text FILE, clip_get FILE [TYPE],
#   clip_targets, clip_is_empty       the clipboard
#   orvane_exec ARGS...        exec the program in the session's environment
#   orvane_wait_shown          after the start: shown, settled, with the focus
#   orvane_is_active, orvane_activate
#   orvane_click key|encode|decode, orvane_screenshot FILE
#   orvane_has_error_box, orvane_activate_error_box
#
#   source "$(dirname "$0")/x11.sh"
#   gui_start; gui_work            # the session; $work with abc and abc.k
#   clip_set_text "$work/abc"
#   orvane_start [args...]         # the dialog, shown and settled
#   orvane_set_key k; orvane_run encode "$work/abc" "$work/out"
#   orvane_close                   # Alt+F4, exit code 0
#
# Environment: ORVANE, the binary (required); GUI_ARTIFACTS, a directory for
# logs and screenshots that outlives the test (a temporary one otherwise);
# GUI_TIMEOUT, the seconds that any single wait may take.
#
# Every wait polls with a timeout; nothing relies on a fixed sleep.

set -euo pipefail

GUI_LIB_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
GUI_TIMEOUT=${GUI_TIMEOUT:-20}
GUI_KEY_DELAY=${GUI_KEY_DELAY:-12} # ms between keys (xdotool's own); Wine and nested compositors need more
GUI_TYPE_DELAY=${GUI_TYPE_DELAY:-15}
# Debian's own Python, which has the system's modules (pyatspi) and starts
# at once; a python3 earlier on PATH may be a slow wrapper, as pyenv's is.
GUI_PYTHON=${GUI_PYTHON:-$(command -v /usr/bin/python3 || command -v python3)}
GUI_PIDS=()        # every process we started, ended by pid on exit
CLIP_PIDS=()       # the clipboard owners among them
GUI_REMOVE=()      # folders of the test's own, removed on exit
ORVANE_PID=
ORVANE_WIN=
ORVANE_RC=
ORVANE_ERR_SEEN=0  # lines of orvane's stderr already looked at
ORVANE_MESSAGE=
declare -A LAYOUT=()

# Every wait: poll SECONDS COMMAND... (tests/lib/common.sh), which refuses a
# condition written as `test` or `[`, since that is expanded only once.
source "$GUI_LIB_DIR/../lib/common.sh"

gui_log() { echo "-- $*" >&2; }

gui_fail()
{
    echo "FAIL: $*" >&2
    if [ -n "$ORVANE_PID" ] && ! orvane_alive; then
        echo "(orvane has exited)" >&2
    elif [ -n "$ORVANE_PID" ]; then
        # What a program that should have ended is doing: where it waits in
        # the kernel, whether its window is still there, and (where gdb is
        # installed) its threads' stacks.
        echo "(orvane runs: state $(cut -d' ' -f3 "/proc/$ORVANE_PID/stat" 2>/dev/null), waits in $(cat "/proc/$ORVANE_PID/wchan" 2>/dev/null))" >&2
        if [ -n "${DISPLAY:-}" ] && [ -n "$ORVANE_WIN" ]; then
            echo "(its window $ORVANE_WIN: $(xwininfo -id "$ORVANE_WIN" 2>&1 | awk '/Map State/ { print $3 } /error/ { print "gone" }'), active: $(xdotool getactivewindow 2>/dev/null))" >&2
        fi
        if command -v gdb >/dev/null; then
            timeout 30 gdb -p "$ORVANE_PID" -batch -ex 'thread apply all bt 25' 2>&1 | grep -E '^(Thread|#)' | head -n 80 >&2 || true
        fi
    fi
    # Every backend has an X server under it: its screen shows the dialog.
    if [ -n "${DISPLAY:-}" ] && [ -n "${GUI_DIR:-}" ]; then
        import -window root "$GUI_DIR/failure.png" 2>/dev/null && echo "screen: $GUI_DIR/failure.png" >&2
        {
            echo "active window: $(xdotool getactivewindow 2>/dev/null)"
            xwininfo -root -tree
        } >"$GUI_DIR/failure-windows.txt" 2>&1
    fi
    if [ -n "${GUI_DIR:-}" ] && [ -s "$GUI_DIR/orvane.err" ]; then
        echo "---- orvane's stderr:" >&2
        tail -n 20 "$GUI_DIR/orvane.err" >&2
    fi
    exit 1
}

# u TEXT: printf, for the German texts written with \u escapes.
u() { printf "$@"; }

now_ms() { echo $((${EPOCHREALTIME//[!0-9]/} / 1000)); }

# The error box's title: German, as the dialog is, from wxWidgets' own
# German catalogue ("%s Fehler"), not wxWidgets' English "Orvane Error".
error_title="Orvane Fehler"
# How the log marks an error on stderr, in German likewise ("Error: " in
# English).
error_label="Fehler: "

# The message of a clipboard owner that stops answering.
no_answer="$(u 'Das Programm, von dem der Inhalt der Zwischenablage stammt, antwortet nicht. Die Zwischenablage bleibt unver\u00e4ndert.')"

# proc_start PID: when the process started (clock ticks since boot), which
# with its pid names one process. The kernel gives a pid out again once its
# process has gone, soon on a busy machine (pid_max is 32768 on Debian), and
# a kill by a stale pid would end a process of another test or another run.
proc_start()
{
    local stat fields
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    read -r -a fields <<<"${stat##*) }"
    echo "${fields[19]}"
}

declare -A GUI_STARTED=()

# gui_own PID...: the cleanup ends these processes, and only them.
gui_own()
{
    local pid
    for pid; do
        [ -z "${GUI_STARTED[$pid]:-}" ] || continue # known already (nested_adopt reads its list again)
        GUI_PIDS+=("$pid")
        GUI_STARTED[$pid]=$(proc_start "$pid" || echo gone)
    done
}

# The process of that pid is still the one that gui_own was given.
gui_is_ours() { [ -n "${GUI_STARTED[$1]:-}" ] && [ "$(proc_start "$1")" = "${GUI_STARTED[$1]}" ]; }

# gui_stop PID...: ends those of the processes that are still ours, the
# last started first, and reaps them.
gui_stop()
{
    local i pids=("$@")
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        if gui_is_ours "${pids[i]}"; then
            kill "${pids[i]}" 2>/dev/null || true
            wait "${pids[i]}" 2>/dev/null || true
        fi
    done
}

gui_spawn()
{
    "$@" &
    gui_own $!
}

gui_cleanup()
{
    local status=$?
    local pid
    for ((i = ${#GUI_PIDS[@]} - 1; i >= 0; i--)); do
        pid=${GUI_PIDS[i]}
        gui_is_ours "$pid" || continue
        kill "$pid" 2>/dev/null || true
        # A stopped process (a test's silent clipboard owner, after a
        # failure) acts on the signal only once it runs again: the wait
        # below would never end.
        kill -CONT "$pid" 2>/dev/null || true
    done
    for pid in "${GUI_PIDS[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    [ -z "${GUI_TMP:-}" ] || rm -rf "$GUI_TMP"
    [ ${#GUI_REMOVE[@]} -eq 0 ] || rm -rf "${GUI_REMOVE[@]}"
    exit "$status"
}

# gui_session NAME [PARENT]: the scratch folder GUI_TMP in PARENT
# (${TMPDIR:-/tmp} by default; removed on exit, with every process started),
# the artifacts folder GUI_DIR, and XDG_RUNTIME_DIR.
gui_session()
{
    GUI_TMP=$(mktemp -d "${2:-${TMPDIR:-/tmp}}/orvane-$1.XXXXXX")
    trap gui_cleanup EXIT
    trap 'exit 130' INT TERM
    GUI_DIR=${GUI_ARTIFACTS:-$GUI_TMP/artifacts}
    rm -rf "$GUI_DIR"
    mkdir -p "$GUI_DIR" "$GUI_TMP/runtime"
    chmod 700 "$GUI_TMP/runtime"
    export XDG_RUNTIME_DIR=$GUI_TMP/runtime LANG=C.UTF-8 LC_ALL=C.UTF-8
    unset WAYLAND_DISPLAY GDK_SCALE GDK_DPI_SCALE GTK_THEME || true
}

# gui_start_xvfb: an Xvfb on a free display, exported as DISPLAY, so that
# tests can run side by side.
gui_start_xvfb()
{
    gui_spawn Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset \
        3>"$GUI_TMP/display" >"$GUI_DIR/xvfb.log" 2>&1
    poll "$GUI_TIMEOUT" grep -qx '[0-9][0-9]*' "$GUI_TMP/display" || gui_fail "Xvfb did not start"
    export DISPLAY=:$(cat "$GUI_TMP/display")
}

# gui_work: the scratch folder $work, with the known answer most tests start
# from: abc, and abc.k, "abc" encoded with the key "k".
gui_work()
{
    work=$GUI_TMP/work
    mkdir -p "$work"
    printf 'abc' >"$work/abc"
    printf '#3DA'"'"'\r\n' >"$work/abc.k"
}

# The application's id, as the desktop knows it: the name of the installed
# menu entry, which the AppStream metadata names as what launches it. The
# window's app id (Wayland) and class (X11) must be this.
gui_app_id()
{
    sed -n 's|.*<launchable type="desktop-id">\(.*\)\.desktop</launchable>.*|\1|p' \
        "$GUI_LIB_DIR/../../data/orvane.metainfo.xml"
}

# ---------------------------------------------------------------------------
# The clipboard, through the backend's clip_get.

# clip_holds FILE [TYPE]: the clipboard holds exactly FILE's bytes.
clip_holds()
{
    clip_get "$GUI_TMP/held" "${2:-}" && cmp -s "$GUI_TMP/held" "$1"
}

# The clipboard's text differs from file $1. Read twice alike: a read that
# meets the handover from one owner to the next can end early.
clip_differs()
{
    clip_get "$GUI_TMP/held" && ! cmp -s "$GUI_TMP/held" "$1" &&
        clip_get "$GUI_TMP/held-again" && cmp -s "$GUI_TMP/held" "$GUI_TMP/held-again"
}

# clip_wait_change OLD OUT: waits until the clipboard's text differs from
# file OLD and stores it in OUT.
clip_wait_change()
{
    poll "$GUI_TIMEOUT" clip_differs "$1" || gui_fail "the clipboard did not change"
    cp "$GUI_TMP/held" "$2"
}

# Ends our clipboard owners (clip_set's), leaving the clipboard without them.
clip_drop_owners()
{
    gui_stop "${CLIP_PIDS[@]}"
    CLIP_PIDS=()
}

# Leaves the clipboard with no owner at all.
clip_clear()
{
    clip_drop_owners
    poll "$GUI_TIMEOUT" clip_is_empty || gui_fail "the clipboard still has an owner"
}

# What the last look at the clipboard saw, for a failure's report.
clip_now() { od -c "$GUI_TMP/held" | head -n 3 | tr -s ' \n' ' '; }

# ---------------------------------------------------------------------------
# The dialog.

# orvane_start [args...]: starts the program with the hook that copies its
# messages to stderr, and waits until the dialog is shown, settled and active.
orvane_start()
{
    orvane_exec "$@" >"$GUI_DIR/orvane.out" 2>"$GUI_DIR/orvane.err" &
    ORVANE_PID=$!
    gui_own "$ORVANE_PID"
    ORVANE_RC=
    ORVANE_ERR_SEEN=0
    orvane_wait_shown
}

# Running, and not a zombie waiting for us to collect its exit code.
orvane_alive()
{
    local state
    state=$(cut -d' ' -f3 "/proc/$ORVANE_PID/stat" 2>/dev/null) && [ -n "$state" ] && [ "$state" != Z ]
}

# Reads the layout from a screenshot into LAYOUT (size_w, key_x, encode_y,
# note_x0, ...); fails quietly while it does not show every control.
orvane_read_layout()
{
    orvane_screenshot "$GUI_TMP/layout.png" 2>/dev/null || return 1
    "$GUI_PYTHON" "$GUI_LIB_DIR/layout.py" "$GUI_TMP/layout.png" >"$GUI_TMP/layout.txt" 2>"$GUI_TMP/layout.err" || return 1
    LAYOUT=()
    local name a b c d
    while read -r name a b c d; do
        case $name in
        size) LAYOUT[size_w]=$a LAYOUT[size_h]=$b ;;
        key | encode | decode) LAYOUT[${name}_x]=$a LAYOUT[${name}_y]=$b ;;
        buttons) LAYOUT[buttons_x0]=$a LAYOUT[buttons_x1]=$b ;;
        label | note) LAYOUT[${name}_x0]=$a LAYOUT[${name}_y0]=$b LAYOUT[${name}_x1]=$c LAYOUT[${name}_y1]=$d ;;
        esac
    done <"$GUI_TMP/layout.txt"
}

# orvane_keys KEY...: xdotool key names, to the dialog.
orvane_keys()
{
    orvane_activate
    xdotool key --clearmodifiers --delay "$GUI_KEY_DELAY" "$@"
}

orvane_type()
{
    orvane_activate
    xdotool type --clearmodifiers --delay "$GUI_TYPE_DELAY" -- "$1"
}

# Replaces the key field's text.
orvane_set_key()
{
    orvane_click key
    orvane_keys ctrl+a BackSpace
    [ -z "$1" ] || orvane_type "$1"
}

# Runs a command that should succeed: clicks, waits for the clipboard to
# change from OLD, stores the result in OUT, and checks that no message came.
# orvane_run encode|decode OLD OUT
orvane_run()
{
    orvane_click "$1"
    clip_wait_change "$2" "$3"
    orvane_expect_no_message
}

# orvane_by_keys encode|decode CLIPBOARD KEY RESULT: a fresh dialog on
# CLIPBOARD's text, driven by the keyboard alone, as where no click can be
# placed: KEY typed into the field that has the focus at the start, Tab to
# the button, Space; the clipboard comes to hold RESULT.
orvane_by_keys()
{
    local tabs=Tab
    [ "$1" = encode ] || tabs="Tab Tab"
    clip_set_text "$2"
    orvane_start
    orvane_type "$3"
    orvane_keys $tabs space
    poll 10 clip_holds "$4" || gui_fail "$1: the clipboard holds $(clip_now)"
}

# The messages logged since the last one looked at.
orvane_messages() { tail -n +"$((ORVANE_ERR_SEEN + 1))" "$GUI_DIR/orvane.err" | tr -d '\r' | grep -aF "$error_label" || true; }

orvane_has_message() { [ -n "$(orvane_messages)" ]; }

# orvane_take_message WHAT: the program logs one message at error level and
# shows it in an error box, which goes away with Enter; leaves the message
# in ORVANE_MESSAGE.
orvane_take_message()
{
    poll "$GUI_TIMEOUT" orvane_has_message || gui_fail "no message; expected: $1"
    poll "$GUI_TIMEOUT" orvane_has_error_box || gui_fail "no error box for: $1"
    local messages
    messages=$(orvane_messages)
    ORVANE_ERR_SEEN=$(wc -l <"$GUI_DIR/orvane.err")
    [ "$(wc -l <<<"$messages")" -eq 1 ] || gui_fail "more than one message: $messages"
    ORVANE_MESSAGE=${messages#*"$error_label"}

    orvane_activate_error_box
    xdotool key --clearmodifiers Return
    poll "$GUI_TIMEOUT" eval '! orvane_has_error_box' || gui_fail "the error box did not close"
}

# orvane_expect_message TEXT: that message is exactly TEXT.
orvane_expect_message()
{
    orvane_take_message "$1"
    [ "$ORVANE_MESSAGE" = "$1" ] || gui_fail "wrong message: $ORVANE_MESSAGE; expected: $1"
}

orvane_expect_no_message()
{
    local messages
    messages=$(orvane_messages)
    [ -z "$messages" ] || gui_fail "unexpected message: $messages"
    ! orvane_has_error_box || gui_fail "unexpected error box"
}

# orvane_refuse encode|decode CLIPBOARD KEY MESSAGE: with CLIPBOARD on the
# clipboard (a file in $work as text, "picture" for $work/picture.png as a
# PNG, or "nothing") and KEY in the key field, the command says MESSAGE and
# leaves the clipboard exactly as it was.
orvane_refuse()
{
    local command=$1 clipboard=$2 key=$3 message=$4
    case $clipboard in
    picture) clip_set "$work/picture.png" image/png ;;
    nothing) clip_clear ;;
    *) clip_set_text "$work/$clipboard" ;;
    esac
    orvane_set_key "$key"
    orvane_click "$command"
    orvane_expect_message "$message"
    case $clipboard in
    picture)
        [ "$(clip_targets | grep -vx TARGETS)" = image/png ] || gui_fail "the clipboard offers $(clip_targets)"
        clip_holds "$work/picture.png" image/png || gui_fail "the picture changed"
        ;;
    nothing) clip_is_empty || gui_fail "the empty clipboard got an owner" ;;
    *) clip_holds "$work/$clipboard" || gui_fail "$clipboard: the text changed: $(clip_now)" ;;
    esac
    gui_log "$command of $clipboard with the key \"$key\": $message"
}

# orvane_wait_exit [SECONDS]: waits for the process to end and sets ORVANE_RC.
orvane_wait_exit()
{
    poll "${1:-$GUI_TIMEOUT}" eval '! orvane_alive' || gui_fail "orvane still runs"
    ORVANE_RC=0
    wait "$ORVANE_PID" || ORVANE_RC=$?
}

# orvane_close [WHAT [SECONDS]]: Alt+F4, and the program must end with exit
# code 0 (within SECONDS).
orvane_close()
{
    orvane_keys alt+F4
    orvane_wait_exit "${2:-}"
    [ "$ORVANE_RC" -eq 0 ] || gui_fail "${1:+$1: }exit code $ORVANE_RC"
}
