#!/usr/bin/env bash
# The dialog beside the clipboard managers that Debian ships, each in its own
# D-Bus session and home: after Decode and Encode the program ends within a
# second, and the result of Encode stays on the clipboard once it has gone,
# rather than the plain text that was copied before it. A decoded text is
# offered with the marks that keep it out of clipboard history, an encrypted
# text without them.
# Whether a manager honours those marks is its own affair: CopyQ and KDE's
# Klipper do, and there the history must hold Encode's result and not the
# decoded text; for the others the test records what their history files
# hold (managers.txt in the artifacts).
source "$(dirname "$0")/x11.sh"
: "${ORVANE_CLI:?ORVANE_CLI must name the orvane-cli binary}"
gui_start
work=$GUI_TMP/work
mkdir -p "$work"

# The budget for the hand-over to a manager is a second; the rest is room
# for taking the window down on a busy machine.
EXIT_LIMIT_MS=2000

secret=streng-geheim-Klartext-4711
printf '%s' "$secret" >"$work/secret"
ORVANE_KEY=k "$ORVANE_CLI" encode <"$work/secret" >"$work/secret.k"
printf 'Gr\u00fc\u00dfe an alle' >"$work/text"
ORVANE_KEY=k "$ORVANE_CLI" encode <"$work/text" >"$work/text.k"
tr -d '\r' <"$work/text.k" >"$work/text.k.lf"

MGR_PID=
MGR_SESSION=

has_content() { [ -s "$1" ]; }

# A manager is ready once it keeps what was copied: it puts a text back on
# the clipboard when its owner has gone. CopyQ, which does not, once its
# server answers; xfce4-clipman, which takes texts over at their owner's
# exit instead, once it has its windows.
manager_ready()
{
    case $MGR_NAME in
    copyq)
        HOME=$MGR_HOME XDG_CONFIG_HOME=$MGR_HOME/.config XDG_DATA_HOME=$MGR_HOME/.local/share \
            XDG_CACHE_HOME=$MGR_HOME/.cache timeout 5 copyq size >/dev/null 2>&1
        return
        ;;
    xfce4-clipman)
        [ -n "$(xdotool search --pid "$MGR_PID" 2>/dev/null | head -n 1)" ]
        return
        ;;
    gpaste)
        DBUS_SESSION_BUS_ADDRESS=$MGR_BUS timeout 5 gpaste-client daemon-version >/dev/null 2>&1
        return
        ;;
    esac
    printf 'probe %s %s' "$MGR_NAME" "$(date +%s%N)" >"$work/probe"
    clip_set_text "$work/probe"
    sleep 0.6 # clipit and parcellite look at the clipboard twice a second
    clip_drop_owners
    poll 1 clip_holds "$work/probe"
}

session_ended() { ! kill -0 "$MGR_SESSION" 2>/dev/null; }

# manager_start NAME COMMAND...: the manager in a D-Bus session and a home of
# its own; waits until it has its windows (it watches the clipboard then).
manager_start()
{
    MGR_HOME=$GUI_TMP/home-$1
    mkdir -p "$MGR_HOME"
    rm -f "$GUI_TMP/manager.pid"
    MGR_NAME=$1
    local name=$1
    shift
    HOME=$MGR_HOME XDG_CONFIG_HOME=$MGR_HOME/.config XDG_DATA_HOME=$MGR_HOME/.local/share \
        XDG_CACHE_HOME=$MGR_HOME/.cache \
        dbus-run-session -- bash -c 'echo "$DBUS_SESSION_BUS_ADDRESS" >"$0.bus" && echo $$ >"$0" && exec "$@"' \
        "$GUI_TMP/manager.pid" "$@" \
        </dev/null >"$GUI_DIR/$name.log" 2>&1 & # clipit and parcellite copy a text on stdin and end
    MGR_SESSION=$!
    poll 10 has_content "$GUI_TMP/manager.pid" || gui_fail "$name did not start"
    MGR_PID=$(cat "$GUI_TMP/manager.pid")
    MGR_BUS=$(cat "$GUI_TMP/manager.pid.bus")
    # Ending the manager ends its session and the session's bus with it.
    gui_own "$MGR_PID"
    poll 30 manager_ready || gui_fail "$name did not get ready"
}

# Ends the manager, so that it writes what it keeps, and its D-Bus session.
manager_stop()
{
    kill "$MGR_PID" 2>/dev/null || true
    poll "$GUI_TIMEOUT" session_ended || gui_fail "the manager's session did not end"
}

# close_timed WHAT: Alt+F4; the program must end with exit code 0 within the
# limit. Sets EXIT_MS.
close_timed()
{
    orvane_activate
    local start
    start=$(now_ms)
    xdotool key --clearmodifiers alt+F4
    orvane_wait_exit 30
    EXIT_MS=$(($(now_ms) - start))
    [ "$ORVANE_RC" -eq 0 ] || gui_fail "$1: exit code $ORVANE_RC"
    [ "$EXIT_MS" -le "$EXIT_LIMIT_MS" ] || gui_fail "$1: the program took $EXIT_MS ms to end"
}

hint_is() { clip_get "$work/hint" "$1" && [ "$(cat "$work/hint")" = "$2" ]; }

# The history as the manager gives it over D-Bus, into a file in its home,
# where history_holds finds it: Klipper keeps its history in memory until it
# ends, and writes it only where it ends by its own Quit; GPaste writes its
# history file as XML, with the texts' "<" and "&" escaped.
history_over_dbus()
{
    case $MGR_NAME in
    klipper)
        DBUS_SESSION_BUS_ADDRESS=$MGR_BUS timeout 10 dbus-send --session --print-reply --dest=org.kde.klipper \
            /klipper org.kde.klipper.klipper.getClipboardHistoryMenu >"$MGR_HOME/klipper-history-over-dbus.txt"
        ;;
    gpaste)
        DBUS_SESSION_BUS_ADDRESS=$MGR_BUS timeout 10 gpaste-client history --raw >"$MGR_HOME/gpaste-history-over-dbus.txt"
        ;;
    esac || gui_fail "$MGR_NAME: its history did not answer over D-Bus"
}

# history_holds FILE: some file that the manager wrote holds FILE's text.
# (a one-line text, with or without CR before its line end)
history_holds() { grep -rqaF -- "$(tr -d '\r' <"$1")" "$MGR_HOME"; }

# The clipboard's text, for a message: what it holds in place of the result.
clipboard_now() { clip_get "$work/now" && od -c "$work/now" | head -n 3 | tr -s ' \n' ' '; }

yes_no() { if "$@"; then echo yes; else echo no; fi; }

: >"$GUI_DIR/managers.txt"
# name, command, whether it honours a mark that keeps a text out of history,
# whether it puts its newest text back on a clipboard that has lost its
# owner (CopyQ and GPaste do not, whatever the text)
while read -r name command honours gives_back; do
    command -v "$command" >/dev/null || gui_fail "$command is not installed (scripts/setup.sh installs it)"
    manager_start "$name" "$command"

    # Decode a text that came from elsewhere: the secret goes on the
    # clipboard with the marks.
    clip_set_text "$work/secret.k"
    orvane_start
    orvane_set_key k
    orvane_run decode "$work/secret.k" "$work/out"
    cmp -s "$work/out" "$work/secret" || gui_fail "$name: Decode gave $(od -c "$work/out" | head -n 3)"
    hint_is x-kde-passwordManagerHint secret || gui_fail "$name: the decoded text lacks x-kde-passwordManagerHint"
    hint_is application/x-copyq-hidden 1 || gui_fail "$name: the decoded text lacks application/x-copyq-hidden"
    # At a user's pace: the managers that look at the clipboard every half
    # second see each result before the next step.
    sleep 1

    # Encode, then Alt+F4: the result outlives the program, which hands it
    # over within its budget.
    # Encode's result carries no mark: the managers keep it like any text.
    clip_set_text "$work/text"
    orvane_run encode "$work/text" "$work/out"
    cmp -s "$work/out" "$work/text.k" || gui_fail "$name: Encode gave $(od -c "$work/out" | head -n 3)"
    targets=$(clip_targets | tr '\n' ' ')
    ! grep -qE 'x-kde-passwordManagerHint|application/x-copyq-hidden' <<<"$targets" ||
        gui_fail "$name: Encode's result carries a history mark: $targets"
    sleep 1
    close_timed "$name, after Encode"
    # The result outlives the program: taken over at exit, or put back from
    # the manager's own copy once the clipboard has no owner. Never the plain
    # text in its place, which a manager that skipped the result would put
    # back (Klipper). clipit puts it back with LF for its CR LF, which Decode
    # takes as well.
    stays=no
    if poll 3 clip_holds "$work/text.k"; then
        stays=yes
    elif clip_holds "$work/text.k.lf"; then
        stays="yes, with LF for CR LF"
    fi
    [ "$gives_back" = no ] || [ "$stays" != no ] ||
        gui_fail "$name: the result of Encode is gone after the program ended; the clipboard holds: $(clipboard_now)"

    history_over_dbus
    manager_stop
    kept=$(yes_no history_holds "$work/secret")
    kept_encoded=$(yes_no history_holds "$work/text.k")
    if [ "$honours" = yes ]; then
        [ "$kept" = no ] || gui_fail "$name: its history holds the decoded text: $(grep -rlaF -- "$secret" "$MGR_HOME")"
        [ "$kept_encoded" = yes ] || gui_fail "$name: its history lacks the result of Encode"
    fi
    line="$name: exit after Encode $EXIT_MS ms; Encode's result stays: $stays;"
    line+=" in its history: the decoded text $kept, the result of Encode $kept_encoded"
    files=$(grep -rlaF -- "$secret" "$MGR_HOME" | grep -v -- '-over-dbus\.txt$' | xargs -r stat -c '%n (mode %a)' |
        sed "s|^$MGR_HOME/|~/|" | tr '\n' ' ' || true)
    line+=" (${files% })"
    echo "$line" >>"$GUI_DIR/managers.txt"
    gui_log "$line"
done <<EOT
copyq copyq yes no
klipper klipper yes yes
parcellite parcellite no yes
clipit clipit.real no yes
diodon diodon no yes
xfce4-clipman xfce4-clipman no yes
gpaste /usr/libexec/gpaste/gpaste-daemon no no
EOT
echo "managers: all checks passed"
