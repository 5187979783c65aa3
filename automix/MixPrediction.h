#pragma once

#include <array>

/** A prediction of how two sections will sound together: band masking, harmonic clash and
    loudness headroom. Pure, any thread. */
namespace predmix
{
/** Fields ending in Out describe the outgoing side, those ending in In the incoming side. */
struct In
{
    std::array<double, 8> bandsOut{};
    std::array<double, 8> bandsIn{};
    std::array<bool, 8> fullWeight{}; ///< a band weighs 1 when set, 0.25 otherwise
    std::array<double, 12> chromaOut{};
    std::array<double, 12> chromaIn{};
    int bassOut = -1; ///< pitch class 0..11, -1 none
    int bassIn = -1;
    double confidenceOut = 1.0; ///< weights of the harmonic data
    double confidenceIn = 1.0;
    double mixLufsOut = -14.0;
    double trackLufsOut = -14.0;
    double mixPeakOut = -1.0; ///< dB
    double trackPeakOut = -1.0;
    double mixLufsIn = -14.0;
    double trackLufsIn = -14.0;
    double mixPeakIn = -1.0;
    double trackPeakIn = -1.0;
    double phaseCorrelation = 0.5; ///< flagged below -0.2
    double phaseLevelDb = -6.0;    ///< flagged below -6
    double phaseAngle = 0.0;       ///< flagged when its magnitude exceeds 120
};

struct Result
{
    double score = 0.0;   ///< predicted mix quality, 1 at best
    double masking = 0.0; ///< 0..1
    double harmony = 0.0; ///< 0..1
    double peakDb = 0.0;  ///< predicted peak of the sum after gain matching
    bool clean = true;    ///< no phase check fired
    bool headroomShort = false;
};

Result evaluate (const In& in);
} // namespace predmix
