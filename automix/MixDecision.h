#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** The blend decision of a transition (stems, EQ bands or a safe timed crossfade) and the
    score of a rough preview of the transition. Pure, any thread. */
namespace automixdecide
{
enum Mode
{
    Stems = 0,        ///< beat-matched blend of the stems
    Eq = 1,           ///< beat-matched blend with EQ bands
    SafeCrossfade = 2 ///< timed crossfade without beat sync
};

/** The decision's input; A is the outgoing track, B the incoming one. */
struct In
{
    bool gridA = false;
    bool gridB = false;
    bool downbeatA = false;
    bool downbeatB = false;
    bool tempoInRange = false; ///< the tempo error lies within the stretch limit
    double keyCost = 0.0;      ///< 0 best, 3 and more bad
    bool stemsAvailable = false;
    double gridConfidenceA = 0.0;
    double gridConfidenceB = 0.0;
    double downbeatConfidenceA = 0.0;
    double downbeatConfidenceB = 0.0;
    bool consensusChecked = false; ///< the two following flags carry a beat-consensus verdict
    bool beatsAgree = false;
    bool downbeatsAgree = false;
    double sectionQuality = -1.0;   ///< 0..1; negative = unknown
    double alignmentQuality = -1.0; ///< 0..1; negative = unknown
    double mixHarmony = -1.0;       ///< 0..1; negative = unknown
    double tempoError = 0.0;        ///< relative, after the best of the ratios 1, 2, 1/2
    double auxScore = -1.0;         ///< 0..1 added to the stem score; negative = unknown
};

struct Decision
{
    int mode = SafeCrossfade;
    double confidence = 0.0; ///< 0..1
    double stemScore = -1.0; ///< -1 for the safe crossfade
    juce::String reason;     ///< "Stem-Drop", "EQ-Blend" or the failed preconditions
};

/** Rates how well the two tracks can be beat-matched and chooses the blend. */
Decision decide (const In& in);

/** Scores a rough mono preview of a transition: the outgoing excerpt under its fader
    (falling from faderOutStart to faderOutFloor) plus the incoming one under its fader
    (rising until faderInEnd), both from the transition's start at the same rate. 1 is
    clean; clipping of the sum and level dips in any twelfth of it lower the score down to
    0. Excerpts of 15 points or fewer score 1. */
double previewScore (const std::vector<float>& outgoing, const std::vector<float>& incoming, double faderOutFloor,
                     double faderOutStart, double faderInEnd);
} // namespace automixdecide
