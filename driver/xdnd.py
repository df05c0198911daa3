"""Drops files on an X window the way a Linux file manager does: the XDND protocol, version 5.

The drop source is a small unmapped window of our own that owns the XdndSelection and hands out
the files as text/uri-list. Wine turns such a drop into the shell's WM_DROPFILES.
"""
import select
import time
import urllib.parse

from Xlib import X, Xatom, display as xdisplay
from Xlib.protocol import event as xevent

XDND_VERSION = 5


class DropError(Exception):
    pass


def uri_list(paths):
    # RFC 2483: one URI per line, CRLF; every byte outside the unreserved set percent-encoded,
    # so blanks, '%', '&', non-ASCII and emoji arrive as they are on disk.
    return "".join("file://" + urllib.parse.quote(p, safe="/") + "\r\n" for p in paths).encode()


def _aware_window_at(disp, x, y):
    """The window under the root point that takes XDND drops, searched from the top level down."""
    root = disp.screen().root
    aware = disp.intern_atom("XdndAware")
    window = root
    while True:
        child = window.translate_coords(root, x, y).child
        if not child:
            return None
        if child.get_full_property(aware, X.AnyPropertyType) is not None:
            return child
        window = child


def drop(paths, x, y, timeout=20.0, disp=None):
    """Drags the files to the root point (x, y) and drops them there.

    Returns True when the target accepted the drop and said it finished with it; raises
    DropError when it refused or went quiet.
    """
    own = disp is None
    disp = disp or xdisplay.Display()
    try:
        return _drop(disp, paths, x, y, timeout)
    finally:
        if own:
            disp.close()


def _drop(disp, paths, x, y, timeout):
    atom = disp.intern_atom
    root = disp.screen().root
    source = root.create_window(-10, -10, 1, 1, 0, X.CopyFromParent)
    uri_type = atom("text/uri-list")
    data = uri_list(paths)
    selection = atom("XdndSelection")
    source.set_selection_owner(selection, X.CurrentTime)

    target = _aware_window_at(disp, x, y)
    if target is None:
        raise DropError("no window that takes drops at %d,%d" % (x, y))

    def send(name, l):
        ev = xevent.ClientMessage(window=target, client_type=atom(name),
                                  data=(32, (l + [0] * 5)[:5]))
        target.send_event(ev, event_mask=0)
        disp.flush()

    state = {"accepted": None, "finished": False, "served": 0}

    def handle(ev):
        if ev.type == X.SelectionRequest and ev.selection == selection:
            reply_property = ev.property or ev.target
            if ev.target == uri_type:
                ev.requestor.change_property(reply_property, uri_type, 8, data)
                state["served"] += 1
            elif ev.target == atom("TARGETS"):
                ev.requestor.change_property(reply_property, Xatom.ATOM, 32, [uri_type])
            else:
                reply_property = X.NONE
            notify = xevent.SelectionNotify(time=ev.time, requestor=ev.requestor,
                                            selection=ev.selection, target=ev.target,
                                            property=reply_property)
            ev.requestor.send_event(notify, event_mask=0)
            disp.flush()
        elif ev.type == X.ClientMessage:
            name = disp.get_atom_name(ev.client_type)
            if name == "XdndStatus":
                state["accepted"] = bool(ev.data[1][1] & 1)
            elif name == "XdndFinished":
                state["finished"] = True

    def pump_until(condition, seconds):
        end = time.monotonic() + seconds
        while not condition():
            while disp.pending_events():
                handle(disp.next_event())
                if condition():
                    return True
            left = end - time.monotonic()
            if left <= 0:
                return False
            select.select([disp.fileno()], [], [], min(left, 0.05))
            # Reading the socket happens inside pending_events().
        return True

    send("XdndEnter", [source.id, XDND_VERSION << 24, uri_type, 0, 0])
    send("XdndPosition", [source.id, 0, (x << 16) | y, X.CurrentTime, atom("XdndActionCopy")])
    if not pump_until(lambda: state["accepted"] is not None, timeout):
        send("XdndLeave", [source.id])
        raise DropError("the target never answered the drag")
    if not state["accepted"]:
        send("XdndLeave", [source.id])
        raise DropError("the target refused the drop")
    send("XdndDrop", [source.id, 0, X.CurrentTime])
    if not pump_until(lambda: state["finished"], timeout):
        raise DropError("the target never finished the drop")
    source.destroy()
    disp.flush()
    return True
