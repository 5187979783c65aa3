#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/** Generated DJ tracks with a known tempo, key and downbeat, for the automatic DJ's tests and
    benchmarks: a steady pad chord and a bass note in the key, and on every beat a short tone
    burst at a frequency of the track's own (another one on downbeats), so that each track's
    beats can be found again in a mix of two. Sections: an intro without bass, a body, a
    breakdown without bursts and bass, a second body and an outro without bass. Peaks at
    -9 dBFS, so that two tracks at full level stay below full scale. */
namespace mixtrack
{
struct Spec
{
    double bpm = 124.0;
    int keyRoot = 9;          ///< pitch class of the key's root (9 = A)
    bool minor = true;
    double beatHz = 1800.0;     ///< the burst on beats 2 to 4
    double downbeatHz = 2400.0; ///< the burst on beat 1
    double firstBeatSec = 0.25; ///< the first beat, a downbeat; silence before it
    int introBars = 8, bodyBars = 16, breakdownBars = 8, secondBodyBars = 8, outroBars = 8;
    bool introBursts = true; ///< false: the intro is the pad alone, a beatless intro
    bool bassFadesOut = false; ///< the bass dies away over its bar's last 5 ms instead of being cut by the next strike
    double sampleRate = 44100.0;

    int totalBars() const { return introBars + bodyBars + breakdownBars + secondBodyBars + outroBars; }
    double barSec() const { return 240.0 / bpm; }
    double lengthSec() const { return firstBeatSec + totalBars() * barSec() + 0.5; }
    /** The key as the library writes it: "Am", "F#" ... */
    juce::String keyText() const;
};

/** The track's four stems in the order of a stems buffer: vocals (silent), drums (the bursts),
    bass, other (the pad); their sum is the track. */
struct Parts
{
    juce::AudioBuffer<float> vocals, drums, bass, other;
};

/** Renders the track in stereo, with its parts when asked. */
juce::AudioBuffer<float> render (const Spec& spec, Parts* parts = nullptr);

/** The parts as one 8-channel stems buffer. */
juce::AudioBuffer<float> stemsOf (const Parts& parts);

/** The start times in seconds of the tone bursts at `hz` in samples [from, to) of a
    recording: the tone's envelope (the recording shifted down by hz and smoothed over 8 ms)
    peaks at every burst; a burst starts where its envelope first reaches half its peak.
    Bursts below a tenth of the loudest are not counted, nor bursts that started before `from`.
    With `peaks`, each burst's envelope peak is kept there, in the order of the times. */
std::vector<double> burstOnsets (const std::vector<float>& samples, double sampleRate, double hz, size_t from, size_t to,
                                 std::vector<double>* peaks = nullptr);

/** How far apart two tracks' bursts sound in samples [from, to) of a recording: for every
    burst of the track with the longer bars (at equal tempo the incoming one) that falls where
    the other track sounds a burst too, the distance to the other's nearest downbeat for a
    downbeat, to its nearest burst for another beat. */
struct BeatOffsets
{
    int pairs = 0, within5ms = 0;
    double worst = 0.0, sum = 0.0;
    double worstAt = -1.0;        ///< recording time of the burst that lies worst, -1 without pairs
    std::vector<double> farApart; ///< recording times of the bursts more than 5 ms off
};

BeatOffsets beatOffsets (const std::vector<float>& samples, double sampleRate, const Spec& out, const Spec& in, size_t from,
                         size_t to);

/** The level in dB of each 20 ms window of a recording. */
std::vector<double> windowLevelsDb (const std::vector<float>& samples, double sampleRate);

/** The largest third difference |x[i] - 3x[i-1] + 3x[i-2] - x[i-3]| of samples [from, to): a
    step of s between two samples shows as 2s, a tone of amplitude A at f Hz as A (2 pi f /
    rate)^3, so a click stands far above tracks of low tones. With `where`, the sample it is at. */
double roughness (const std::vector<float>& x, size_t from, size_t to, size_t* where = nullptr);
} // namespace mixtrack
