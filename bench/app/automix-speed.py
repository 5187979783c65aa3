#!/usr/bin/python3
"""Plays an automatic set in the real program through real recordings far from the set's
tempo, and measures from what was played the speed each track ran at as master, against the
speed the engine logged for it.

A folder of real recordings (Debian's game music): one near the set's tempo, two fast ones
(170 and 176 BPM as recorded) and, since none of them is slower than 90 BPM, a slow one made
from a real recording with sox's tempo effect (pitch kept, 0.85 times as fast: about 79 BPM).
build/app/KavroPro starts in a fresh HOME on an X server of its own, its audio paced in real
time by realtime-audio (the default settings: OpenGL on), imports the folder through the
folder dialog, analyses it and runs the automatic DJ over the whole library until every track
has played as master. The log gives, for each hand-over, the speed the engine set ("[AutoMix]
TEMPO Deck ..."); the played audio, from that moment to the next mix, is matched against the
track's own file: the onset envelope of the played stretch against the file's envelope
stretched by each candidate speed, the speed with the best match being the one it played at
(key lock changes the pitch back, not the onsets' spacing).

usage: automix-speed.py [RUNS] [--plan] [--keep]   (Debian's python3 with python3-numpy)
  --plan   a planned set ("Linearer Aufbau") instead of the free choice
  --keep   keep each run's HOME (played.wav, the log) even when every track matched
Environment: KAVRO_BIN (as quit-states.py), SPEED_WORK (default /tmp/kavro-speed: the music
folder), TARGET_BPM (default 126), SET_MINUTES (default 16: the longest a set may run).
Prints one table per run: track, analysed BPM, set target, logged speed, measured speed, and
their difference; a difference above 1 % is marked as a fault.
"""
import importlib.util, os, re, shutil, subprocess, sys, time, wave

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location("quit_states", os.path.join(HERE, "quit-states.py"))
qs = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(qs)

WORK = os.environ.get("SPEED_WORK", "/tmp/kavro-speed")
MUSIC = os.path.join(WORK, "music")
TARGET = float(os.environ.get("TARGET_BPM", "126"))
RATE = 44100
HOP = 441  # 10 ms envelope frames

# (name in the folder, source, sox effect or None)
TRACKS = [
    ("real-hr-savino-ivory.ogg", "/usr/share/hyperrogue/music/hr-savino-ivory.ogg", None),
    ("real-hr3-graveyard.ogg", "/usr/share/hyperrogue/music/hr3-graveyard.ogg", None),
    ("real-drascula-track23.ogg", "/usr/share/scummvm/drascula/audio/track23.ogg", None),
    ("slow-hr3-desert-tempo085.wav", "/usr/share/hyperrogue/music/hr3-desert.ogg", ["tempo", "0.85"]),
    ("real-hr-savino-ocean.ogg", "/usr/share/hyperrogue/music/hr-savino-ocean.ogg", None),
]


def make_folder():
    os.makedirs(MUSIC, exist_ok=True)
    for name, source, effect in TRACKS:
        out = os.path.join(MUSIC, name)
        if os.path.exists(out):
            continue
        if effect is None:
            shutil.copy(source, out)
        else:
            subprocess.run(["sox", source, out] + effect, check=True)
    return sorted(os.listdir(MUSIC))


def read_wav(path):
    """A 16-bit WAV at RATE as mono floats."""
    with wave.open(path) as w:
        assert w.getframerate() == RATE and w.getsampwidth() == 2, path
        data = np.frombuffer(w.readframes(w.getnframes()), dtype=np.int16).astype(np.float32) / 32768.0
        return data.reshape(-1, w.getnchannels()).mean(axis=1)


def read_track(name):
    """A track of the folder decoded by sox (once) to mono at RATE."""
    out = os.path.join(WORK, "decoded-" + name + ".wav")
    if not os.path.exists(out):
        subprocess.run(["sox", os.path.join(MUSIC, name), "-r", str(RATE), "-c", "1", "-b", "16", out], check=True)
    return read_wav(out)


def envelope(x):
    """Onset strength every HOP samples: the rise of the log spectrum summed over all bins,
    less its local mean, so that the beat's pattern and not the level is compared."""
    win = 2048
    n = max(0, (len(x) - win) // HOP + 1)
    window = np.hanning(win).astype(np.float32)
    out = np.zeros(n, dtype=np.float64)
    prev = None
    for start in range(0, n, 2000):
        idx = np.arange(start, min(n, start + 2000))[:, None] * HOP + np.arange(win)[None, :]
        mag = np.log1p(100.0 * np.abs(np.fft.rfft(x[idx] * window, axis=1)))
        if prev is not None:
            mag = np.vstack([prev[None, :], mag])
            flux = np.maximum(0.0, np.diff(mag, axis=0)).sum(axis=1)
        else:
            flux = np.concatenate([[0.0], np.maximum(0.0, np.diff(mag, axis=0)).sum(axis=1)])
        out[start:start + len(flux)] = flux
        prev = mag[-1]
    k = np.ones(51) / 51.0
    out = out - np.convolve(out, k, mode="same")
    g = np.exp(-0.5 * (np.arange(-4, 5) / 1.5) ** 2)
    return np.convolve(out, g / g.sum(), mode="same")


def match(seg, src, speeds):
    """For each speed v: the best normalised correlation of the played envelope SEG with the
    source envelope read at v frames per frame, over every offset. Returns (score, speed, offset s)."""
    r = (seg - seg.mean()) / (seg.std() + 1e-12)
    n = len(r)
    best = (-2.0, 0.0, 0.0)
    grid = np.arange(len(src))
    for v in speeds:
        k = int((len(src) - 1) / v)
        if k < n:
            continue
        sv = np.interp(np.arange(k) * v, grid, src)
        size = 1 << int(np.ceil(np.log2(k + n)))
        c = np.fft.irfft(np.fft.rfft(sv, size) * np.conj(np.fft.rfft(r, size)), size)[: k - n + 1]
        cs = np.concatenate([[0.0], np.cumsum(sv)])
        cs2 = np.concatenate([[0.0], np.cumsum(sv * sv)])
        s1 = cs[n:] - cs[:-n]
        s2 = cs2[n:] - cs2[:-n]
        sd = np.sqrt(np.maximum(s2 / n - (s1 / n) ** 2, 1e-18))
        ncc = c / (n * sd)
        i = int(np.argmax(ncc))
        if ncc[i] > best[0]:
            best = (float(ncc[i]), float(v), i * v * HOP / RATE)
    return best


def measure_speed(played, start, end, source_env):
    """The speed the stretch [start, end) s of the played audio ran at against its file."""
    seg = envelope(played[int(start * RATE): int(end * RATE)])
    coarse = np.exp(np.arange(np.log(0.35), np.log(2.9), np.log(1.004)))
    score, v, _ = match(seg, source_env, coarse)
    fine = v * np.exp(np.arange(-0.006, 0.006, 0.0003))
    score, v, at = match(seg, source_env, fine)
    return v, score, at


TEMPO = re.compile(r"\[AutoMix\] TEMPO Deck ([A-D]): ([\d.]+) BPM x ([\d.]+) = ([\d.]+) BPM \(Ziel ([\d.]+)\)")
LOADED = re.compile(r'^Deck (\d): geladen "(.*)"$')


class Watch:
    """Follows the program's log and notes where in the played audio each line appeared."""

    def __init__(self, r):
        self.r, self.seen, self.events = r, 0, []
        self.wav = os.path.join(r.home, "played.wav")

    def played_seconds(self):
        try:
            return max(0, os.path.getsize(self.wav) - 44) / 4.0 / RATE
        except OSError:
            return 0.0

    def poll(self):
        text = self.r.logtext()
        at = self.played_seconds()
        new = text[self.seen:]
        cut = new.rfind("\n")
        if cut < 0:
            return
        for line in new[: cut].splitlines():
            self.events.append((at, line.strip()))
        self.seen += cut + 1


def master_periods(events):
    """The stretches during which one deck played alone as master at the speed the engine set:
    from each TEMPO line to the next mix start (or the end). Returns dicts."""
    files = {}
    periods = []
    current = None
    for at, line in events:
        m = LOADED.match(line)
        if m:
            files[int(m.group(1))] = m.group(2)
            continue
        m = TEMPO.search(line)
        if m:
            if current is not None:
                current["end"] = at
                periods.append(current)
            deck = ord(m.group(1)) - ord("A")
            current = dict(deck=m.group(1), file=files.get(deck, "?"), bpm=float(m.group(2)), ratio=float(m.group(3)),
                           target=float(m.group(5)), start=at, end=None)
            continue
        if ("[AutoMix] START MIX" in line or "[AutoMix] START SOFORTWECHSEL" in line) and current is not None:
            current["end"] = at
            periods.append(current)
            current = None
    if current is not None:
        periods.append(current)
    return periods


def run_set(names, plan, minutes):
    settings = dict(qs.BASE, autoMixMasterBpm="%g" % TARGET)
    if plan:
        settings["automixPlanDramaturgy"] = "0"
    home = qs.fresh_home()
    qs.write_settings(home, settings)
    r = qs.Run(home, "speed")
    watch = Watch(r)
    try:
        r.start()
        assert r.wait_log("Bibliothek ge"), "no library"
        w = r.window()
        assert w is not None, "no window"
        qs.import_folder(r, w, MUSIC, False)
        end = time.monotonic() + 600
        while time.monotonic() < end and qs.analysed(r) < len(names):
            time.sleep(1)
        assert qs.analysed(r) >= len(names), "not every track was analysed"
        time.sleep(2)
        watch.poll()
        qs.start_set(r, w)
        end = time.monotonic() + 60 * minutes
        while time.monotonic() < end and r.app.poll() is None:
            time.sleep(0.1)
            watch.poll()
            closed = {os.path.basename(p["file"]) for p in master_periods(watch.events)
                      if p["end"] is not None and p["end"] - p["start"] > 15}
            if all(n in closed for n in names):
                break
        watch.poll()
        r.shot("set-end")
        t, rc = r.quit()
        qs.log("quit %.2f s, exit %s" % (t, rc))
    finally:
        r.close()
    return home, watch.events


def analyse(home, events):
    played = read_wav(os.path.join(home, "played.wav"))
    total = len(played) / RATE
    envs = {}
    rows = []
    for p in master_periods(events):
        end = p["end"] if p["end"] is not None else total
        start = p["start"] + 2.0   # the new speed set and the previous track's tail gone
        end = min(end - 0.5, start + 60.0, total)
        if end - start < 8.0:
            continue  # a speed set for an incoming track just before its mix: no stretch alone
        name = os.path.basename(p["file"])
        if name not in envs:
            envs[name] = envelope(read_track(name))
        v, score, at = measure_speed(played, start, end, envs[name])
        rows.append(dict(p, name=name, measured=v, score=score, source_at=at, from_s=start, to_s=end))
    return rows


def main():
    runs = next((int(a) for a in sys.argv[1:] if a.isdigit()), 1)
    plan = "--plan" in sys.argv
    names = make_folder()
    minutes = float(os.environ.get("SET_MINUTES", "16"))
    faults = 0
    for i in range(runs):
        home, events = run_set(names, plan, minutes)
        rows = analyse(home, events)
        print("run %d (%s, target %g BPM), home %s" % (i + 1, "planned" if plan else "free", TARGET, home))
        print("%-30s %6s %12s %7s %7s %8s %8s %7s %6s  %s" % ("track", "deck", "played s", "bpm", "target", "logged",
                                                               "measured", "diff%", "match", "as BPM"))
        bad = 0
        for row in rows:
            diff = 100.0 * (row["measured"] / row["ratio"] - 1.0)
            flag = "  FAULT" if abs(diff) > 1.0 else ""
            bad += 1 if flag else 0
            print("%-30s %6s %5.0f-%-6.0f %7.2f %7.1f %8.3f %8.3f %+7.2f %6.2f  %.1f%s" % (
                row["name"], row["deck"], row["from_s"], row["to_s"], row["bpm"], row["target"], row["ratio"],
                row["measured"], diff, row["score"], row["bpm"] * row["measured"], flag))
        missing = [n for n in names if n not in {row["name"] for row in rows}]
        if missing:
            print("not measured as master: " + ", ".join(missing))
        print(flush=True)
        faults += bad + len(missing)
        if "--keep" not in sys.argv and bad == 0 and not missing:
            shutil.rmtree(home, ignore_errors=True)
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
