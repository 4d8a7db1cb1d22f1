// A minimal clipboard manager for the end-to-end tests, as desktops run one:
// it owns the CLIPBOARD_MANAGER selection and, when a program asks it to save
// the clipboard (SAVE_TARGETS, what GTK sends for wxClipboard::Flush), copies
// the clipboard's UTF8_STRING; once that program has let the clipboard go, it
// serves the copy, so that the text outlives the program. Small texts only
// (no INCR transfers).
//
// Prints "ready" once it owns CLIPBOARD_MANAGER, then a line for each save
// and each takeover. With --silent it holds the manager's role and never
// answers a request to save, as some managers do.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "xselection.h"

#include <poll.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <string>

namespace {

Display* g_display;
Window g_window;
Atom g_clipboard, g_manager, g_saveTargets, g_targets, g_utf8, g_property, g_null;

bool WaitForEvent(int type, XEvent& event, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (XCheckTypedWindowEvent(g_display, g_window, type, &event))
            return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd fd{ConnectionNumber(g_display), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left.count()));
        XEventsQueued(g_display, QueuedAfterReading);
    }
}

// Asks the clipboard's owner for its text.
bool FetchText(std::string& text)
{
    XDeleteProperty(g_display, g_window, g_property);
    XConvertSelection(g_display, g_clipboard, g_utf8, g_property, g_window, CurrentTime);
    XEvent event;
    if (!WaitForEvent(SelectionNotify, event, std::chrono::seconds(5)) || event.xselection.property == None)
        return false;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(g_display, g_window, g_property, 0, LONG_MAX / 4, True, AnyPropertyType, &type, &format,
                           &count, &after, &data) != Success)
        return false;
    const bool ok = type == g_utf8 && format == 8;
    if (ok)
        text.assign(reinterpret_cast<const char*>(data), count);
    XFree(data);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    const bool silent = argc == 2 && std::string(argv[1]) == "--silent";
    g_display = XOpenDisplay(nullptr);
    if (!g_display) {
        std::fprintf(stderr, "clipboard_manager: cannot open the display\n");
        return 1;
    }
    g_window = XCreateSimpleWindow(g_display, DefaultRootWindow(g_display), 0, 0, 1, 1, 0, 0, 0);
    g_clipboard = XInternAtom(g_display, "CLIPBOARD", False);
    g_manager = XInternAtom(g_display, "CLIPBOARD_MANAGER", False);
    g_saveTargets = XInternAtom(g_display, "SAVE_TARGETS", False);
    g_targets = XInternAtom(g_display, "TARGETS", False);
    g_utf8 = XInternAtom(g_display, "UTF8_STRING", False);
    g_property = XInternAtom(g_display, "ORVANE_TEST_MANAGER", False);
    g_null = XInternAtom(g_display, "NULL", False);

    XSetSelectionOwner(g_display, g_manager, g_window, CurrentTime);
    if (XGetSelectionOwner(g_display, g_manager) != g_window) {
        std::fprintf(stderr, "clipboard_manager: another manager runs\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    std::string saved;
    Window savedFrom = None; // the owner whose text is saved
    bool owner = false;
    for (;;) {
        // Like the desktops' managers, serve the saved text once its owner
        // has let the clipboard go (it exited, or released it on the way).
        if (!saved.empty() || savedFrom != None) {
            const Window current = XGetSelectionOwner(g_display, g_clipboard);
            if (current == None && !owner) {
                XSetSelectionOwner(g_display, g_clipboard, g_window, CurrentTime);
                owner = XGetSelectionOwner(g_display, g_clipboard) == g_window;
                std::printf("serving %zu bytes\n", saved.size());
                std::fflush(stdout);
            } else if (current != None && current != savedFrom && current != g_window) {
                saved.clear(); // someone else's text now; ours is stale
                savedFrom = None;
            }
        }
        if (!XPending(g_display)) {
            pollfd fd{ConnectionNumber(g_display), POLLIN, 0};
            poll(&fd, 1, 50);
            continue;
        }
        XEvent event;
        XNextEvent(g_display, &event);
        if (event.type == SelectionClear && event.xselectionclear.selection == g_clipboard) {
            owner = false;
            saved.clear();
            savedFrom = None;
            continue;
        }
        if (event.type != SelectionRequest)
            continue;
        const XSelectionRequestEvent& request = event.xselectionrequest;
        // Old clients leave the property out; the target stands for it then.
        const Atom property = request.property != None ? request.property : request.target;

        if (request.selection == g_manager && request.target == g_saveTargets && silent) {
            std::printf("ignored a save request\n");
            std::fflush(stdout);
        } else if (request.selection == g_manager && request.target == g_saveTargets) {
            const Window from = XGetSelectionOwner(g_display, g_clipboard);
            std::string text;
            if (from != None && from != g_window && FetchText(text)) {
                saved = text;
                savedFrom = from;
                std::printf("saved %zu bytes\n", saved.size());
                std::fflush(stdout);
            }
            XChangeProperty(g_display, request.requestor, property, g_null, 32, PropModeReplace, nullptr, 0);
            ReplyToRequest(g_display, request, property);
        } else if (request.selection == g_clipboard && owner && request.target == g_targets) {
            const Atom targets[] = {g_targets, g_utf8};
            XChangeProperty(g_display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(targets), 2);
            ReplyToRequest(g_display, request, property);
        } else if (request.selection == g_clipboard && owner && request.target == g_utf8) {
            XChangeProperty(g_display, request.requestor, property, g_utf8, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(saved.data()), static_cast<int>(saved.size()));
            ReplyToRequest(g_display, request, property);
        } else {
            ReplyToRequest(g_display, request, None);
        }
    }
}
