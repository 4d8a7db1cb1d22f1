// The system clipboard as the two commands need it: a reader, a writer and
// the hand-over at exit. Each platform has its own short implementation
// (clipboard_gtk.cpp, clipboard_msw.cpp); the commands in app.cpp see only
// these three functions, so that what a platform's toolkit gets wrong is
// mended in one place.
//
// Text passes as UTF-8, exactly as the clipboard holds it: no line-end
// translation in either direction, so that a text with CR LF is encrypted
// with its CR LF on every platform.
#ifndef ORVANE_APP_CLIPBOARD_H
#define ORVANE_APP_CLIPBOARD_H

#include <functional>
#include <string>
#include <string_view>

// What a write puts on the clipboard. A decoded text, the secret itself, is
// marked to stay out of clipboard history where the desktop honours such a
// mark, and never handed to a clipboard manager. An encrypted text carries
// no mark: it is what the user means to paste elsewhere, and a clipboard
// manager that honoured a mark on it would keep only the plain text that
// the user copied before, and put that back once this program has ended.
enum class ClipboardResult { Encoded, Decoded };

// Reads the clipboard's text and hands it to use, as UTF-8, while the
// reader still holds it (no copy is kept after use returns). Bounded in
// time: an owner that does not answer, or stops answering during a large
// transfer, ends the read with a message rather than freezing the dialog;
// a transfer that keeps delivering is never cut short. The window stays
// live during the wait: closing it ends the read at once, quietly.
// @return true after use has run; false when there is no text to read (a
//         picture only, nothing, a refused or undecodable conversion, no
//         answer in time), after logging one message for the user, and
//         false without a message when the window was closed meanwhile. The
//         clipboard is left as it was in either case; use does not run on
//         failure. What use throws reaches the caller.
bool ReadClipboardText(const std::function<void(std::string_view text)>& use);

// Puts text (UTF-8) on the clipboard in place of what was there, offered
// under every usual text target of the platform, and marked as kind says.
// Pass text by move: where the platform serves the clipboard on request
// (GTK), the writer keeps text itself, not a copy, for as long as this
// program owns the clipboard.
// @return true when the clipboard holds text; false after logging one
//         message, in which case what was on the clipboard may be gone only
//         where the platform itself lost it (never through an empty text).
bool WriteClipboardText(std::string text, ClipboardResult kind);

// As the window closes (while it is still shown: a Wayland compositor takes
// a new clipboard text only from the window that has the focus): where the
// clipboard still holds this program's last Encoded result, hands it to a
// running clipboard manager so that it outlives the program, within a budget
// of about a second. Where no manager takes it and the desktop keeps no copy
// of its own (X11; Wayland compositors with the data-control protocol, such
// as sway and kwin), starts a holder, a
// child that serves the same text under the same types after the program
// has ended, until another program takes the clipboard, and does not wait
// for it. A Decoded result is never
// handed over; on GTK, where desktops (GNOME's mutter, weston) keep a copy of
// the clipboard's text once its owner has gone, an empty text takes its
// place, within half a second. Windows keeps every text after its program
// has ended, a decoded one too. A text that another program has put on the
// clipboard is never touched.
void HandOverClipboard();

// In the holder that HandOverClipboard starts (this program again, told so
// by its environment): serves Encode's result from standard input until
// another program takes the clipboard, then returns true; at once where
// another program took it meanwhile. false in the dialog itself, and
// always where no holder is needed (Windows).
bool RunClipboardHolder();

#endif
