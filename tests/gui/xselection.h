// The X selection plumbing that the tests' own clipboard programs
// (clipboard_owner, clipboard_manager) share.
#pragma once

#include <X11/Xlib.h>

// Answers a selection request: property holds the answer, or None refuses.
inline void ReplyToRequest(Display* display, const XSelectionRequestEvent& request, Atom property)
{
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.property = property;
    reply.xselection.time = request.time;
    XSendEvent(display, request.requestor, False, NoEventMask, &reply);
    XFlush(display);
}
