// A clipboard owner that misbehaves in one way, for the end-to-end tests:
//
//   clipboard_owner MODE
//
//   silent      owns the clipboard and never answers a request
//   refuse      offers text (TARGETS lists UTF8_STRING and STRING) and refuses
//               every conversion
//   latin1      offers only STRING: "Grüße aus Köln" in ISO Latin-1
//   utf8-mime   offers only text/plain;charset=utf-8: "Grüße aus Köln"
//   incr-die    offers UTF8_STRING, starts an incremental (INCR) transfer of
//               64 KiB and dies after the first piece
//   incr-trickle  the same transfer, 1 KiB every 10 s
//
// Prints "ready" once it owns CLIPBOARD, "request TARGET" for each request
// it gets, and "lost" (then exits) when another program takes the clipboard.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "xselection.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

Display* g_display;
Window g_window;
std::string g_mode;

Atom Intern(const char* name)
{
    return XInternAtom(g_display, name, False);
}

void Say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void ReplyAtoms(const XSelectionRequestEvent& request, Atom property, const std::vector<Atom>& atoms)
{
    XChangeProperty(g_display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
    ReplyToRequest(g_display, request, property);
}

void ReplyBytes(const XSelectionRequestEvent& request, Atom property, Atom type, const std::string& bytes)
{
    XChangeProperty(g_display, request.requestor, property, type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    ReplyToRequest(g_display, request, property);
}

// Waits until the requestor has deleted property, its sign for the next
// piece of an INCR transfer.
bool WaitForDelete(Window requestor, Atom property)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        XEvent event;
        while (XCheckTypedWindowEvent(g_display, requestor, PropertyNotify, &event)) {
            if (event.xproperty.atom == property && event.xproperty.state == PropertyDelete)
                return true;
        }
        if (std::chrono::steady_clock::now() > end)
            return false;
        pollfd fd{ConnectionNumber(g_display), POLLIN, 0};
        poll(&fd, 1, 50);
        XEventsQueued(g_display, QueuedAfterReading);
    }
}

// An INCR transfer of 64 KiB of "a" in pieces of 1 KiB: dies after the
// first piece, or waits 10 s before each further piece.
void SendIncrementally(const XSelectionRequestEvent& request, Atom property)
{
    const long total = 64 * 1024;
    const std::string piece(1024, 'a');
    XSelectInput(g_display, request.requestor, PropertyChangeMask);
    XChangeProperty(g_display, request.requestor, property, Intern("INCR"), 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&total), 1);
    ReplyToRequest(g_display, request, property);
    for (long sent = 0; sent < total; sent += static_cast<long>(piece.size())) {
        if (!WaitForDelete(request.requestor, property))
            return;
        if (sent > 0 && g_mode == "incr-die") {
            Say("dying");
            std::_Exit(0);
        }
        if (sent > 0)
            std::this_thread::sleep_for(std::chrono::seconds(10));
        XChangeProperty(g_display, request.requestor, property, Intern("UTF8_STRING"), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(piece.data()), static_cast<int>(piece.size()));
        XFlush(g_display);
        Say("piece " + std::to_string(sent / 1024 + 1));
    }
}

void Serve(const XSelectionRequestEvent& request)
{
    char* name = XGetAtomName(g_display, request.target);
    Say(std::string("request ") + name);
    XFree(name);
    if (g_mode == "silent")
        return;

    const Atom property = request.property != None ? request.property : request.target;
    const Atom targets = Intern("TARGETS");
    const std::string utf8 = "Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln";
    const std::string latin1 = "Gr\xfc\xdf" "e aus K\xf6ln";

    if (g_mode == "refuse") {
        if (request.target == targets)
            ReplyAtoms(request, property, {targets, Intern("UTF8_STRING"), XA_STRING});
        else
            ReplyToRequest(g_display, request, None);
    } else if (g_mode == "latin1") {
        if (request.target == targets)
            ReplyAtoms(request, property, {targets, XA_STRING});
        else if (request.target == XA_STRING)
            ReplyBytes(request, property, XA_STRING, latin1);
        else
            ReplyToRequest(g_display, request, None);
    } else if (g_mode == "utf8-mime") {
        const Atom mime = Intern("text/plain;charset=utf-8");
        if (request.target == targets)
            ReplyAtoms(request, property, {targets, mime});
        else if (request.target == mime)
            ReplyBytes(request, property, mime, utf8);
        else
            ReplyToRequest(g_display, request, None);
    } else { // incr-die, incr-trickle
        if (request.target == targets)
            ReplyAtoms(request, property, {targets, Intern("UTF8_STRING")});
        else if (request.target == Intern("UTF8_STRING"))
            SendIncrementally(request, property);
        else
            ReplyToRequest(g_display, request, None);
    }
}

} // namespace

int main(int argc, char** argv)
{
    const char* modes[] = {"silent", "refuse", "latin1", "utf8-mime", "incr-die", "incr-trickle"};
    const auto known = [&](const char* mode) { return argv[1] == std::string(mode); };
    if (argc != 2 || std::none_of(std::begin(modes), std::end(modes), known)) {
        std::fprintf(stderr, "usage: clipboard_owner silent|refuse|latin1|utf8-mime|incr-die|incr-trickle\n");
        return 2;
    }
    g_mode = argv[1];
    g_display = XOpenDisplay(nullptr);
    if (!g_display) {
        std::fprintf(stderr, "clipboard_owner: cannot open the display\n");
        return 1;
    }
    g_window = XCreateSimpleWindow(g_display, DefaultRootWindow(g_display), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = Intern("CLIPBOARD");
    XSetSelectionOwner(g_display, clipboard, g_window, CurrentTime);
    if (XGetSelectionOwner(g_display, clipboard) != g_window) {
        std::fprintf(stderr, "clipboard_owner: could not take the clipboard\n");
        return 1;
    }
    Say("ready");
    for (;;) {
        XEvent event;
        XNextEvent(g_display, &event);
        if (event.type == SelectionClear) {
            Say("lost");
            return 0;
        }
        if (event.type == SelectionRequest)
            Serve(event.xselectionrequest);
    }
}
