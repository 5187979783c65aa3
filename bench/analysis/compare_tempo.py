#!/usr/bin/env python3
"""Scores tempo, first beat, downbeat and key results against the corpus truth.
Usage: compare_tempo.py <corpus dir> <kavro.csv> <aubio.csv> <bpm.csv>
The tool CSVs hold file,bpm,first_beat[,first_downbeat]; missing values are empty."""
import csv
import math
import sys

root, kavro_csv, aubio_csv, bpm_csv = sys.argv[1:5]


def load(path, key="file"):
    with open(path) as f:
        return {row[key]: row for row in csv.DictReader(f)}


def num(row, field):
    try:
        v = float(row.get(field, "") or "nan")
        return v
    except ValueError:
        return math.nan


def grid_error(t, first, period):
    if math.isnan(t) or math.isnan(first) or period <= 0:
        return math.nan
    ph = math.fmod(t - first + 1000 * period, period)
    return min(ph, period - ph)


truth = load(f"{root}/tempo/truth.csv")
tools = {"kavro": load(kavro_csv), "aubio": load(aubio_csv), "bpm-tools": load(bpm_csv)}

print("| file | truth BPM | tool | BPM | within 4 % | octave error | first-beat error (ms) | downbeat hit |")
print("|---|---|---|---|---|---|---|---|")
summary = {name: [0, 0, 0, 0, []] for name in tools}
for file, t in truth.items():
    tb, tf, td = float(t["bpm"]), float(t["first_beat"]), float(t["first_downbeat"])
    for name, rows in tools.items():
        r = rows.get(file, {})
        bpm = num(r, "bpm")
        ok = not math.isnan(bpm) and abs(bpm - tb) <= 0.04 * tb
        octave = not ok and not math.isnan(bpm) and any(abs(bpm - tb * m) <= 0.04 * tb * m for m in (0.5, 2.0, 1 / 3, 3.0, 2 / 3, 1.5))
        fb = num(r, "first_beat")
        err = grid_error(tf, fb, 60.0 / tb) * 1000 if ok else math.nan
        db = num(r, "first_downbeat")
        if "first_downbeat" not in r or math.isnan(db):
            hit = "n/a" if "first_downbeat" not in r else "no"
        else:
            hit = "yes" if ok and db >= 0 and grid_error(db, td, 240.0 / tb) <= 0.07 else "no"
        s = summary[name]
        s[0] += ok
        s[1] += octave
        s[2] += hit == "yes"
        s[3] += hit != "n/a"
        if not math.isnan(err):
            s[4].append(err)
        print(f"| {file} | {tb:g} | {name} | {bpm:.2f} | {'yes' if ok else 'no'} | {'yes' if octave else 'no'} | "
              f"{'' if math.isnan(err) else f'{err:.1f}'} | {hit} |")

n = len(truth)
print()
print("| tool | within 4 % | octave errors | median first-beat error (ms) | downbeat hits |")
print("|---|---|---|---|---|")
for name, (ok, octave, hits, rated, errs) in summary.items():
    errs.sort()
    med = f"{errs[len(errs) // 2]:.1f}" if errs else "n/a"
    print(f"| {name} | {ok}/{n} | {octave}/{n} | {med} | {f'{hits}/{n}' if rated else 'n/a'} |")

try:
    keys = load(f"{root}/keys/keys.csv")
    kavro_keys = load(sys.argv[5]) if len(sys.argv) > 5 else {}
except (FileNotFoundError, IndexError):
    keys = {}
if keys and kavro_keys:
    names = ["C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"]

    def parse(k):
        minor = k.endswith("m")
        name = k[:-1] if minor else k
        return (names.index(name), minor) if name in names else (None, minor)

    correct, score = 0, 0.0
    for file, row in keys.items():
        want = parse(row["key"])
        got = parse(kavro_keys.get(file, {}).get("key", ""))
        if got == want:
            s = 1.0
        elif got[0] is None:
            s = 0.0
        elif got[1] == want[1] and (got[0] - want[0]) % 12 in (5, 7):
            s = 0.5
        elif not want[1] and got[1] and (got[0] - want[0]) % 12 == 9:
            s = 0.3
        elif want[1] and not got[1] and (got[0] - want[0]) % 12 == 3:
            s = 0.3
        elif got[0] == want[0]:
            s = 0.2
        else:
            s = 0.0
        correct += s == 1.0
        score += s
    print()
    print(f"Key detection on {len(keys)} renders: {correct}/{len(keys)} correct, MIREX weighted score {score / len(keys):.3f}")
