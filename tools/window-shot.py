#!/usr/bin/python3
# Writes a PNG of one X window's contents, as the screen shows it: window-shot.py <window id> <output.png>
# (run with DISPLAY set; the window must be mapped and uncovered, as it is alone on a private Xvfb display).
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import Gdk, GdkX11  # noqa: E402


def main():
    if len(sys.argv) != 3:
        sys.stderr.write("usage: window-shot.py <window id> <output.png>\n")
        return 2
    display = Gdk.Display.get_default()
    if display is None:
        sys.stderr.write("window-shot: no display\n")
        return 1
    window = GdkX11.X11Window.foreign_new_for_display(display, int(sys.argv[1], 0))
    width, height = window.get_width(), window.get_height()
    pixbuf = Gdk.pixbuf_get_from_window(window, 0, 0, width, height)
    if pixbuf is None:
        sys.stderr.write("window-shot: the window could not be read\n")
        return 1
    pixbuf.savev(sys.argv[2], "png", [], [])
    return 0


if __name__ == "__main__":
    sys.exit(main())
