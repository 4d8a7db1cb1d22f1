#!/usr/bin/python3
"""The dialog as assistive technology sees it, through AT-SPI (pyatspi).

    a11y.py listen          listens to every key press and release the way
                            a screen reader does (synchronously, allowed to
                            consume the key), prints "ready", runs until ended
    a11y.py tree PID        prints the accessible tree of the program PID:
                            one line per object, "depth role|name|description",
                            then "  extents X Y W H" and "  relation TYPE TARGET-NAME"
"""
import sys

import pyatspi


def listen():
    def on_key(event):
        return False  # heard, not consumed: a screen reader speaks it and lets it through

    kinds = (pyatspi.KEY_PRESSED_EVENT, pyatspi.KEY_RELEASED_EVENT)
    pyatspi.Registry.registerKeystrokeListener(
        on_key, mask=pyatspi.allModifiers(), kind=kinds, synchronous=True, preemptive=True)
    print("ready", flush=True)
    pyatspi.Registry.start()


def find_app(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def dump(node, depth, out):
    role = node.getRoleName()
    name = node.name or ""
    description = node.description or ""
    out.append("%d %s|%s|%s" % (depth, role, name, description))
    try:
        box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        out.append("  extents %d %d %d %d" % (box.x, box.y, box.width, box.height))
    except NotImplementedError:
        pass
    for relation in node.getRelationSet():
        for i in range(relation.getNTargets()):
            target = relation.getTarget(i)
            out.append("  relation %s %s" % (
                pyatspi.relationToString(relation.getRelationType()), target.name if target else ""))
    for child in node:
        if child is not None:
            dump(child, depth + 1, out)


def tree(pid):
    app = find_app(pid)
    if app is None:
        sys.exit("no accessible application with pid %d" % pid)
    out = []
    dump(app, 0, out)
    print("\n".join(out))


if __name__ == "__main__":
    if sys.argv[1:] == ["listen"]:
        listen()
    elif len(sys.argv) == 3 and sys.argv[1] == "tree":
        tree(int(sys.argv[2]))
    else:
        sys.exit(__doc__)
