#!/usr/bin/python3
"""Measures from outside the start of the real window on a store.

Usage: window_start.py MORAVEL_EXE DATA_DIR CACHE_HOME SECONDS [VIEW]
Starts MORAVEL_EXE on DATA_DIR (MORAVEL_VIEW=VIEW, default "photos") with XDG_CACHE_HOME set to
CACHE_HOME and a private HOME, on the X display of $DISPLAY. As soon as its window is mapped,
window-ping (../shared/tools/window-ping, or $WINDOW_PING) measures for SECONDS how long the window
goes without answering, while the window's picture is read every 100 ms: the last time it changed
is when the screen was complete. Prints one line: when the window was mapped and when its
picture last changed (seconds since the start), the pings and the worst answer, when that came
and how many answers took over 100 ms.
Needs python3-xlib and xdotool. Run it inside `unshare -n` with only loopback up, since the window
starts sync. The program is ended at the end (by its own process id).
"""
import hashlib
import os
import subprocess
import sys
import tempfile
import threading
import time

from Xlib import X, display


def find_window(started, limit=60):
    while time.time() - started < limit:
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Moravel$"],
                             capture_output=True, text=True).stdout.split()
        if out:
            return int(out[0])
        time.sleep(0.02)
    return None


def watch(win_id, started, seconds, result):
    d = display.Display()
    win = d.create_resource_object("window", win_id)
    last, last_change = None, None
    end = time.time() + seconds
    while time.time() < end:
        try:
            g = win.get_geometry()
            img = win.get_image(0, 0, g.width, g.height, X.ZPixmap, 0xFFFFFFFF)
            h = hashlib.sha1(img.data).digest()
        except Exception:
            h = None
        if h is not None and h != last:
            last, last_change = h, time.time() - started
        time.sleep(0.1)
    result["last_change_s"] = last_change


def main():
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    exe, data, cache, seconds = sys.argv[1], sys.argv[2], sys.argv[3], float(sys.argv[4])
    view = sys.argv[5] if len(sys.argv) > 5 else "photos"
    ping = os.environ.get("WINDOW_PING",
                          os.path.join(os.path.dirname(__file__), "..", "..", "shared", "tools", "window-ping"))
    home = tempfile.mkdtemp(prefix="moravel-start-")
    env = dict(os.environ, MORAVEL_DATA=data, XDG_CACHE_HOME=cache, MORAVEL_VIEW=view, HOME=home,
               XDG_DATA_HOME=os.path.join(home, "data"), XDG_CONFIG_HOME=os.path.join(home, "config"),
               MORAVEL_NO_LINK="1", MORAVEL_KEYCHAIN="file", QT_QPA_PLATFORM="xcb")
    started = time.time()
    app = subprocess.Popen([exe], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        win = find_window(started)
        if win is None:
            sys.exit("no window")
        mapped = time.time() - started
        log = os.path.join(home, "ping.log")
        pinger = subprocess.Popen([ping, str(win), str(seconds), log], stdout=subprocess.PIPE, text=True)
        result = {}
        watcher = threading.Thread(target=watch, args=(win, started, seconds, result))
        watcher.start()
        out = pinger.communicate()[0].strip()
        watcher.join()
        answers = [tuple(map(float, line.split())) for line in open(log)]
        over = sum(1 for _, ms in answers if ms > 100)
        worst_at = max(answers, key=lambda a: a[1])[0] + mapped if answers else -1
        print(f"mapped_s={mapped:.2f} last_change_s={result.get('last_change_s') or -1:.2f} {out}"
              f" (at {worst_at:.1f} s; {over} answers over 100 ms)")
    finally:
        app.terminate()
        try:
            app.wait(10)
        except subprocess.TimeoutExpired:
            app.kill()


if __name__ == "__main__":
    main()
