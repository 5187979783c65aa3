#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** Whether an outgoing track A and an incoming track B can be beat-mixed: the reasons
    against the pair, hard (no usable grid or downbeat, tempo out of reach) and soft, the tempo
    relation, the key cost and a score. Pure, any thread. */
namespace trackcompat
{
/** What the check needs of one track. */
struct Track
{
    double bpm = 0.0; ///< 0 or below = no beat grid
    double gridConfidence = 0.0;
    double downbeatSec = -1.0; ///< negative = no downbeat
    double downbeatConfidence = 0.0;
    juce::String key;
    double durationSec = 0.0; ///< not read by the check
    double outroStartSec = -1.0;
    double introEndSec = 0.0;
    double introBars = 0.0;
};

enum Reason
{
    Ok = 0,
    NoGridA = 1,
    NoGridB = 2,
    GridUnsureA = 3,
    GridUnsureB = 4,
    NoDownbeatA = 5,
    NoDownbeatB = 6,
    TempoOutOfRange = 7,
    DownbeatUnsure = 8,
    KeyClash = 9,
    NoStructureA = 10,
    NoStructureB = 11
};

/** The German status text of a reason ("A: kein Beatgrid" ...); "OK" for Ok and unknown codes. */
juce::String reasonText (Reason reason);

/** True for the reasons that rule a beat mix out (codes 1 to 7). */
bool isHard (Reason reason);

struct Result
{
    bool compatible = false;
    double score = 0.0; ///< 0..1
    std::vector<Reason> reasons;
    double tempoRatio = 1.0; ///< tA / (f * tB) for the chosen factor f of 1, 2 or 0.5
    double tempoError = 0.0; ///< |tA - f * tB| / tA
    double keyCost = 0.0;
};

/** maxPitch is the largest relative tempo change allowed (0.06 = 6 %); with allowHalfDouble
    B may also be heard at double or half tempo. */
Result check (const Track& a, const Track& b, double maxPitch, bool allowHalfDouble, double minGridConfidence);
} // namespace trackcompat
