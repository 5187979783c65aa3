#!/usr/bin/env python3
"""Fills a folder for the automatic DJ's folder benchmark (bench_automix_engine with
KAVRO_MIX_FOLDER): five generated four-on-the-floor tracks at 120, 124, 126, 128 and 130 BPM
as WAV, MP3, FLAC, Ogg and WAV, their first kick at 0 s, each with a marker tone of its own
frequency on every beat, named in its file name (the benchmark finds each track's beats in
the mixed audio by it),
beside real recordings from Debian's game-music packages when they are installed.

usage: make-mix-folder.py FOLDER [BPM ...] [--in-order] [--first-beat S] [--rate HZ] [--no-real]
                                               (needs sox, lame, flac and oggenc)
With tempi given, the generated tracks are made at those tempi instead (formats and markers
taken in turn from the five above), e.g. 80 95 110 126 140 155 170 180 for a set that spans
half and double tempo. A tempo may have a fraction (172.3: a track off the whole tempo its
analysis may settle on); the name holds it rounded.
  --in-order      the names start with the track's place ("01-gen-126-1000hz.wav"), so the
                  folder sorts as the tempi were given and the benchmark mixes each into the
                  next; a tempo may then come twice (126 82 172 174 80 126: the fold pairs), and
                  the markers are six, 1000 to 4500 Hz, so that six tracks never share one
  --first-beat S  the first kick S seconds into the file instead of at 0
  --rate HZ       the files' sample rate (default 44100)
  --no-real       no real recordings beside the generated tracks
"""
import array, math, os, random, shutil, subprocess, sys, wave

RATE = 44100
FIRST_BEAT = 0.0
# (tempo, marker Hz, format): markers 700 Hz apart, so that two tracks' markers stay apart
# in the benchmark's tone filter.
TRACKS = [(120, 1000, "wav"), (124, 1700, "mp3"), (126, 2400, "flac"), (128, 3100, "ogg"), (130, 3800, "wav")]
# Sections in bars: intro (kick, hats), body (with bass and pad), breakdown (pad only),
# second body, outro (kick, hats).
SECTIONS = [("intro", 16), ("body", 32), ("breakdown", 8), ("body", 32), ("outro", 16)]
REAL = ["/usr/share/hyperrogue/music/hr3-desert.ogg", "/usr/share/hyperrogue/music/hr-savino-caribbean.ogg",
        "/usr/share/scummvm/drascula/audio/track4.ogg", "/usr/share/games/asc/music/machine_wars.mp3"]


def render(bpm, marker_hz):
    beat = 60.0 / bpm
    bars = sum(n for _, n in SECTIONS)
    n = int(math.ceil((FIRST_BEAT + bars * 4 * beat + 1.0) * RATE))
    out = array.array("d", bytes(8 * n))
    rnd = random.Random(bpm)
    kick_len, tick_len, hat_len = int(0.25 * RATE), int(0.03 * RATE), int(0.04 * RATE)
    kick = [math.sin(2 * math.pi * (45 * i / RATE + 60 * 0.04 * (1 - math.exp(-i / RATE / 0.04))))
            * math.exp(-i / RATE / 0.09) * 0.55 for i in range(kick_len)]
    tick = [math.sin(2 * math.pi * marker_hz * i / RATE) * min(1.0, i / 44.0) * math.exp(-i / RATE / 0.008) * 0.22
            for i in range(tick_len)]
    hat = [(rnd.random() * 2 - 1) * math.exp(-i / RATE / 0.01) * 0.05 for i in range(hat_len)]

    def add(sound, at):
        start = int(round(at * RATE))
        for i, v in enumerate(sound):
            if start + i < n:
                out[start + i] += v

    root = 55.0 * 2 ** (((bpm * 7) % 12) / 12.0)  # a bass root of the track's own
    bar = 0
    for name, count in SECTIONS:
        for b in range(bar, bar + count):
            t0 = FIRST_BEAT + b * 4 * beat
            for k in range(4):
                t = t0 + k * beat
                if name != "breakdown":
                    add(kick, t)
                    add(tick, t)
                    add(hat, t + beat / 2)
            if name in ("body", "breakdown"):
                # Bass on the bodies' off-beats, a pad chord on the breakdown and the bodies.
                s, e = int(t0 * RATE), min(n, int((t0 + 4 * beat) * RATE))
                for i in range(s, e):
                    u = i / RATE
                    v = 0.06 * (math.sin(2 * math.pi * root * 4 * u) + math.sin(2 * math.pi * root * 4 * 1.1892 * u)
                                + math.sin(2 * math.pi * root * 4 * 1.4983 * u))
                    if name == "body":
                        inbeat = (u - t0) % beat
                        if inbeat >= beat / 2:
                            v += 0.25 * math.sin(2 * math.pi * root * u) * math.exp(-(inbeat - beat / 2) / 0.12)
                    out[i] += v
        bar += count
    peak = max(abs(v) for v in out) or 1.0
    return array.array("h", (int(32767 * 0.7 * v / peak) for v in out))


def main():
    global RATE, FIRST_BEAT
    args = sys.argv[1:]
    in_order = "--in-order" in args
    real = "--no-real" not in args
    for flag in ("--first-beat", "--rate"):
        if flag in args:
            k = args.index(flag)
            value = float(args[k + 1])
            del args[k:k + 2]
            if flag == "--rate":
                RATE = int(value)
            else:
                FIRST_BEAT = value
    args = [a for a in args if not a.startswith("--")]
    if not args:
        sys.exit(__doc__)
    folder = args[0]
    os.makedirs(folder, exist_ok=True)
    tracks = TRACKS
    if len(args) > 1:
        tracks = [(float(b), TRACKS[i % len(TRACKS)][1], TRACKS[i % len(TRACKS)][2]) for i, b in enumerate(args[1:])]
    if in_order:
        # Six markers 700 Hz apart: no two of six tracks share one (a set mixes them in any
        # order, and a shared marker pairs a track with itself), and neighbours never do.
        tracks = [(bpm, 1000 + 700 * (i % 6), fmt) for i, (bpm, _, fmt) in enumerate(tracks)]
    for i, (bpm, hz, fmt) in enumerate(tracks):
        name = os.path.join(folder, ("%02d-" % (i + 1) if in_order else "") + "gen-%03d-%dhz" % (round(bpm), hz))
        raw = name + ".raw.wav"
        with wave.open(raw, "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(RATE)
            w.writeframes(render(bpm, hz).tobytes())
        stereo = name + ".wav" if fmt == "wav" else name + ".stereo.wav"
        subprocess.run(["sox", raw, "-c", "2", stereo], check=True)
        os.remove(raw)
        if fmt == "mp3":
            subprocess.run(["lame", "--quiet", "-b", "256", stereo, name + ".mp3"], check=True)
        elif fmt == "flac":
            subprocess.run(["flac", "--silent", "-f", "-o", name + ".flac", stereo], check=True)
        elif fmt == "ogg":
            subprocess.run(["oggenc", "--quiet", "-q", "6", "-o", name + ".ogg", stereo], check=True)
        if fmt != "wav":
            os.remove(stereo)
    for path in REAL if real else []:
        if os.path.exists(path):
            shutil.copy(path, os.path.join(folder, "real-" + os.path.basename(path)))


if __name__ == "__main__":
    main()
