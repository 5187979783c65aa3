#pragma once

#include "automix/Archetypes.h"
#include "automix/TrackContext.h"
#include "automix/TransitionCandidates.h"

#include <juce_core/juce_core.h>

#include <vector>

/** The choice of a transition between two decks: where to leave the outgoing track, where
    to enter the incoming one, for how many bars and of which type, and whether the best
    choice is good enough. Pure, any thread. */
namespace transelect
{
/** The chosen transition of a track pair; all numbers 0 until set. */
struct Selection
{
    bool valid = false;   ///< the final score reached the gate
    double cueOutA = 0.0; ///< mix-out time on the outgoing deck, seconds
    double cueInB = 0.0;  ///< mix-in time on the incoming deck, seconds
    int lengthBars = 0;
    int type = 0; ///< transcand::Type to play
    double planScore = 0.0;
    double predScore = 0.0;
    double finalScore = 0.0;
    juce::String reason; ///< German reason text
};

/** The planning score of one candidate and its parts. */
struct PlanningScore
{
    double score = -1.0;                    ///< 0..1, or -1 for an invalid candidate
    double harmony = 0.0;                   ///< 1 - (chroma clash + 1.3 x bass-note clash), at least 0
    double energyMatch = 0.0;               ///< 1 - |energy out - energy in|, at least 0
    double stretchScore = 0.0;              ///< 1 - stretch / maximum stretch, at least 0
    double phraseAlignment = 0.0;           ///< 1 both cues start a phrase, 0.5 one does, 0 neither
    double stretch = 1.0;                   ///< larger relative tempo change; 1 when a tempo is unknown
    double suitability = 0.0;               ///< archetypes::suitability of the candidate's type
    const SectionCtx* sectionOut = nullptr; ///< outgoing section holding the outgoing cue, or none
    const SectionCtx* sectionIn = nullptr;  ///< incoming section holding the incoming cue, or none
};

/** Scores every candidate of the two contexts' cues, the given lengths, all nine types and
    the tempos (outgoing, incoming, their mean) by planning score, predicts the mix of the
    five best and returns the best final score, valid when it reaches the gate. The type
    played is the one that suits the winning cue pair best. Problems come back as `reason`
    with `valid` false. Works through the candidates one by one: memory does not grow with
    their number. Equal scores keep the order of generation. */
Selection select (const TrackCtx& outgoing, const TrackCtx& incoming, const std::vector<int>& lengthsBars, double maxStretch,
                  bool stemsAvailable, double gate);

/** The planning score of one candidate (structure, harmony, tempo, energy, vocals, band
    overlap and the type's suitability). */
PlanningScore evaluatePlanning (const transcand::Candidate& candidate, const TrackCtx& outgoing, const TrackCtx& incoming,
                                double maxStretch, bool stemsAvailable);
} // namespace transelect
