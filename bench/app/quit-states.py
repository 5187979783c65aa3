#!/usr/bin/env python3
"""Measures the real program's quit in the states a DJ leaves it in: from the click on the
window's close button (or SIGTERM, which runs the same shutdown) to the end of the process.

Each run starts build/app/KavroPro in a fresh temporary HOME on an X server of its own, its
audio paced in real time by realtime-audio (the default settings: OpenGL on), brings it into
the state and quits. With --sample, gdb takes the threads' stacks every half second during the
quit (the samples go beside the run; the quit then takes longer than unsampled). With --trace,
perf records every thread switch of the machine with its call stacks from a second before the
click to the end (HOME/perf.data: what each thread of the program waited for, and how long;
`perf script -F comm,pid,tid,time,event,trace,ip,sym` reads it).

usage: quit-states.py prepare MUSIC          make the library template of MUSIC (imported, analysed)
       quit-states.py prepare-stems MUSIC    the same for 12 of its tracks on a tmpfs, stems made, unmounted
       quit-states.py run STATE [RUNS] [--sample] [--trace] [--sigterm] [--keep]
States: idle, set (30 s into an automatic set with stems), recovered (after a recording the
last run left unfinished was mended), settings (the settings window used), readonly (the
library file read-only), unmounted (stems made for a folder that is gone since: the automatic
DJ, asked to start, finds no playable track), import (a
folder of 20 000 files being imported), imported (right after that import), import-locked (an
import of a small folder waiting for the write lock another program holds on the library).
Environment: KAVRO_BIN (default build/app/KavroPro beside this script's checkout),
QUIT_WORK (default /tmp/kavro-quit: the templates), SET_SECONDS (default 30), IMPORT_SECONDS
(default 15: how long the import runs before the quit), RECORD_SECONDS (default 20), BIG_FOLDER
(default QUIT_WORK/big: 20 000 short audio files in folders, hard links of three will do),
SCREEN (default 1920x1080; the states that click inside the window need that size),
HOLD_AUDIO_SECONDS (default 0: when set, the paced card stops taking audio a second before the
quit and takes it again this long after it, as a USB interface that hangs or a sound server
that stalls: the quit must end within its bound all the same).
The set, readonly and unmounted states need the templates made by prepare and prepare-stems
(MUSIC e.g. make-mix-folder.py's tracks, speed variants of them and the Debian game music).
"""
import os, shutil, signal, subprocess, sys, tempfile, threading, time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BIN = os.environ.get("KAVRO_BIN", os.path.join(ROOT, "build", "app", "KavroPro"))
WORK = os.environ.get("QUIT_WORK", "/tmp/kavro-quit")
AUDIO = "/work/shared/tools/realtime-audio"
CONF = ".config/KavroPro"
SETTINGS = "KavroPro/Kavro Pro.settings"  # beside it the library, library.db


def log(*a):
    print(*a, file=sys.stderr, flush=True)


def write_settings(home, values):
    path = os.path.join(home, SETTINGS)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    keep = {}
    if os.path.exists(path):
        import xml.etree.ElementTree as ET
        for v in ET.parse(path).getroot():
            keep[v.get("name")] = v.get("val")
    keep.update({k: str(v) for k, v in values.items()})
    from xml.sax.saxutils import quoteattr
    body = "".join('  <VALUE name=%s val=%s/>\n' % (quoteattr(k), quoteattr(v)) for k, v in keep.items())
    with open(path, "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n\n<PROPERTIES>\n' + body + "</PROPERTIES>\n")


class Run:
    """One program run: X server, paced audio, the program, in HOME."""

    def __init__(self, home, tag):
        self.home, self.tag = home, tag
        self.procs = []
        # A display of its own: the first free number from 500 on (lock files tell the taken ones).
        n = 500
        while os.path.exists("/tmp/.X%d-lock" % n) or os.path.exists("/tmp/.X11-unix/X%d" % n):
            n += 1
        self.display = ":%d" % n
        self.x = subprocess.Popen(["Xvfb", self.display, "-screen", "0", os.environ.get("SCREEN", "1920x1080") + "x24", "-nolisten", "tcp"],
                                  stdout=subprocess.DEVNULL, stderr=open(os.path.join(home, "xvfb.log"), "w"))
        while not os.path.exists("/tmp/.X11-unix/X%d" % n):
            assert self.x.poll() is None, "Xvfb did not start"
            time.sleep(0.05)
        # The pacer writes HOME/.asoundrc naming its own fifo: one left from a template's run
        # names a fifo nobody reads, and a program that started early would block on it.
        for stale in (".asoundrc", ".realtime-audio.fifo"):
            if os.path.lexists(os.path.join(home, stale)):
                os.remove(os.path.join(home, stale))
        self.audio = subprocess.Popen([AUDIO, home, os.path.join(home, "played.wav")])
        while not (os.path.exists(os.path.join(home, ".asoundrc")) and os.path.exists(os.path.join(home, ".realtime-audio.fifo"))):
            assert self.audio.poll() is None, "realtime-audio did not start"
            time.sleep(0.05)
        fake = os.path.join(home, "fakebin")
        os.makedirs(fake, exist_ok=True)
        # The folder dialog: the folder the run names in HOME/picked, as a user picks it.
        with open(os.path.join(fake, "zenity"), "w") as f:
            f.write('#!/bin/sh\ncat "$HOME/picked"\n')
        os.chmod(os.path.join(fake, "zenity"), 0o755)
        self.env = dict(os.environ, HOME=home, DISPLAY=self.display, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                        PATH=fake + ":" + os.environ["PATH"], KAVRO_FILE_DIALOG="zenity")
        self.app = None

    def start(self):
        self.out = open(os.path.join(self.home, "out.txt"), "a")
        self.app = subprocess.Popen([BIN], env=self.env, stdout=self.out, stderr=subprocess.STDOUT, cwd=self.home)

    def logtext(self):
        try:
            with open(os.path.join(self.home, CONF, "kavro.log"), encoding="utf-8", errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def wait_log(self, text, timeout=120, after=0):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if text in self.logtext()[after:]:
                return True
            if self.app.poll() is not None:
                return False
            time.sleep(0.1)
        return False

    def xdo(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True).stdout.strip()

    def window(self, name="Kavro Pro", timeout=60):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            for wid in self.xdo("search", "--onlyvisible", "--pid", str(self.app.pid), "--name", ".").split():
                if self.xdo("getwindowname", wid) == name:
                    g = self.xdo("getwindowgeometry", "--shell", wid)
                    d = dict(l.split("=") for l in g.splitlines() if "=" in l)
                    return wid, int(d["X"]), int(d["Y"]), int(d["WIDTH"]), int(d["HEIGHT"])
            time.sleep(0.1)
        return None

    def click(self, x, y):
        self.xdo("mousemove", "--sync", str(x), str(y), "click", "1")

    def key(self, wid, key):
        self.xdo("windowfocus", "--sync", wid)
        self.xdo("key", key)

    def shot(self, name):
        subprocess.run(["import", "-display", self.display, "-window", "root", os.path.join(self.home, name + ".png")],
                       capture_output=True)

    def quit(self, sigterm=False, sample=False, trace=False):
        """Quits as the user does; returns the seconds to the process's end and its exit code."""
        w = self.window()
        perf = None
        if trace:
            perf = subprocess.Popen(["perf", "record", "-e", "sched:sched_switch", "-e", "sched:sched_wakeup", "-g", "-a",
                                     "-o", os.path.join(self.home, "perf.data")],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(1.0)
        started = self.clicked = time.monotonic()
        if sigterm or w is None:
            self.app.send_signal(signal.SIGTERM)
        else:
            wid, x, y, width, _ = w
            self.click(x + width - 23, y + 15)
        samples = 0
        while True:
            try:
                rc = self.app.wait(timeout=0.5 if sample else 120)
                break
            except subprocess.TimeoutExpired:
                if not sample:
                    rc = None
                    break
                at = time.monotonic() - started
                bt = subprocess.run(["gdb", "-batch", "-ex", "thread apply all bt", "-p", str(self.app.pid)],
                                    capture_output=True, text=True).stdout
                with open(os.path.join(self.home, "sample-%02d-%.1fs.txt" % (samples, at)), "w") as f:
                    f.write(bt)
                samples += 1
        took = time.monotonic() - started
        if perf is not None:
            time.sleep(0.3)
            perf.send_signal(signal.SIGINT)
            perf.wait()
        return took, rc

    def close(self):
        if self.app is not None and self.app.poll() is None:
            self.app.kill()
            self.app.wait()
        for p in (self.audio, self.x):
            p.terminate()
            p.wait()


# Where the status bar's controls are in the main window (StatusBar::resized): below the
# 30-pixel title bar inside a one-pixel border, 5 pixels down, 28 high.
def automix_button(w):
    return w[1] + 1 + 10 + 43, w[2] + 31 + 5 + 14


def settings_button(w):
    return w[1] + w[3] - 1 - 10 - 62, w[2] + 31 + 5 + 14


BASE = {"firstRunComplete": "1", "language": "de", "windowState": "0 0 1600 1000", "automixBlendMode": "2"}


def fresh_home(template=None):
    home = tempfile.mkdtemp(prefix="kavro-quit-")
    if template:
        shutil.copytree(template, home, dirs_exist_ok=True, symlinks=True)
    return home


def library_home(name, settings=None):
    """A fresh HOME holding a copy of the template NAME (its settings and library)."""
    home = fresh_home(os.path.join(WORK, name))
    if settings:
        write_settings(home, settings)
    return home


def start_set(r, w, playable=True):
    """Switches the automatic DJ on from the status bar: the whole library, no plan. Without
    PLAYABLE every track of the library is missing: the automatic DJ says so and stays off."""
    r.click(*automix_button(w))
    q = r.window("AutoMix", 30)
    assert q is not None, "no AutoMix question"
    r.key(q[0], "Return")
    said = "[AutoMix] TEMPO Deck" if playable else "Kein spielbarer Track"
    assert r.wait_log(said, 120), "the set did not start" if playable else "the missing tracks were not told"


def import_folder(r, w, folder, stems):
    """Imports FOLDER through the folder dialog; answers the question whether to make the
    new tracks' stems. Returns once the import has ended."""
    with open(os.path.join(r.home, "picked"), "w") as f:
        f.write(folder + "\n")
    mark = len(r.logtext())
    r.click(*IMPORT(w))
    assert r.wait_log("Import fertig", 3600, mark), "import did not end"
    q = r.window("Stems generieren?", 30)
    assert q is not None, "no question about stems"
    r.key(q[0], "Return" if stems else "Escape")


def stem_files(home):
    folder = os.path.join(home, ".config/KavroPro/StemCache")
    return len(os.listdir(folder)) if os.path.isdir(folder) else 0


def prepare(music, name="tpl-library", stems=False):
    """A template HOME: MUSIC imported through the folder dialog and analysed, and with STEMS
    the stems of every track made."""
    tpl = os.path.join(WORK, name)
    home = fresh_home()
    write_settings(home, BASE)
    r = Run(home, "prepare")
    try:
        r.start()
        assert r.wait_log("Bibliothek ge"), "no library"
        w = r.window()
        import_folder(r, w, music, stems)
        # The analysis of every imported track, as the library does in the background.
        n = len(os.listdir(music))
        end = time.monotonic() + 3600
        while time.monotonic() < end and (analysed(r) < n or (stems and stem_files(home) < n)):
            time.sleep(2)
        r.shot("prepare-end")
        t, rc = r.quit()
        log("prepare: analysed %d, stems %d, quit %.2fs rc %s" % (analysed(r), stem_files(home), t, rc))
    finally:
        r.close()
    shutil.rmtree(tpl, ignore_errors=True)
    shutil.copytree(home, tpl, symlinks=True, ignore=shutil.ignore_patterns("*.wav", "*.png", "fakebin", ".realtime-audio.fifo", ".asoundrc"))
    log("template", tpl)


def analysed(r):
    text = r.logtext()
    return text.count("Analyse: Track") + text.count("Analyse fehlgeschlagen")


def IMPORT(w):
    return w[1] + IMPORT_AT[0], w[2] + IMPORT_AT[1]


IMPORT_AT = (277, 742)  # "ORDNER IMPORTIEREN" in the library bar of the 1440x900 window


# Offsets in the settings window (822x748): its page list and its close button.
SETTINGS_PAGES = [(38, 503), (34, 531), (45, 417), (53, 587), (35, 615)]  # Audio, MIDI, AutoMix, Installation, Über


def rec_cell(w):
    return w[1] + 637, w[2] + 45


def use_settings(r, w):
    """Opens the settings, goes through the audio, MIDI, automatic DJ, installation and about
    pages, and closes the window with its close button."""
    r.click(*settings_button(w))
    s = r.window("Einstellungen", 30)
    assert s is not None, "no settings window"
    for dx, dy in SETTINGS_PAGES:
        r.click(s[1] + dx, s[2] + dy)
        time.sleep(1.0)
    r.shot("settings-used")
    r.click(s[1] + s[3] - 23, s[2] + 13)
    end = time.monotonic() + 20
    while r.window("Einstellungen", 0.5) is not None and time.monotonic() < end:
        pass


def leave_unfinished_recording(home):
    """A run that records for a few seconds and is killed: its journal stays."""
    r = Run(home, "recording")
    try:
        r.start()
        assert r.wait_log("Bibliothek ge"), "no library"
        w = r.window()
        time.sleep(2)
        r.click(*rec_cell(w))
        folder = os.path.join(home, "Music")
        end = time.monotonic() + 30
        journal = os.path.join(home, ".config/KavroPro/recording.journal")
        while time.monotonic() < end and not os.path.exists(journal):
            time.sleep(0.1)
        assert os.path.exists(journal), "no recording journal"
        time.sleep(float(os.environ.get("RECORD_SECONDS", "20")))
        r.app.kill()
        r.app.wait()
    finally:
        r.close()


def write_tones(folder, count, seconds=2):
    """COUNT short WAV files in FOLDER."""
    import math, struct, wave
    os.makedirs(folder, exist_ok=True)
    frames = b"".join(struct.pack("<h", int(6000 * math.sin(2 * math.pi * 440 * i / 44100))) for i in range(44100 * seconds))
    for n in range(count):
        with wave.open(os.path.join(folder, "tone %d.wav" % n), "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(44100)
            w.writeframes(frames)


def stall_card(r, hold):
    """Stops the paced card: the pipe fills and the program's audio thread sits in its write to
    the card, until the returned timer (already started) lets the card go on after HOLD seconds.
    None when HOLD is 0."""
    if hold <= 0:
        return None
    os.kill(r.audio.pid, signal.SIGSTOP)
    time.sleep(1.0)
    resume = threading.Timer(hold, lambda: os.kill(r.audio.pid, signal.SIGCONT))
    resume.start()
    return resume


def hold_write_lock(db):
    """Another program's write on the library: its lock held until the connection is closed."""
    import sqlite3
    other = sqlite3.connect(db, timeout=60, isolation_level=None)
    other.execute("BEGIN EXCLUSIVE")
    return other


def waits_for_lock(pid, timeout=60):
    """True once the library thread sleeps: it sleeps nowhere but in a wait for a lock."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        for task in os.listdir("/proc/%d/task" % pid):
            try:
                with open("/proc/%d/task/%s/comm" % (pid, task)) as c, open("/proc/%d/task/%s/wchan" % (pid, task)) as w:
                    if c.read().strip() == "Library Service" and w.read().strip() == "hrtimer_nanosleep":
                        return True
            except OSError:
                pass
        time.sleep(0.005)
    return False


MOUNT = os.path.join(WORK, "mounted")  # the stems template's music folder: a tmpfs mounted there


def run_state(state, sample, sigterm, trace=False):
    """One run in STATE: returns (seconds, exit code, home)."""
    extra = dict(BASE)
    if state in ("idle", "settings", "recovered", "import", "imported", "import-locked"):
        home = fresh_home()
        write_settings(home, extra)
    elif state == "unmounted":
        home = library_home("tpl-stems", extra)
    else:
        home = library_home("tpl-library", extra)
    if state == "recovered":
        leave_unfinished_recording(home)
    db = os.path.join(home, "KavroPro", "library.db")
    if state == "readonly":
        subprocess.run(["chattr", "+i", db], check=True)  # read-only even for root
    r = Run(home, state)
    lock = None
    try:
        r.start()
        assert r.wait_log("Bibliothek ge"), "no library"
        w = r.window()
        assert w is not None, "no window"
        time.sleep(2)  # the session restored and the decks settled
        if state in ("set", "readonly", "unmounted"):
            start_set(r, w, playable=state != "unmounted")
            time.sleep(float(os.environ.get("SET_SECONDS", "30")))
        elif state == "settings":
            use_settings(r, w)
        elif state == "recovered":
            assert r.wait_log("Recorder: Aufnahme", 120), "the recording was not looked at"
            time.sleep(1)
        elif state == "import":
            with open(os.path.join(home, "picked"), "w") as f:
                f.write(BIG + "\n")
            r.click(*IMPORT(w))
            time.sleep(float(os.environ.get("IMPORT_SECONDS", "15")))
        elif state == "imported":
            import_folder(r, w, BIG, False)
        elif state == "import-locked":
            folder = os.path.join(home, "Neu")
            write_tones(folder, 3)
            with open(os.path.join(home, "picked"), "w") as f:
                f.write(folder + "\n")
            lock = hold_write_lock(db)
            r.click(*IMPORT(w))
            assert waits_for_lock(r.app.pid), "the import did not wait for the lock"
        if state != "import-locked":  # its wait is measured from its start on
            r.shot("before-quit")
        resume = stall_card(r, float(os.environ.get("HOLD_AUDIO_SECONDS", "0")))
        try:
            t, rc = r.quit(sigterm=sigterm, sample=sample, trace=trace)
        finally:
            if resume is not None:
                resume.join()
        with open(os.path.join(home, "clicked"), "w") as f:
            f.write("%.1f\n" % (r.clicked * 1000.0))
        return t, rc, home
    finally:
        if lock is not None:
            lock.close()
        r.close()
        if state == "readonly":
            subprocess.run(["chattr", "-i", db])


BIG = os.environ.get("BIG_FOLDER", os.path.join(WORK, "big"))


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    os.makedirs(WORK, exist_ok=True)
    if sys.argv[1] == "prepare":
        return prepare(os.path.abspath(sys.argv[2]))
    if sys.argv[1] == "prepare-stems":
        # A few tracks on a folder of their own that is unmounted once their stems are made.
        os.makedirs(MOUNT, exist_ok=True)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=2g", "kavro-quit", MOUNT], check=True)
        try:
            names = sorted(os.listdir(sys.argv[2]))[:: max(1, len(os.listdir(sys.argv[2])) // 12)][:12]
            for n in names:
                shutil.copy(os.path.join(sys.argv[2], n), MOUNT)
            prepare(MOUNT, "tpl-stems", True)
        finally:
            subprocess.run(["umount", MOUNT])
        return
    state = sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 and sys.argv[3].isdigit() else 1
    times = []
    for i in range(runs):
        t, rc, home = run_state(state, "--sample" in sys.argv, "--sigterm" in sys.argv, "--trace" in sys.argv)
        times.append(t)
        print("%s run %d: quit %.2f s, exit %s, home %s" % (state, i + 1, t, rc, home), flush=True)
        if "--keep" not in sys.argv and rc == 0:
            shutil.rmtree(home, ignore_errors=True)
    print("%s: %d runs, mean %.2f s, worst %.2f s, best %.2f s" % (state, runs, sum(times) / runs, max(times), min(times)))


if __name__ == "__main__":
    main()
