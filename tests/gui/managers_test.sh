#!/usr/bin/env bash
# The dialog beside the clipboard managers that Debian ships, each in its own
# D-Bus session and home: after a command the program ends within a second,
# the result of Encode stays on the clipboard once it has gone, and a decoded
# text is offered with the marks that keep it out of clipboard history.
# Whether a manager honours those marks is its own affair: CopyQ does, and
# here its history must not hold the decoded text; for the others the test
# records what their history files hold (managers.txt in the artifacts).
source "$(dirname "$0")/lib.sh"
: "${ORVANE_CLI:?ORVANE_CLI must name the orvane-cli binary}"
gui_start
work=$GUI_TMP/work
mkdir -p "$work"

# The budget for the hand-over to a manager is a second; the rest is room
# for taking the window down on a busy machine.
EXIT_LIMIT_MS=1500

secret=streng-geheim-Klartext-4711
printf '%s' "$secret" >"$work/secret"
ORVANE_KEY=k "$ORVANE_CLI" encode <"$work/secret" >"$work/secret.k"
printf 'Gr\u00fc\u00dfe an alle' >"$work/text"
ORVANE_KEY=k "$ORVANE_CLI" encode <"$work/text" >"$work/text.k"

now_ms() { echo $(($(date +%s%N) / 1000000)); }

MGR_PID=
MGR_SESSION=

has_content() { [ -s "$1" ]; }

# A manager is ready once it has its windows; CopyQ, whose windows belong to
# helper processes, once its server answers.
manager_ready()
{
    if [ "$MGR_NAME" = copyq ]; then
        HOME=$MGR_HOME XDG_CONFIG_HOME=$MGR_HOME/.config XDG_DATA_HOME=$MGR_HOME/.local/share \
            XDG_CACHE_HOME=$MGR_HOME/.cache timeout 5 copyq size >/dev/null 2>&1
    else
        [ -n "$(xdotool search --pid "$MGR_PID" 2>/dev/null | head -n 1)" ]
    fi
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
        dbus-run-session -- bash -c 'echo $$ >"$0" && exec "$@"' "$GUI_TMP/manager.pid" "$@" \
        >"$GUI_DIR/$name.log" 2>&1 &
    MGR_SESSION=$!
    gui_poll 10 has_content "$GUI_TMP/manager.pid" || gui_fail "$name did not start"
    MGR_PID=$(cat "$GUI_TMP/manager.pid")
    # Ending the manager ends its session and the session's bus with it.
    GUI_PIDS+=("$MGR_PID")
    gui_poll 10 manager_ready || gui_fail "$name did not get ready"
    sleep 0.5 # settles its clipboard watch; nothing below is timed against it
}

# Ends the manager, so that it writes what it keeps, and its D-Bus session.
manager_stop()
{
    kill "$MGR_PID" 2>/dev/null || true
    gui_poll 5 session_ended || gui_fail "the manager's session did not end"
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

# history_holds FILE: some file that the manager wrote holds FILE's text.
history_holds() { grep -rqaF -- "$(cat "$1")" "$MGR_HOME"; }

yes_no() { if "$@"; then echo yes; else echo no; fi; }

: >"$GUI_DIR/managers.txt"
# name, command, whether it honours a mark that keeps a text out of history
while read -r name command honours; do
    command -v "$command" >/dev/null || gui_fail "$command is not installed (scripts/setup.sh installs it)"
    manager_start "$name" "$command"

    # Decode a text that came from elsewhere: the secret goes on the
    # clipboard with the marks, and nobody waits for the manager at exit.
    clip_set_text "$work/secret.k"
    orvane_start
    orvane_set_key k
    orvane_run decode "$work/secret.k" "$work/out"
    cmp -s "$work/out" "$work/secret" || gui_fail "$name: Decode gave $(od -c "$work/out" | head -n 3)"
    hint_is x-kde-passwordManagerHint secret || gui_fail "$name: the decoded text lacks x-kde-passwordManagerHint"
    hint_is application/x-copyq-hidden 1 || gui_fail "$name: the decoded text lacks application/x-copyq-hidden"
    close_timed "$name, after Decode"
    decode_ms=$EXIT_MS

    # Encode: the result outlives the program.
    clip_set_text "$work/text"
    orvane_start
    orvane_set_key k
    orvane_run encode "$work/text" "$work/out"
    cmp -s "$work/out" "$work/text.k" || gui_fail "$name: Encode gave $(od -c "$work/out" | head -n 3)"
    close_timed "$name, after Encode"
    encode_ms=$EXIT_MS
    gui_poll 3 clip_holds "$work/text.k" || gui_fail "$name: the result of Encode is gone after the program ended"

    manager_stop
    kept=$(yes_no history_holds "$work/secret")
    if [ "$honours" = yes ] && [ "$kept" = yes ]; then
        gui_fail "$name: its history holds the decoded text: $(grep -rlaF -- "$secret" "$MGR_HOME")"
    fi
    line="$name: exit after Decode $decode_ms ms, after Encode $encode_ms ms; Encode's result stays;"
    line+=" decoded text in its history: $kept"
    echo "$line" >>"$GUI_DIR/managers.txt"
    gui_log "$line"
done <<EOT
copyq copyq yes
parcellite parcellite no
clipit clipit.real no
diodon diodon no
xfce4-clipman xfce4-clipman no
EOT
echo "managers: all checks passed"
