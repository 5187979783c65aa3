#pragma once

#include <array>

/** How harshly pitch classes clash when two tracks sound together. Pure, any thread. */
namespace harmconf
{
/** The dissonance of an interval of the given number of semitones (taken modulo 12 and
    folded to 0..6): unison 0, semitone 1, whole tone 0.55, thirds 0.2, fourth 0.1,
    tritone 0.9. */
double intervalDissonance (int semitones);

/** The expected dissonance between two pitch-class profiles (index 0 = C), each normalised
    to sum 1: the sum over all pairs of bins of their shares times the dissonance of their
    interval. Values that are not finite or negative count as 0; 0 when either profile sums
    to nothing. Not clamped: callers limit it to their range. */
double chromaClash (const std::array<double, 12>& a, const std::array<double, 12>& b);
} // namespace harmconf
