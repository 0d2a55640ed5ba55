#!/usr/bin/python3
"""Measures from outside the real window while another program adds task lines to the open note.

Usage: task_writer_window.py MORAVEL_EXE [MORAVEL_EXE...]
For each program given (say the build before a change and the one after, in the same run): a fresh
store in a temporary folder gets a note of 3,000 task lines (made by `MORAVEL_EXE mcp`), the
window is started on the X display of $DISPLAY with that note open, and a writer child
(`MORAVEL_EXE mcp`, one client waiting for each answer) calls ajouter_tache on the open note every
2 ms for 20 s (TASK_WRITER_SECONDS, TASK_WRITER_GAP_MS and TASK_WRITER_WRITERS change these).
window-ping (../shared/tools/window-ping, or $WINDOW_PING) measures the window's worst answer
meanwhile and the window's resident memory is sampled every 0.5 s; afterwards Ctrl+Q is typed
and the time until the window has ended is taken.
Prints one line per program: the worst answer and when, the answers over 100 ms, the writes done,
the resident memory at start, at its peak and at the end, and the time Ctrl+Q took.
Needs python3-xlib and xdotool. Run it inside `unshare -n` with only loopback up, since the window
starts sync; the window and the writers are ended by their own process ids.
"""
import json
import os
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from big_note_window import PING, Store, Window  # noqa: E402

TASKS = 3000
SECONDS = float(os.environ.get("TASK_WRITER_SECONDS", "20"))
GAP = float(os.environ.get("TASK_WRITER_GAP_MS", "2")) / 1000
WRITERS = int(os.environ.get("TASK_WRITER_WRITERS", "1"))


def rss_mb(pid):
    try:
        for line in open(f"/proc/{pid}/status"):
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    except OSError:
        pass
    return 0.0


class Writer(threading.Thread):
    """One `mcp` child; ajouter_tache on the note, each call after the answer to the last."""

    def __init__(self, store, note_id, until, tag):
        super().__init__(daemon=True)
        self.child = subprocess.Popen([store.exe, "mcp"], env=store.env, stdin=subprocess.PIPE,
                                      stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, bufsize=1)
        self.note_id, self.until, self.tag = note_id, until, tag
        self.done = 0
        self.slowest = 0.0

    def call(self, k, method, params):
        self.child.stdin.write(json.dumps({"jsonrpc": "2.0", "id": k, "method": method, "params": params}) + "\n")
        self.child.stdin.flush()
        while True:
            line = self.child.stdout.readline()
            if not line:
                raise SystemExit("the writer ended")
            if json.loads(line).get("id") == k:
                return

    def run(self):
        self.call(0, "initialize", {"protocolVersion": "2024-11-05", "capabilities": {},
                                    "clientInfo": {"name": "bench", "version": "1"}})
        k = 0
        while time.time() < self.until:
            k += 1
            t0 = time.time()
            self.call(k, "tools/call", {"name": "ajouter_tache",
                                        "arguments": {"note_id": self.note_id, "texte": f"{self.tag} {k}"}})
            self.slowest = max(self.slowest, time.time() - t0)
            self.done += 1
            time.sleep(GAP)

    def close(self):
        self.child.stdin.close()
        self.child.wait(20)


def measure(exe):
    st = Store(exe)
    body = "\n".join(f"- [ ] tâche numéro {i} à faire" for i in range(TASKS))
    note_id = st.create("taches", body)
    w = Window(st, "taches")
    pid = w.app.pid
    try:
        start_rss = rss_mb(pid)
        done = w.ping(SECONDS + 4)
        until = time.time() + SECONDS
        writers = [Writer(st, note_id, until, f"écrite{i}") for i in range(WRITERS)]
        for wr in writers:
            wr.start()
        peak = start_rss
        while any(wr.is_alive() for wr in writers):
            peak = max(peak, rss_mb(pid))
            time.sleep(0.5)
        for wr in writers:
            wr.close()
        worst, at, _, started = done()
        log = sorted(f for f in os.listdir(w.root) if f.startswith("ping-"))[-1]
        answers = [tuple(map(float, line.split())) for line in open(os.path.join(w.root, log))]
        over = sum(1 for _, ms in answers if ms > 100)
        end_rss = rss_mb(pid)
        # Ctrl+Q with the pointer over the window (no window manager: the keyboard follows it).
        subprocess.run(["xdotool", "mousemove", "800", "300"])
        t0 = time.time()
        subprocess.run(["xdotool", "key", "ctrl+q"])
        try:
            w.app.wait(60)
            quit_s = time.time() - t0
        except subprocess.TimeoutExpired:
            quit_s = -1
        writes = sum(wr.done for wr in writers)
        slowest = max(wr.slowest for wr in writers)
        print(f"{exe}: worst {worst:.0f} ms at {at:.1f} s, {over} answers over 100 ms; {writes} writes "
              f"(slowest answer {slowest * 1000:.0f} ms); memory {start_rss:.0f} MB at start, {peak:.0f} MB "
              f"peak, {end_rss:.0f} MB at the end; Ctrl+Q ended it in {quit_s:.2f} s", flush=True)
    finally:
        w.close()


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    for exe in sys.argv[1:]:
        measure(exe)


if __name__ == "__main__":
    main()
