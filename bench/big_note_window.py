#!/usr/bin/python3
"""Measures from outside the real window with big notes and big pastes.

Usage: big_note_window.py MORAVEL_EXE ROW [ROW...]
Rows: open1m type1m open11m type11m open1line paste50m rewrite20m create20m shrink20m paste5m
(or "all"). Each row runs on a fresh store in a temporary folder: the notes are made by
`MORAVEL_EXE mcp` (creer_note), the window is started on the X display of $DISPLAY with a
small note open, and window-ping (../shared/tools/window-ping, or $WINDOW_PING) measures the worst
answer while the row's action runs:
  openN      a click on the big note's row in the list;
  typeN      the big note open, ten keys typed at its end, 150 ms apart; then how long after the
             last key the store holds all ten;
  paste50m   50 MB of lines offered by xclip, pasted with Ctrl+V into the small note, then five
             keys; when the paste's text is in the editor and when the keys are stored;
  paste5m    the same with 5 MB;
  rewrite20m modifier_note rewriting the open note to 20 MB, then five keys typed;
  create20m  creer_note of a 20 MB note that is not open;
  shrink20m  the open 20 MB note rewritten by modifier_note to a short text, then five keys typed.
Prints one line per row: the worst answer, when it came, and the row's own timings.
Needs python3-xlib, xdotool and xclip. Run it inside `unshare -n` with only loopback up, since the
window starts sync; the window and xclip are ended by their own process ids.
"""
import json
import os
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PING = os.environ.get("WINDOW_PING", os.path.join(HERE, "..", "..", "shared", "tools", "window-ping"))
WIDTH, HEIGHT = 1280, 800


def lines_text(size, width=44):
    """About `size` bytes of lines `width` bytes long, with a hashtag now and then."""
    out, n = [], 0
    i = 0
    while n < size:
        tag = " #journal" if i % 50 == 0 else ""
        line = f"ligne {i:07d} du journal, texte ordinaire{tag}"
        line = line[:width] if not tag else line
        out.append(line)
        n += len(line) + 1
        i += 1
    return "\n".join(out)


def one_line_text(size):
    words = "mot texte ligne long journal entrée "
    return (words * (size // len(words) + 1))[:size]


class Store:
    def __init__(self, exe):
        self.exe = exe
        self.root = tempfile.mkdtemp(prefix="moravel-big-")
        self.data = os.path.join(self.root, "data")
        os.makedirs(self.data)
        self.env = dict(os.environ, MORAVEL_DATA=self.data, HOME=self.root,
                        XDG_CACHE_HOME=os.path.join(self.root, "cache"),
                        XDG_DATA_HOME=os.path.join(self.root, "xdata"),
                        XDG_CONFIG_HOME=os.path.join(self.root, "config"),
                        MORAVEL_NO_LINK="1", MORAVEL_KEYCHAIN="file", QT_QPA_PLATFORM="xcb")

    def mcp(self, calls):
        """Runs the MCP tool calls in one `mcp` session; returns their answers."""
        lines = [json.dumps({"jsonrpc": "2.0", "id": 0, "method": "initialize",
                             "params": {"protocolVersion": "2024-11-05", "capabilities": {},
                                        "clientInfo": {"name": "bench", "version": "1"}}})]
        for k, (name, args) in enumerate(calls):
            lines.append(json.dumps({"jsonrpc": "2.0", "id": k + 1, "method": "tools/call",
                                     "params": {"name": name, "arguments": args}}))
        out = subprocess.run([self.exe, "mcp"], input="\n".join(lines) + "\n", env=self.env,
                             capture_output=True, text=True).stdout
        answers = []
        for line in out.splitlines():
            m = json.loads(line)
            if m.get("id", 0) >= 1:
                answers.append(m)
        return answers

    def create(self, title, body):
        a = self.mcp([("creer_note", {"titre": title, "corps": body})])[0]
        return json.loads(a["result"]["content"][0]["text"])["id"]

    def body(self, note_id):
        db = sqlite3.connect(os.path.join(self.data, "moravel.db"), timeout=30)
        try:
            row = db.execute("select body from notes where id = ?", (note_id,)).fetchone()
            return row[0] if row else None
        finally:
            db.close()


def find_window(limit=60):
    end = time.time() + limit
    while time.time() < end:
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Moravel$"],
                             capture_output=True, text=True).stdout.split()
        if out:
            return int(out[0])
        time.sleep(0.05)
    return None


class Window:
    def __init__(self, store, open_title):
        env = dict(store.env, MORAVEL_OPEN=open_title, MORAVEL_SIZE=f"{WIDTH}x{HEIGHT}")
        # BIG_NOTE_WRAP: a command put before the program (a profiler), split on spaces.
        wrap = os.environ.get("BIG_NOTE_WRAP", "").split()
        self.app = subprocess.Popen(wrap + [store.exe], env=env, stdout=subprocess.DEVNULL,
                                    stderr=open(os.path.join(store.root, "window.log"), "w"))
        self.win = find_window()
        if self.win is None:
            raise SystemExit("no window")
        subprocess.run(["xdotool", "windowmove", str(self.win), "0", "0"])
        self.root = store.root
        self.idle()

    def idle(self, limit=120):
        """Waits until the window answers every ping within 50 ms for a second."""
        end = time.time() + limit
        while time.time() < end:
            out = subprocess.run([PING, str(self.win), "1"], capture_output=True, text=True).stdout
            if out and float(out.split()[-2]) < 50:
                return
        raise SystemExit("the window never came to rest")

    def ping(self, seconds):
        """Starts window-ping for `seconds`; returns a function giving (worst ms, at s, log)."""
        log = os.path.join(self.root, f"ping-{time.time():.3f}.log")
        started = time.time()
        p = subprocess.Popen([PING, str(self.win), str(seconds), log], stdout=subprocess.PIPE, text=True)
        time.sleep(0.2)

        def done():
            p.communicate()
            answers = [tuple(map(float, line.split())) for line in open(log)]
            worst = max(answers, key=lambda a: a[1]) if answers else (0, 0)
            over = sum(1 for _, ms in answers if ms > 50)
            return worst[1], worst[0], over, started
        return done

    def click(self, x, y):
        # The window stands at the screen's origin; with no window manager the keyboard goes to
        # the window under the pointer.
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"])

    def key(self, *keys):
        subprocess.run(["xdotool", "key", *keys])

    def close(self):
        self.app.terminate()
        try:
            self.app.wait(20)
        except subprocess.TimeoutExpired:
            self.app.kill()


# Where the window shows things at WIDTH x HEIGHT: the list's second row and the body's text.
SECOND_ROW = (390, 250)
BODY = (800, 300)


def wait_for(pred, limit):
    end = time.time() + limit
    while time.time() < end:
        if pred():
            return True
        time.sleep(0.05)
    return False


def row_open(exe, body, name):
    st = Store(exe)
    st.create("grande", body)
    time.sleep(0.01)
    st.create("petite", "une petite note")
    w = Window(st, "petite")
    try:
        # A long line is laid out whole before the window answers again: it gets more time.
        long_line = "\n" not in body[:100000]
        done = w.ping((120 if long_line else 6) + len(body) / 2e6)
        time.sleep(0.5)
        w.click(*SECOND_ROW)
        worst, at, over, started = done()
        print(f"{name}: worst {worst:.0f} ms at {at:.1f} s, {over} answers over 50 ms", flush=True)
        if os.environ.get("BIG_NOTE_LOG"):
            logs = sorted(f for f in os.listdir(w.root) if f.startswith("ping-"))
            print(open(os.path.join(w.root, logs[-1])).read())
    finally:
        w.close()


def type_keys(w, st, note_id, n, gap=0.15):
    before = st.body(note_id)
    w.key("ctrl+End")
    time.sleep(0.3)
    for _ in range(n):
        w.key("x")
        time.sleep(gap)
    last = time.time()
    ok = wait_for(lambda: (st.body(note_id) or "").count("x") >= (before or "").count("x") + n, 60)
    return (time.time() - last) if ok else -1


def row_type(exe, body, name):
    st = Store(exe)
    note_id = st.create("grande", body)
    w = Window(st, "grande")
    try:
        w.click(*BODY)
        time.sleep(0.5)
        done = w.ping(6)
        stored = type_keys(w, st, note_id, 10)
        worst, at, over, started = done()
        print(f"{name}: worst {worst:.0f} ms at {at:.1f} s, {over} answers over 50 ms; "
              f"keys stored {stored:.2f} s after the last", flush=True)
        if os.environ.get("BIG_NOTE_LOG"):
            print(open(sorted(f for f in os.listdir(w.root) if f.startswith("ping-"))[-1] and
                       os.path.join(w.root, sorted(f for f in os.listdir(w.root) if f.startswith("ping-"))[-1])).read())
    finally:
        w.close()


def row_paste(exe, size, name):
    st = Store(exe)
    note_id = st.create("petite", "une petite note")
    w = Window(st, "petite")
    text_file = os.path.join(st.root, "paste.txt")
    with open(text_file, "w") as f:
        f.write(lines_text(size))
    clip = subprocess.Popen(["xclip", "-selection", "clipboard", "-i", "-quiet", text_file],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(0.5)
        w.click(*BODY)
        time.sleep(0.5)
        done = w.ping(8 + size / 2.5e6)
        w.key("ctrl+End")
        t0 = time.time()
        w.key("ctrl+v")
        # Keys typed right after the paste, while it may still run.
        for _ in range(5):
            w.key("x")
            time.sleep(0.1)
        got = wait_for(lambda: len(st.body(note_id) or "") >= size, 120)
        pasted_stored = time.time() - t0 if got else -1
        got = wait_for(lambda: (st.body(note_id) or "").count("x") >= 5, 60)
        keys_stored = time.time() - t0 if got else -1
        worst, at, over, started = done()
        print(f"{name}: worst {worst:.0f} ms at {at:.1f} s, {over} answers over 50 ms; "
              f"paste stored at {pasted_stored:.1f} s, keys stored at {keys_stored:.1f} s", flush=True)
    finally:
        clip.terminate()
        clip.wait()
        w.close()


def row_rewrite(exe, name, before, after, seconds, pause):
    """The open note, `before`, rewritten to `after` by modifier_note, then five keys typed."""
    st = Store(exe)
    note_id = st.create("note", before)
    w = Window(st, "note")
    try:
        w.click(*BODY)
        time.sleep(0.5)
        w.idle()
        done = w.ping(seconds)
        t0 = time.time()
        st.mcp([("modifier_note", {"id": note_id, "corps": after})])
        written = time.time() - t0
        time.sleep(pause)
        stored = type_keys(w, st, note_id, 5)
        worst, at, over, started = done()
        print(f"{name}: worst {worst:.0f} ms at {at:.1f} s, {over} answers over 50 ms; written in {written:.1f} s; "
              f"keys stored {stored:.2f} s after the last", flush=True)
    finally:
        w.close()


def row_create(exe, name):
    st = Store(exe)
    st.create("petite", "une petite note")
    w = Window(st, "petite")
    try:
        big = lines_text(20 << 20)
        done = w.ping(8)
        st.mcp([("creer_note", {"titre": "grande", "corps": big})])
        worst, at, over, started = done()
        print(f"{name}: worst {worst:.0f} ms at {at:.1f} s, {over} answers over 50 ms", flush=True)
    finally:
        w.close()


ROWS = {
    "open1m": lambda exe: row_open(exe, lines_text(1 << 20), "open1m"),
    "type1m": lambda exe: row_type(exe, lines_text(1 << 20), "type1m"),
    "open11m": lambda exe: row_open(exe, lines_text(11 << 20), "open11m"),
    "type11m": lambda exe: row_type(exe, lines_text(11 << 20), "type11m"),
    "open1line": lambda exe: row_open(exe, one_line_text(10 << 20), "open1line"),
    "paste50m": lambda exe: row_paste(exe, 50 << 20, "paste50m"),
    "rewrite20m": lambda exe: row_rewrite(exe, "rewrite20m", "une petite note", lines_text(20 << 20), 14, 3),
    "create20m": lambda exe: row_create(exe, "create20m"),
    "shrink20m": lambda exe: row_rewrite(exe, "shrink20m", lines_text(20 << 20), "une petite note", 8, 1),
    "paste5m": lambda exe: row_paste(exe, 5 << 20, "paste5m"),
}


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    exe = sys.argv[1]
    names = list(ROWS) if sys.argv[2:] == ["all"] else sys.argv[2:]
    for n in names:
        ROWS[n](exe)


if __name__ == "__main__":
    main()
