#pragma once

#include <cstddef>
#include <vector>

/** The stages of DynamicBeatgrid::analyze. Only DynamicBeatgrid.cpp and the tests use them. */
namespace dynamicbeatgrid
{
/** Short-time power spectrum at 22050 Hz (2048-point frames, hop 256) for a run of bins. */
struct Stft
{
    std::vector<double> freqs;              ///< Hz of every bin 0..1024
    std::vector<double> times;              ///< seconds of every frame's window centre
    std::vector<std::vector<double>> power; ///< one row per bin from firstBin on, one value per frame
    int firstBin = 0;
};

/** Onset curves, one value per frame; every curve except times lies in 0..1. */
struct OnsetEnv
{
    std::vector<double> times;
    std::vector<double> onset;
    std::vector<double> energy;
    std::vector<double> bandSub;    ///< flux 30..110 Hz
    std::vector<double> bandBass;   ///< flux 55..220 Hz
    std::vector<double> bandLowMid; ///< flux 180..700 Hz
    std::vector<double> bandMid;    ///< flux 650..4200 Hz
    std::vector<double> bandHigh;   ///< flux 3500..11000 Hz
    double frameRate = 22050.0 / 256.0;
};

struct Cand
{
    double bpm = 0.0;
    double weight = 0.0;
};

struct Lattice
{
    std::vector<double> times;
    std::vector<std::vector<Cand>> candidates;
};

/** Power spectrum of bins firstBin .. firstBin + numBins - 1 of a signal at 22050 Hz; when
    frameTotals is given it receives every frame's power summed over all bins. */
Stft computeStft (const std::vector<double>& x, int firstBin, int numBins, std::vector<double>* frameTotals = nullptr);

/** Onset curves of a mono signal at 22050 Hz (DC-free, peak-normalised). The spectrum is
    taken in runs of bins so that its size stays within memoryBudgetBytes. */
OnsetEnv buildOnsetEnvelopes (const std::vector<double>& x, std::size_t memoryBudgetBytes = 256u << 20);
std::vector<double> bandFlux (const Stft& stft, double loHz, double hiHz);

double interp1 (double x, const std::vector<double>& xs, const std::vector<double>& ys);
/** p in percent, 0..100. */
double percentile (std::vector<double> values, double p);
double medianOf (std::vector<double> values);
std::vector<double> medianFilter1d (const std::vector<double>& x, int width);
std::vector<double> gaussianFilter1d (const std::vector<double>& x);
std::vector<double> normalize01 (const std::vector<double>& x);
std::vector<int> findPeaksDistance (const std::vector<double>& x, int distance);

Lattice localTempoLattice (const OnsetEnv& env, double minBpm, double maxBpm);
std::vector<Cand> autocorrTempoCandidates (const std::vector<double>& window, double frameRate, double minBpm,
                                           double maxBpm, int maxCount);
void selectTempoPath (const Lattice& lattice, std::vector<double>& bpmPath, std::vector<double>& weightPath);

void snapBeatsDP (const std::vector<double>& gridBeats, const OnsetEnv& env, const std::vector<double>& bpmCurve,
                  std::vector<double>& snapped, std::vector<double>& confidence, std::vector<char>& strong);
int downbeatPhase (const std::vector<double>& beatTimes, const OnsetEnv& env, int beatsPerBar, std::vector<double>& scores);
} // namespace dynamicbeatgrid
