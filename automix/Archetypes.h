#pragma once

#include "automix/TransitionCandidates.h"

#include <juce_core/juce_core.h>

/** The character of each transition type: how well it fits a musical context. The only
    place where that is written down. Pure, any thread. */
namespace archetypes
{
struct Info
{
    juce::String name; ///< display name, "Standard Phrase Blend" ...
    bool needsStems = false;
};

/** The musical context a type is scored against. */
struct Context
{
    int kindOut = 0; ///< sections::Kind at the outgoing cue
    int kindIn = 0;
    double energyOut = 0.0;
    double energyIn = 0.0;
    double harmony = 1.0; ///< 1 = no clash
    bool stemsAvailable = false;
    double cueScore = 0.0;       ///< the smaller of the two cue scores
    double stretchPercent = 0.0; ///< 100 x the larger relative tempo change; 100 when unknown
};

/** Name and stem need of a type (values outside 0..7 are EchoOut). */
Info describe (transcand::Type type);

/** 0 for unusable up to 1 for a perfect fit; 0 for a type that needs stems without them. */
double suitability (transcand::Type type, const Context& context);
} // namespace archetypes
