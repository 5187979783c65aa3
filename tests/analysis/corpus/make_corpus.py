#!/usr/bin/env python3
"""Writes MIDI drum grooves and bass lines with known tempo, first beat and first downbeat,
and cadences in all 24 keys, for rendering with fluidsynth. Prints nothing; writes
<out>/tempo/*.mid with truth.csv and <out>/keys/*.mid with keys.csv."""
import os
import struct
import sys

TICKS = 480  # per quarter note

KICK, SNARE, CLOSED_HAT, OPEN_HAT, CRASH, RIDE = 36, 38, 42, 46, 49, 51


def var_len(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, (n & 0x7F) | 0x80)
        n >>= 7
    return bytes(out)


def write_midi(path, bpm, events):
    """events: (tick, channel, note, velocity, length ticks, program or None)."""
    raw = []
    programs = {}
    for tick, ch, note, vel, length, program in events:
        if program is not None:
            programs[ch] = program
        raw.append((tick, 1, bytes([0x90 | ch, note, vel])))
        raw.append((tick + length, 0, bytes([0x80 | ch, note, 0])))
    raw.sort(key=lambda e: (e[0], e[1]))
    track = bytearray()
    tempo = int(round(60_000_000 / bpm))
    track += var_len(0) + b"\xFF\x51\x03" + tempo.to_bytes(3, "big")
    track += var_len(0) + b"\xFF\x58\x04\x04\x02\x18\x08"
    for ch, program in programs.items():
        track += var_len(0) + bytes([0xC0 | ch, program])
    last = 0
    for tick, _, data in raw:
        track += var_len(tick - last) + data
        last = tick
    track += var_len(0) + b"\xFF\x2F\x00"
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, TICKS))
        f.write(b"MTrk" + struct.pack(">I", len(track)) + track)


def drum(tick, note, vel, events):
    events.append((tick, 9, note, vel, TICKS // 4, None))


def bass(tick, note, vel, length, events):
    events.append((tick, 0, note, vel, length, 33))


def groove(style, bars, start_tick, events, accent=False, quiet=False, swing=0.0, with_bass=True, root=40):
    q = TICKS
    for bar in range(bars):
        b0 = start_tick + bar * 4 * q
        scale = 0.35 if quiet else 1.0
        v = lambda x: max(1, min(127, int(x * scale)))
        if accent:
            drum(b0, CRASH, v(110), events)
        for beat in range(4):
            t = b0 + beat * q
            off = t + q // 2 + int(swing * q / 2)
            if style in ("four", "house"):
                if not quiet:
                    drum(t, KICK, v(120 if beat == 0 and accent else 100), events)
                if beat in (1, 3) and not quiet:
                    drum(t, SNARE, v(90), events)
                drum(off, OPEN_HAT if style == "house" else CLOSED_HAT, v(70), events)
                drum(t, CLOSED_HAT, v(55), events)
            elif style == "rock":
                if beat in (0, 2) and not quiet:
                    drum(t, KICK, v(120 if beat == 0 and accent else 100), events)
                if beat in (1, 3) and not quiet:
                    drum(t, SNARE, v(100), events)
                drum(t, CLOSED_HAT, v(70), events)
                drum(off, CLOSED_HAT, v(55), events)
            elif style == "break":
                if not quiet:
                    if beat == 0:
                        drum(t, KICK, v(115), events)
                    if beat == 2:
                        drum(t + q // 2, KICK, v(100), events)
                    if beat in (1, 3):
                        drum(t, SNARE, v(105), events)
                drum(t, CLOSED_HAT, v(65), events)
                drum(off, CLOSED_HAT, v(50), events)
            elif style == "dnb":
                if not quiet:
                    if beat == 0:
                        drum(t, KICK, v(120), events)
                    if beat == 2:
                        drum(t + q // 2, KICK, v(100), events)
                    if beat in (1, 3):
                        drum(t, SNARE, v(110), events)
                drum(t, RIDE, v(60), events)
                drum(off, RIDE, v(45), events)
            if with_bass:
                note = root + (0, 0, 7, 5)[bar % 4]
                bass(t, note, v(95 if beat == 0 else 80), q // 2, events)


# name, bpm, style, options
TEMPO_CASES = [
    ("house_085", 85.0, "house", {}),
    ("rock_092_accent", 92.0, "rock", {"accent": True}),
    ("rock_100_swing", 100.0, "rock", {"swing": 0.33}),
    ("break_110_gap", 110.0, "break", {"gap": True}),
    ("house_122_silence", 122.0, "house", {"silence": 3.3}),
    ("house_128", 128.0, "house", {"accent": True}),
    ("rock_136_quietintro", 136.0, "rock", {"quiet_intro": 8}),
    ("four_140", 140.0, "four", {}),
    ("break_150", 150.0, "break", {"accent": True}),
    ("four_163_gap", 163.0, "four", {"gap": True}),
    ("dnb_172", 172.0, "dnb", {}),
    ("dnb_175_accent", 175.0, "dnb", {"accent": True, "silence": 1.7}),
]


def tempo_corpus(out):
    os.makedirs(out, exist_ok=True)
    rows = ["file,bpm,first_beat,first_downbeat,leading_silence"]
    for name, bpm, style, opt in TEMPO_CASES:
        events = []
        lead = TICKS  # one beat of rest before the first bar, so the render starts clean
        bars = int(45.0 * bpm / 240.0)
        tick = lead
        if opt.get("quiet_intro"):
            groove(style, opt["quiet_intro"], tick, events, quiet=True, with_bass=False)
            tick += opt["quiet_intro"] * 4 * TICKS
            bars -= opt["quiet_intro"]
        if opt.get("gap"):
            groove(style, 8, tick, events, accent=opt.get("accent", False))
            tick += 8 * 4 * TICKS
            # A break: only a sustained bass note per bar, no drums.
            for bar in range(4):
                bass(tick + bar * 4 * TICKS, 40, 70, 4 * TICKS - 10, events)
            tick += 4 * 4 * TICKS
            groove(style, bars - 12, tick, events, accent=opt.get("accent", False))
        else:
            groove(style, bars, tick, events, accent=opt.get("accent", False), swing=opt.get("swing", 0.0))
        write_midi(os.path.join(out, name + ".mid"), bpm, events)
        first = 60.0 / bpm * lead / TICKS + opt.get("silence", 0.0)
        rows.append(f"{name}.wav,{bpm},{first:.6f},{first:.6f},{opt.get('silence', 0.0)}")
    with open(os.path.join(out, "truth.csv"), "w") as f:
        f.write("\n".join(rows) + "\n")


NAMES = ["C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"]


def key_corpus(out):
    os.makedirs(out, exist_ok=True)
    rows = ["file,key"]
    for tonic in range(12):
        for minor in (False, True):
            third = 3 if minor else 4
            chords = [(0, third, 7), (5, 8 if minor else 9, 12), (7, 11, 14), (0, third, 7),
                      (0, third, 7), (5, 8 if minor else 9, 12), (7, 11, 14), (0, third, 7)]
            events = []
            t = 0
            for chord in chords:
                base = 60 + tonic - (12 if tonic > 6 else 0)
                for iv in chord:
                    events.append((t, 0, base + iv, 80, 2 * TICKS - 20, 0))
                events.append((t, 1, base - 24 + chord[0], 90, 2 * TICKS - 20, 32))
                # a melody line on the scale degrees of the chord
                events.append((t, 2, base + 12 + chord[0], 70, TICKS - 10, 73))
                events.append((t + TICKS, 2, base + 12 + chord[1], 70, TICKS - 10, 73))
                t += 2 * TICKS
            key = NAMES[tonic] + ("m" if minor else "")
            write_midi(os.path.join(out, key + ".mid"), 100.0, events)
            rows.append(f"{key}.wav,{key}")
    with open(os.path.join(out, "keys.csv"), "w") as f:
        f.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    root = sys.argv[1]
    tempo_corpus(os.path.join(root, "tempo"))
    key_corpus(os.path.join(root, "keys"))
