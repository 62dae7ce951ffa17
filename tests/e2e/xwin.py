"""Small X helpers for the end-to-end run: window lookup and state via xdotool/xwininfo, and a
WM_DELETE_WINDOW close request sent through Xlib (there is no window manager to ask)."""
import ctypes
import ctypes.util
import re
import subprocess


def run(*args):
    return subprocess.run(args, capture_output=True, text=True, timeout=20)


def search(*args):
    out = run("xdotool", "search", *args)
    return [int(w) for w in out.stdout.split()] if out.returncode == 0 else []


def info(window):
    """{'x','y','width','height','viewable','override'} of a window, or None when gone."""
    out = run("xwininfo", "-id", str(window))
    if out.returncode != 0:
        return None
    text = out.stdout
    grab = lambda key: int(re.search(key + r":\s+(-?\d+)", text).group(1))
    return {
        "x": grab("Absolute upper-left X"), "y": grab("Absolute upper-left Y"),
        "width": grab("Width"), "height": grab("Height"),
        "viewable": "IsViewable" in text,
        "override": re.search(r"Override Redirect State:\s+yes", text) is not None,
    }


def tray_icon_center(program_class):
    """Centre of the program's icon embedded in trayer's panel, or None."""
    tree = run("xwininfo", "-root", "-tree").stdout
    in_panel = False
    for line in tree.splitlines():
        if '"panel": ("panel" "trayer")' in line:
            in_panel = True
            continue
        if in_panel and f'"{program_class}"' in line:
            m = re.search(r"(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)", line)
            if m:
                w, h, x, y = map(int, m.groups())
                return x + w // 2, y + h // 2
    return None


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


def send_delete(window):
    """Asks the window to close the way a window manager does (WM_DELETE_WINDOW)."""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(_XEvent)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    if not display:
        raise RuntimeError("cannot open display")
    event = _XEvent()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = window
    event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    event.xclient.data[1] = 0  # CurrentTime
    x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)
