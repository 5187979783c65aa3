#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** The vocabulary of a transition from an outgoing track A to an incoming track B (where it
    leaves A, where it enters B, how long, which kind, at which tempo) and the generation of
    every candidate from two cue lists. Pure, any thread. */
namespace transcand
{
/** The nine transition types; any value outside 0..7 is treated as EchoOut. */
enum Type : int
{
    StandardPhraseBlend = 0,
    BassSwap = 1,
    DropHandoff = 2,
    DoubleDrop = 3,
    BreakdownToIntro = 4,
    VocalHandoff = 5,
    StemReplacement = 6,
    LoopExtension = 7,
    EchoOut = 8
};

/** A cue point offered for a transition: the fields of cuepoints::Cue with a label. */
struct Cue
{
    double timeSec = 0.0;
    int beat = 0;
    int bar = 0;
    int phrase = 0;
    int sectionKind = 0;
    int barsToBoundary = 0;
    double vocal = 0.0;
    double bass = 0.0;
    double energy = 0.0;
    juce::String label;
    double score = 0.0;
};

struct Candidate
{
    Cue out;
    Cue in;
    int lengthBars = 0;
    Type type = StandardPhraseBlend;
    double targetBpm = 0.0; ///< the tempo both tracks run at while they overlap
    int variant = 0;        ///< carried; always 0 here
};

/** The lists that span the candidate space. */
struct Limits
{
    std::vector<int> lengthsBars;
    std::vector<int> types;
    std::vector<double> targetBpms;
    std::vector<int> variants;
    double maxStretch = 0.08; ///< largest relative tempo change for either track
};

/** True for a cue that can carry a transition: score above 0, barsToBoundary not negative,
    on a bar line (beat not negative and divisible by 4). */
bool isUsable (const Cue& cue);

/** The target tempos, in their order, that stay within maxStretch (0 when not above 0) of
    both track tempos; a track without tempo lets a tempo through only at infinite stretch. */
std::vector<double> temposWithinStretch (const std::vector<double>& targetBpms, double tempoA, double tempoB, double maxStretch);

/** Every candidate of the usable cues, the lengths above 0, the types, the kept tempos and
    the variants, nested in that order (outgoing cue outermost). tempos holds the outgoing
    and the incoming track's tempo. The whole cross product is held at once: for long tracks
    that is millions of entries, so the selection walks the same space without it. Throws
    std::length_error when the product exceeds what a list can hold. */
std::vector<Candidate> generate (const std::vector<Cue>& outCues, const std::vector<Cue>& inCues,
                                 const std::vector<double>& tempos, const Limits& limits);
} // namespace transcand
