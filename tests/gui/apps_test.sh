#!/usr/bin/env bash
# The dialog with an application that people paste its results into, on a
# bare X11 session (Xvfb with openbox, no clipboard manager):
#
#   apps_test.sh xterm|mousepad|kwrite|writer|firefox
#
# The text, with umlauts and CR LF line ends, is copied, Encode runs, and
# the application pastes the result with its own keys; then Decode, pasted
# again; then a refusal, pasted again; then Encode, the dialog is closed, and 3 s later the application
# pastes once more. Each time the application must hold exactly what it
# holds when xclip offers the same bytes as UTF8_STRING (the reference, which
# the application computes itself); where the application can hold CR LF at
# all (xterm, mousepad) that is the bytes themselves. After Decode and exit
# the clipboard is empty.
source "$(dirname "$0")/x11.sh"
app=${1:?which application}
gui_start
gui_work

printf 'Gr\u00fc\u00dfe aus K\u00f6ln\r\nzweite Zeile\r\n' >"$work/plain"
ORVANE_KEY=k "$ORVANE_CLI" encode <"$work/plain" >"$work/plain.k"
key_delay=40

app_log() { echo "$GUI_DIR/$app.log"; }

app_tool() { command -v "$1" >/dev/null || gui_fail "$1 is not installed (scripts/setup.sh installs it)"; }

# APP_WIN: the application's window, found by its pid's name pattern.
app_window() { APP_WIN=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1); [ -n "$APP_WIN" ]; }

# The application's window by its title (APP_TITLE, a pattern), found
# afresh: an application may replace the window that showed first.
app_activate()
{
    poll "$GUI_TIMEOUT" app_window "$APP_TITLE" || gui_fail "no window of $app"
    app_is_active || xdotool windowactivate "$APP_WIN" 2>/dev/null || true
    poll "$GUI_TIMEOUT" app_is_active || gui_fail "could not activate $app"
}

# The window, or another of its process (LibreOffice gives the focus to a
# window of its own inside the document's), has the focus.
app_is_active()
{
    local active
    active=$(xdotool getactivewindow 2>/dev/null) || return 1
    [ "$active" = "$APP_WIN" ] ||
        [ "$(xdotool getwindowpid "$active" 2>/dev/null)" = "$(xdotool getwindowpid "$APP_WIN" 2>/dev/null)" ]
}

app_keys() { app_activate; xdotool key --clearmodifiers --delay "$key_delay" "$@"; }

# --- Each application: app_start, app_paste (replaces what it holds with
# the clipboard's text), app_read OUT (what it holds, exactly).
case $app in
xterm)
    # A raw terminal: cat writes every byte that the paste sends into a file.
    # xterm pastes the clipboard (not the primary selection) with
    # Ctrl+Shift+V, as in common terminals.
    app_tool xterm
    : >"$work/term"
    app_start()
    {
        gui_spawn xterm -T apps-xterm -xrm 'XTerm*VT100.translations: #override Ctrl Shift <Key>V: insert-selection(CLIPBOARD)' \
            -e bash -c 'stty raw -echo && exec cat >"$0"' "$work/term" >"$(app_log)" 2>&1
        term_pid=${GUI_PIDS[-1]}
        APP_TITLE='^apps-xterm$'
        poll "$GUI_TIMEOUT" app_window "$APP_TITLE" || gui_fail "xterm did not start"
        # The terminal is raw once its shell has become cat.
        poll "$GUI_TIMEOUT" pgrep -x -P "$term_pid" cat >/dev/null || gui_fail "cat did not start in xterm"
    }
    app_mark() { term_seen=$(stat -c %s "$work/term"); }
    app_paste() { app_mark; app_keys ctrl+shift+v; }
    app_read() { tail -c +"$((term_seen + 1))" "$work/term" >"$1"; }
    ;;
mousepad | kwrite | writer | firefox)
    # An editor: what it holds is what it copies of all of its text.
    case $app in
    mousepad)
        app_tool mousepad
        app_start()
        {
            gui_spawn mousepad "$work/doc.txt" >"$(app_log)" 2>&1
            APP_TITLE='doc\.txt - Mousepad$'
            poll "$GUI_TIMEOUT" app_window "$APP_TITLE" || gui_fail "mousepad did not start"
        }
        ;;
    kwrite)
        app_tool kwrite
        app_start()
        {
            QT_QPA_PLATFORM=xcb gui_spawn kwrite "$work/doc.txt" >"$(app_log)" 2>&1
            APP_TITLE='^doc\.txt '
            poll 60 app_window "$APP_TITLE" || gui_fail "kwrite did not start"
        }
        ;;
    writer)
        app_tool lowriter
        app_start()
        {
            gui_spawn lowriter --norestore --nologo --nolockcheck -env:UserInstallation="file://$GUI_TMP/lo" \
                "$work/doc.txt" >"$(app_log)" 2>&1
            APP_TITLE='^doc\.txt - LibreOffice Writer$'
            poll 90 app_window "$APP_TITLE" || gui_fail "LibreOffice Writer did not start"
        }
        ;;
    firefox)
        app_tool firefox-esr
        app_start()
        {
            mkdir -p "$GUI_TMP/ff"
            cat >"$GUI_TMP/ff/user.js" <<'PREFS'
user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("startup.homepage_welcome_url", "");
user_pref("browser.aboutwelcome.enabled", false);
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);
user_pref("app.update.enabled", false);
user_pref("browser.sessionstore.resume_from_crash", false);
user_pref("network.proxy.type", 0);
PREFS
            printf '<!doctype html><title>apps-firefox</title><textarea id=t autofocus rows=10 cols=60></textarea>' \
                >"$work/page.html"
            # As root (CI), Firefox's content sandbox cannot start: off then.
            local sandbox=()
            [ "$(id -u)" -ne 0 ] || sandbox=(env MOZ_DISABLE_CONTENT_SANDBOX=1)
            gui_spawn "${sandbox[@]}" firefox-esr --no-remote --new-instance --profile "$GUI_TMP/ff" \
                "file://$work/page.html" >"$(app_log)" 2>&1
            APP_TITLE='^apps-firefox .* Mozilla Firefox$'
            poll 90 app_window "$APP_TITLE" || gui_fail "Firefox did not start"
        }
        ;;
    esac
    : >"$work/doc.txt"
    app_mark() { PASTE_SOURCE=$(clip_owner); app_keys ctrl+a Delete; }
    app_paste() { PASTE_SOURCE=$(clip_owner); app_keys ctrl+a Delete ctrl+v; }
    # The application has copied its text once another window than the
    # paste's source (PASTE_SOURCE) owns the clipboard, or the application's
    # own (APP_OWNER, where it was the source itself: after a refusal): a
    # read before that would read the source. The source is not ended for
    # the read either: the application may not have fetched the text yet.
    APP_OWNER=
    app_has_copied()
    {
        app_keys ctrl+a ctrl+c
        local owner
        owner=$(clip_owner) && [ "$owner" != 0 ] || return 1
        [ "$owner" != "$PASTE_SOURCE" ] || [ "$owner" = "$APP_OWNER" ] || return 1
        APP_OWNER=$owner
    }
    app_read()
    {
        poll "$GUI_TIMEOUT" app_has_copied || return 1
        clip_get "$1"
    }
    ;;
*) gui_fail "no such application: $app" ;;
esac

# app_holds EXPECTED: after a paste, the application holds EXPECTED's bytes
# (read again until it does, or the time is up).
app_holds() { app_read "$work/held-by-app" && cmp -s "$work/held-by-app" "$1"; }

# paste_gives EXPECTED WHAT
paste_gives()
{
    app_paste
    poll "$GUI_TIMEOUT" app_holds "$1" ||
        gui_fail "$2: $app holds $(od -c "$work/held-by-app" | head -n 4 | tr -s ' \n' ' '); expected $(od -c "$1" | head -n 4 | tr -s ' \n' ' ')"
    gui_log "$2: $app holds the $(wc -c <"$1") bytes expected"
}

# reference FILE OUT: what the application holds after pasting FILE's bytes
# from xclip's UTF8_STRING.
reference()
{
    clip_set_text "$1"
    app_paste
    # Read until two reads agree and the application holds something.
    ref_out=$2 ref_previous=
    poll "$GUI_TIMEOUT" reference_settled || gui_fail "$app did not paste xclip's text"
}
reference_settled()
{
    local now
    app_read "$ref_out" && [ -s "$ref_out" ] || return 1
    now=$(od -c "$ref_out")
    [ "$now" = "$ref_previous" ] && return 0
    ref_previous=$now
    return 1
}

# The application takes keys into its text: a word typed comes back.
# Firefox shows its window before the page's text field takes keys; the
# others take them once their window shows (and LibreOffice, right after a
# copy of its own, may paste from its own copy rather than the next owner's:
# "Requested clipboard format is not available.").
app_takes_keys()
{
    app_mark
    app_activate
    xdotool type --clearmodifiers --delay "$key_delay" ready
    app_read "$work/ready" && [ "$(cat "$work/ready")" = ready ]
}

app_start
[ "$app" != firefox ] ||
    poll 60 app_takes_keys || gui_fail "$app does not take keys into its text: it holds $(od -c "$work/ready" | head -n 2)"
reference "$work/plain" "$work/plain.ref"
reference "$work/plain.k" "$work/plain.k.ref"
# The reference keeps the text, line ends aside, and where the application
# keeps CR LF from UTF8_STRING, the bytes themselves.
cmp -s <(tr -d '\r\n' <"$work/plain.ref") <(tr -d '\r\n' <"$work/plain") ||
    gui_fail "$app's reference is another text: $(od -c "$work/plain.ref" | head -n 4)"
case $app in
xterm) tr '\n' '\r' <"$work/plain" | cmp -s - "$work/plain.ref" || gui_fail "xterm did not turn LF into CR" ;;
mousepad) cmp -s "$work/plain.ref" "$work/plain" || gui_fail "mousepad loses CR LF from UTF8_STRING" ;;
esac
gui_log "$app keeps, from xclip's UTF8_STRING: $(od -An -c "$work/plain.ref" | tr -s ' \n' ' ' | tail -c 30)"

# --- While the dialog runs: Encode's result, then Decode's.
clip_set_text "$work/plain"
orvane_start
orvane_set_key k
orvane_run encode "$work/plain" "$work/out"
paste_gives "$work/plain.k.ref" "Encode, the dialog open"
orvane_click decode
poll "$GUI_TIMEOUT" clip_holds "$work/plain" || gui_fail "Decode gave $(clip_now)"
orvane_expect_no_message
paste_gives "$work/plain.ref" "Decode, the dialog open"
# A refusal leaves the clipboard as it was: the application pastes the text
# that was there.
orvane_click decode
orvane_expect_message "$(u 'Der Text ist kein verschl\u00fcsselter Text.')"
paste_gives "$work/plain.ref" "a refusal"

# --- Encode, Alt+F4, and 3 s later.
clip_set_text "$work/plain"
orvane_run encode "$work/plain" "$work/out"
orvane_close "after Encode"
start=$(now_ms)
poll 10 eval '[ $(($(now_ms) - start)) -ge 3000 ]'
paste_gives "$work/plain.k.ref" "Encode, 3 s after the exit"
import -window root "$GUI_DIR/$app.png"

# --- Decode, Alt+F4: the clipboard is empty, the decoded text gone.
clip_set_text "$work/plain.k"
orvane_start
orvane_set_key k
orvane_run decode "$work/plain.k" "$work/out"
orvane_close "after Decode"
clip_drop_owners
poll "$GUI_TIMEOUT" clip_is_empty || gui_fail "after Decode and exit the clipboard holds $(clip_get "$work/held"; clip_now)"
gui_log "Decode, after the exit: the clipboard is empty"
echo "apps $app: all checks passed"
