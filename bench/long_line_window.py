#!/usr/bin/python3
"""Measures from outside a note of one very long line, in the real window and in a plain editor.

Usage: long_line_window.py PLAIN_EXE MORAVEL_EXE [MORAVEL_EXE...]
PLAIN_EXE is build/bench/plain_editor_window (`cmake --build build --target plain_editor_window`):
a plain QPlainTextEdit with the body editor's font, wrapping and width. The text is one line of
LONG_LINE_MB megabytes (default 1) of words without a line break, as a pasted log or a minified
file is; with LONG_LINE_TAGS=1, a minified style sheet's (colours and hashtags every few
characters). LONG_LINE_KEYS sets the number of keys (default 20), LONG_LINE_SECONDS the most
window-ping listens in each step. For the plain editor and then for each program given (say the
build before a change and the one after, in the same run), on a fresh store and the X display of
$DISPLAY:
  open  the note opened (a click on its row in the list; F2 in the plain editor), window-ping
        (../shared/tools/window-ping, or $WINDOW_PING) measuring the worst answer meanwhile, and
        the time until the window answers within 50 ms again;
  type  Ctrl+End, then the keys typed at the end of the line 100 ms apart: the worst answer, and
        the time from the first key until the window answers within 50 ms again.
Prints one line per program. Needs python3-xlib and xdotool; run it inside `unshare -n` with only
loopback up, since the window starts sync; the windows are ended by their own process ids.
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from big_note_window import PING, SECOND_ROW, BODY, Store, Window, one_line_text  # noqa: E402

MB = float(os.environ.get("LONG_LINE_MB", "1"))
KEYS = int(os.environ.get("LONG_LINE_KEYS", "20"))
TAGS = os.environ.get("LONG_LINE_TAGS") == "1"


def long_line(size):
    if not TAGS:
        return one_line_text(size)
    unit = "a{color:#fff} #titre "
    return (unit * (size // len(unit) + 1))[:size]
# The body editor's size in the window at 1280 x 800 (the pane's width less its margins).
EDITOR_W, EDITOR_H = 656, 600


def ping_log(seconds, win):
    log = f"/tmp/long-line-ping-{os.getpid()}-{time.time():.3f}.log"
    p = subprocess.Popen([PING, str(win), str(seconds), log], stdout=subprocess.DEVNULL)
    time.sleep(0.3)
    started = time.time()
    return p, log, started


def answers_of(log):
    out = []
    for line in open(log):
        parts = line.split()
        if len(parts) == 2:
            out.append((float(parts[0]), float(parts[1])))
    return out


def read_log(p, log, started, from_s, after_s=0.0):
    """(worst ms, seconds from `from_s` until the window answered within 50 ms for good).
    window-ping is ended once the window has answered within 50 ms for 2 s, `after_s` seconds or
    more after `from_s`."""
    offset = started - 0.3
    while p.poll() is None:
        quiet = [ms for at, ms in answers_of(log) if offset + at >= from_s + after_s]
        run = 0
        for ms in reversed(quiet):
            if ms >= 50:
                break
            run += 1
        # window-ping asks about every 10 ms: 2 s of quick answers is some 150 of them.
        if run >= 150:
            p.terminate()
            break
        time.sleep(0.2)
    p.wait()
    answers = answers_of(log)
    os.unlink(log)
    # Ping times are seconds since window-ping started, about 0.3 s before `started`.
    worst, settled = 0.0, 0.0
    for at, ms in answers:
        t = offset + at
        if t + ms / 1000 < from_s:
            continue
        worst = max(worst, ms)
        if ms > 50:
            settled = max(settled, t + ms / 1000 - from_s)
    return worst, settled


def rest(win, limit=300):
    """Waits until the window answers every ping within 50 ms for a second."""
    end = time.time() + limit
    while time.time() < end:
        out = subprocess.run([PING, str(win), "1"], capture_output=True, text=True).stdout
        if out and float(out.split()[-2]) < 50:
            return
    raise SystemExit("the window never came to rest")


def find(name, limit=60):
    end = time.time() + limit
    while time.time() < end:
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name],
                             capture_output=True, text=True).stdout.split()
        if out:
            return int(out[0])
        time.sleep(0.05)
    raise SystemExit(f"no window {name}")


def measure(open_action, type_at, win, seconds):
    rest(win)
    p, log, started = ping_log(seconds, win)
    t0 = time.time()
    open_action()
    open_worst, open_s = read_log(p, log, started, t0, 0.5)
    rest(win)
    subprocess.run(["xdotool", "mousemove", *map(str, type_at), "click", "1"])
    time.sleep(0.3)
    subprocess.run(["xdotool", "key", "ctrl+End"])
    rest(win)
    p, log, started = ping_log(seconds, win)
    t0 = time.time()
    for _ in range(KEYS):
        subprocess.run(["xdotool", "key", "x"])
        time.sleep(0.1)
    type_worst, type_s = read_log(p, log, started, t0, time.time() - t0)
    return open_worst, open_s, type_worst, max(type_s, KEYS * 0.1)


def plain(exe, text, seconds):
    path = f"/tmp/long-line-{os.getpid()}.txt"
    with open(path, "w") as f:
        f.write(text)
    app = subprocess.Popen([exe, path, str(EDITOR_W), str(EDITOR_H)], stderr=subprocess.DEVNULL,
                           env=dict(os.environ, QT_QPA_PLATFORM="xcb"))
    try:
        win = find("^Plain editor$")
        subprocess.run(["xdotool", "windowmove", str(win), "0", "0"])
        at = (40 + EDITOR_W // 2, 40 + EDITOR_H // 2)
        subprocess.run(["xdotool", "mousemove", *map(str, at)])
        r = measure(lambda: subprocess.run(["xdotool", "key", "F2"]), at, win, seconds)
    finally:
        app.terminate()
        app.wait(30)
        os.unlink(path)
    return r


def window(exe, text, seconds):
    st = Store(exe)
    st.create("longue", text)
    time.sleep(0.01)
    st.create("petite", "une petite note")
    w = Window(st, "petite")
    try:
        return measure(lambda: w.click(*SECOND_ROW), BODY, w.win, seconds)
    finally:
        w.close()


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    text = long_line(int(MB * (1 << 20)))
    # Room for the slowest: about 8 s a megabyte to open or to take 20 keys, and a margin
    # (LONG_LINE_SECONDS gives more).
    seconds = float(os.environ.get("LONG_LINE_SECONDS", 15 + 10 * MB))
    rows = [("plain QPlainTextEdit", lambda: plain(sys.argv[1], text, seconds))]
    rows += [(exe, lambda exe=exe: window(exe, text, seconds)) for exe in sys.argv[2:]]
    for name, run in rows:
        ow, os_, tw, ts = run()
        print(f"{name}, {MB:g} MB on one line{' of tags' if TAGS else ''}: open worst {ow:.0f} ms, answering again after {os_:.1f} s; "
              f"{KEYS} keys worst {tw:.0f} ms, answering again {ts:.1f} s after the first", flush=True)


if __name__ == "__main__":
    main()
