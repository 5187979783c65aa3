#pragma once

#include "core/WaveformData.h"

#include <vector>

/** The arithmetic behind the waveform views' pictures, kept apart from any drawing so that
    it can be checked as plain numbers. */
namespace wavedraw
{
/** One pixel column of a wave: the level (0..255) and the low and high shares. */
struct Column
{
    bool empty = true;
    float level = 0.0f, lowShare = 0.0f, highShare = 0.0f;
};

/** The columns of [start, end] over width pixels. A column whose point range (from the
    point at or before its start up to the first point at or after its end, exclusive)
    holds more than two points takes their largest level and the mean of each band; a
    narrower one reads the bands interpolated at its centre. Columns outside the waveform
    stay empty. */
std::vector<Column> aggregateColumns (const WaveformData& waveform, double start, double end, int width);

/** How many columns on each side a column is averaged with, for the profile's detail
    (0..50) and smoothing (0..100) values; at most 20. */
int smoothingRadius (double detail, double smoothing);

/** Replaces level and shares of every non-empty column by their mean over the non-empty
    columns within radius columns (of the values before smoothing). */
void smoothColumns (std::vector<Column>& columns, int radius);

/** Bars of a wave: every `step` columns one bar of `width` pixels. */
struct BarGroups
{
    int step = 1;
    float width = 1.0f;
};

/** The bar groups for the profile's bar width and bar gap. */
BarGroups barGroups (double barWidth, double barGap);

/** What a beat grid draws at a zoom. */
struct GridPlan
{
    bool visible = true;      // false: no grid at all at this zoom
    int everyNthBeat = 1;     // 1, 4, 16, 64 ...: only beats of these bar indices
    bool beatNumbers = false; // beat numbers 1..4 beside the beat lines
    bool barNumbers = false;  // bar numbers at the bar starts
};

/** The plan for pxPerBeat pixels a beat in an area of the given height. */
GridPlan planGrid (double pxPerBeat, int height, bool showBeatNumbers, bool showBarNumbers, bool hasDownbeat,
                   bool gridOnlyOnZoom);

/** A window length and whether the window shows the whole track instead. */
struct Zoom
{
    double seconds = 8.0;
    bool wholeTrack = false;
};

/** One zoom step by factor (below 1 zooms in). Stepped zoom goes beyond 32 s to the whole
    track and back to 32 s; stepless zoom stays within 2..32 s. */
Zoom zoomStep (Zoom current, double factor, bool stepless);

/** The span of a detail window in track seconds. */
struct Span
{
    double start = 0.0, end = 0.0;
    bool wholeTrack = false;
};

/** The detail window of a deck: windowSeconds (multiplied by ratio when that is positive
    and finite, so matched decks show their beats at one spacing) with the playhead at
    playheadFraction of it; the whole track (0, length) when wholeTrack is asked or the
    window would hold all of it. Without a track (length <= 0) always the window. */
Span detailSpan (double windowSeconds, double ratio, bool wholeTrack, double lengthSeconds, double position,
                 double playheadFraction);
} // namespace wavedraw
