#!/usr/bin/python3
"""Plays an automatic set of marker tracks in the real program, audio in real time, and
measures from what was played how far apart the two tracks' beats sound in every mix.

The folder holds make-mix-folder.py's generated tracks at the given tempi (default 126, 82 and
172: in a set at 126, the 82 BPM track is matched on the octave and the 172 BPM track brought
down to 126, both through key lock). Each has a marker tone of its own on every beat. The set
runs as automix-speed.py runs it (build/app/KavroPro in a fresh HOME on an X server of its own,
its audio paced by realtime-audio, the default settings) until every track has played as
master. In the recording, each marker's bursts are found (the tone's envelope, the recording
shifted down by its frequency and smoothed over 8 ms; a burst starts where it first reaches half
its peak); wherever two tracks' bursts sound within 100 ms of each other both are heard, and
each burst of the track with the longer beats is paired with the other's nearest. A burst
counts from 0.3 of the loudest of its tone within 4 s (so an EQ or stem blend that holds a
marker down is measured too), and never below 0.2 of the loudest of the set.

usage: automix-beats.py [BPM ...] [--stems | --eq] [--drone] [--keep]   (Debian's python3 with python3-numpy)
  --stems  mixes that may use stems are made with them ("automixBlendMode" 2); by default the
           setting is left as a fresh install has it
  --eq     beat-matched mixes blend EQ bands only ("automixBlendMode" 1), as the folder
           benchmark mixes them
  --drone  the folder also holds a drone of two sines beating 124.5 times a minute, which the
           analysis takes for a tempo: a track without a beat, faded in and out over 12 s
Environment: KAVRO_BIN, BEATS_WORK (default /tmp/kavro-beats: the music folder), TARGET_BPM
(default 126), SET_MINUTES (default 30).
Prints, per pair of tracks heard together: the bursts paired, their mean and worst distance,
and how many fell within 2 and 5 ms; per hand-over ("[AutoMix] OUTCOME"), the most isolated
one-sample step in the 2 s around it beside the most isolated one of the whole set away from
hand-overs, and the largest step around it beside the largest of each track alone. Exits 1 when
a worst distance is over 2 ms or a hand-over steps beyond what the tracks hold.
"""
import importlib.util, os, re, shutil, subprocess, sys, wave

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location("automix_speed", os.path.join(HERE, "automix-speed.py"))
speed = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(speed)

WORK = os.environ.get("BEATS_WORK", "/tmp/kavro-beats")
MAKE = os.path.join(HERE, "..", "automix", "make-mix-folder.py")
NAME = re.compile(r"(?:\d+-)?gen-(\d+)-(\d+)hz")


def make_folder(tempi, drone):
    music = os.path.join(WORK, "music-" + "-".join(tempi) + ("-drone" if drone else ""))
    if not os.path.isdir(music):
        subprocess.run([sys.executable, MAKE, music] + tempi + ["--in-order", "--no-real"], check=True)
        for name in os.listdir(music):
            if not NAME.match(name):
                os.remove(os.path.join(music, name))  # only the marker tracks
        if drone:
            t = np.arange(int(180 * speed.RATE)) / speed.RATE
            x = 0.25 * (np.sin(2 * np.pi * 220.0 * t) + np.sin(2 * np.pi * (220.0 + 124.5 / 60.0) * t))
            pcm = (np.repeat(x, 2) * 32767).astype(np.int16)
            with wave.open(os.path.join(music, "drone.wav"), "wb") as w:
                w.setnchannels(2)
                w.setsampwidth(2)
                w.setframerate(speed.RATE)
                w.writeframes(pcm.tobytes())
    return music, sorted(os.listdir(music))


def isolated_steps(x):
    """Per sample, how far its third difference stands above the rms of the third differences
    within 5 ms around it: a one-sample step stands out of any music, noise included."""
    r = np.abs(x[3:] - 3 * x[2:-1] + 3 * x[1:-2] - x[:-3])
    w = int(0.005 * speed.RATE)
    c = np.concatenate([[0.0], np.cumsum(r.astype(np.float64) ** 2)])
    lo = np.clip(np.arange(len(r)) - w, 0, len(r))
    hi = np.clip(np.arange(len(r)) + w + 1, 0, len(r))
    local = np.sqrt(np.maximum(c[hi] - c[lo] - r ** 2, 1e-20) / np.maximum(hi - lo - 1, 1))
    return np.concatenate([np.zeros(3), r / np.maximum(local, 1e-6)]), np.concatenate([np.zeros(3), r])


# Bursts below this part of the loudest of their tone within LOCAL seconds either way are left
# out: the fading track's last ones, and what the other tracks' hats and kicks leave at the
# tone's frequency. Taken around each burst, not over the whole set, so that a track whose
# marker an EQ or stem blend holds down in its mix is measured there too; never below
# QUIETEST of the loudest of the set, where the other tracks' leavings are.
FLOOR = 0.3
LOCAL = 4.0
QUIETEST = 0.2


def burst_onsets(x, hz):
    """Start times in seconds of the tone bursts at hz, as the engine's tests find them."""
    t = np.arange(len(x)) / speed.RATE
    z = x * np.exp(-2j * np.pi * hz * t)
    width = int(0.002 * speed.RATE)
    for _ in range(4):
        c = np.concatenate([np.zeros(width, dtype=z.dtype), np.cumsum(z)])
        z = (c[width:] - c[:-width]) / width  # the last 2 ms, as the tests smooth it
    env = np.abs(z)
    piece = int(0.5 * speed.RATE)
    pieces = -(-len(env) // piece)
    loudest = np.pad(env, (0, pieces * piece - len(env))).reshape(pieces, piece).max(axis=1)
    reach = int(LOCAL / 0.5)
    around = np.array([loudest[max(0, k - reach):k + reach + 1].max() for k in range(pieces)])
    floor = np.maximum(FLOOR * np.repeat(around, piece)[:len(env)], QUIETEST * env.max())
    onsets = []
    i, n = 0, len(env)
    while i < n:
        if env[i] < floor[i]:
            i += 1
            continue
        j = i
        while j < n and env[j] >= floor[j]:
            j += 1
        peak = i + int(np.argmax(env[i:j]))
        half = 0.5 * env[peak]
        s = peak
        while s > 0 and env[s - 1] >= half:
            s -= 1
        if s > 0:
            frac = (half - env[s - 1]) / max(1e-12, env[s] - env[s - 1])
            onsets.append((s - 1 + frac) / speed.RATE)
        i = j
    return np.array(onsets)


def largest_step(x, lo, hi):
    """The largest third difference |x[i] - 3x[i-1] + 3x[i-2] - x[i-3]| in seconds [lo, hi) and
    where: a step of s between two samples shows as 2s, the tracks' own hats and kicks as what
    they hold. A click is a step beyond what the tracks hold alone."""
    a, b = max(3, int(lo * speed.RATE)), min(len(x), int(hi * speed.RATE))
    if b <= a:
        return 0.0, lo
    y = x[a - 3:b].astype(np.float64)
    d = np.abs(y[3:] - 3 * y[2:-1] + 3 * y[1:-2] - y[:-3])
    k = int(np.argmax(d))
    return float(d[k]), (a + k) / speed.RATE


def pair_offsets(a, b):
    """Distances from each burst of the track with the longer beats to the other's nearest,
    where the other sounds a burst within 100 ms (both are heard)."""
    if len(a) < 2 or len(b) < 2:
        return np.array([])
    longer, other = (a, b) if np.median(np.diff(a)) > np.median(np.diff(b)) else (b, a)
    idx = np.clip(np.searchsorted(other, longer), 1, len(other) - 1)
    d = np.minimum(np.abs(longer - other[idx - 1]), np.abs(longer - other[idx]))
    return d[d <= 0.1]


def main():
    tempi = [a for a in sys.argv[1:] if a.isdigit()] or ["126", "82", "172"]
    music, names = make_folder(tempi, "--drone" in sys.argv)
    speed.MUSIC = music
    speed.TARGET = float(os.environ.get("TARGET_BPM", "126"))
    speed.qs.BASE = {k: v for k, v in speed.qs.BASE.items() if k != "automixBlendMode"}
    if "--stems" in sys.argv:
        speed.qs.BASE["automixBlendMode"] = "2"
    elif "--eq" in sys.argv:
        speed.qs.BASE["automixBlendMode"] = "1"
    home, events = speed.run_set(names, False, float(os.environ.get("SET_MINUTES", "30")))
    played = speed.read_wav(os.path.join(home, "played.wav"))
    print("set of %s at %g BPM, %.0f s played, home %s" % (", ".join(names), speed.TARGET, len(played) / speed.RATE, home))
    for _, line in events:
        if ("[AutoMix] START MIX" in line or "Entscheidung" in line or "TEMPO" in line or "Kein Beat" in line
                or "Beats auf beiden" in line):
            print("  " + line)
    tracks = [(n, float(NAME.match(n).group(2))) for n in names if NAME.match(n)]
    onsets = {n: burst_onsets(played, hz) for n, hz in tracks}
    bad = 0
    print("%-24s %-24s %6s %8s %8s %6s %6s" % ("track", "with", "pairs", "meanMs", "worstMs", "<2ms", "<5ms"))
    for i, (a, _) in enumerate(tracks):
        for b, _ in tracks[i + 1:]:
            d = pair_offsets(onsets[a], onsets[b])
            if len(d) < 8:
                continue
            worst = 1000.0 * d.max()
            bad += worst > 2.0
            print("%-24s %-24s %6d %8.2f %8.2f %6d %6d" % (a, b, len(d), 1000.0 * d.mean(), worst,
                                                          (d <= 0.002).sum(), (d <= 0.005).sum()))
    handovers = [at for at, line in events if "[AutoMix] OUTCOME" in line]
    starts = [at for at, line in events if "[AutoMix] START MIX" in line]
    best = (0.0, 0.0, 0.0)
    for start in range(0, len(played), 10 * speed.RATE):  # in pieces: a whole set does not fit in memory twice over
        piece = played[max(0, start - 3):start + 10 * speed.RATE]
        ratio, size = isolated_steps(piece)
        t = (np.arange(len(piece)) + max(0, start - 3)) / speed.RATE
        away = np.ones(len(piece), dtype=bool)
        for at in handovers:
            away &= np.abs(t - at) > 1.0
        if away.any():
            k = int(np.argmax(np.where(away, ratio, 0)))
            best = max(best, (ratio[k], size[k], t[k]))
    print("away from hand-overs: most isolated step x%.1f (third difference %.4f) at %.2f s" % best)
    clicks = 0
    for at in handovers:
        lo, hi = max(0, int((at - 1.0) * speed.RATE)), min(len(played), int((at + 1.0) * speed.RATE))
        if hi > lo + 10:
            ratio, size = isolated_steps(played[lo:hi])
            k = int(np.argmax(ratio))
            print("hand-over at %.2f s: most isolated step x%.1f (third difference %.4f) at %+.3f s"
                  % (at, ratio[k], size[k], (lo + k) / speed.RATE - at))
        # The log's times run ahead of the recording by what the card still holds (up to half
        # a second), so the hand-over is looked for from 1 s before to 2 s after its line.
        # Against it, each track alone: the old master in the 6 s before its mix, the new one
        # from 3 to 9 s after the line.
        start = max([t for t in starts if t < at] or [at - 30.0])
        across, where = largest_step(played, at - 1.0, at + 2.0)
        old, _ = largest_step(played, start - 7.0, start - 1.0)
        new, _ = largest_step(played, at + 3.0, at + 9.0)
        beyond = across > 1.2 * max(old, new)
        clicks += beyond
        print("  largest one-sample step %.4f at %+.3f s; the tracks alone: old master %.4f, new %.4f%s"
              % (across, where - at, old, new, " -> a step beyond the tracks' own" if beyond else ""))
    if "--keep" not in sys.argv and not bad and not clicks:
        shutil.rmtree(home, ignore_errors=True)
    sys.exit(1 if bad or clicks else 0)


if __name__ == "__main__":
    main()
