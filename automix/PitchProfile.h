#pragma once

#include <array>
#include <vector>

struct LoadedTrack;

/** Pitch-class profiles of short stretches of a track's audio, measured with one Goertzel
    filter per semitone. Pure, any thread. */
namespace pitchprofile
{
/** The MIDI notes measured for the chroma of a passage, and for its bass note. */
constexpr int chromaLowNote = 36, chromaHighNote = 96;
constexpr int bassLowNote = 24, bassHighNote = 48;

/** The power of every note lowNote..highNote (inclusive, below half the rate) over all of
    mono, added into its pitch class (index 0 = C) and normalised to sum 1; all 0 when
    nothing was measured. */
std::array<double, 12> measure (const std::vector<float>& mono, double rate, int lowNote, int highNote);

/** The index of the largest bin (the lowest of equal ones), -1 when every bin is 0. */
int strongest (const std::array<double, 12>& profile);

/** The bass pitch class of mono (notes bassLowNote..bassHighNote), -1 when no bass tone
    holds a real share of its power: silent, empty, or a passage without bass. */
int bassNote (const std::vector<float>& mono, double rate);

/** The chroma of the track from startSec to endSec: mono at about 11 kHz, at most
    capSeconds of it. */
std::array<double, 12> chromaOf (const LoadedTrack* track, double startSec, double endSec, double capSeconds);

/** The bass pitch class of the same passage, as bassNote(). */
int bassNoteOf (const LoadedTrack* track, double startSec, double endSec, double capSeconds);
} // namespace pitchprofile
