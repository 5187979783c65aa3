#include "vfx/engine/VfxAudioAnalyzer.h"

#include "audio/AudioEngine.h"
#include "vfx/engine/AudioMath.h"

#include <algorithm>
#include <cmath>

namespace vfx
{
namespace
{
/** One step of a value that follows x, faster up than down. */
inline float follow (float y, float x, float rise, float fall) noexcept { return y + (x - y) * (x > y ? rise : fall); }

inline float clamp01 (float x) noexcept { return std::clamp (x, 0.0f, 1.0f); }
} // namespace

VfxAudioAnalyzer::VfxAudioAnalyzer (AudioEngine& audioEngine, VfxAudioTap& audioTap)
    : juce::Thread ("vfx-audio-analyzer"),
      engine (audioEngine),
      tap (audioTap),
      windowLeft ((size_t) windowSize, 0.0f),
      windowRight ((size_t) windowSize, 0.0f),
      windowedLeft ((size_t) windowSize, 0.0f),
      windowedRight ((size_t) windowSize, 0.0f),
      spectrumLeft ((size_t) windowSize * 2, 0.0f),
      spectrumRight ((size_t) windowSize * 2, 0.0f),
      prevSpectrum ((size_t) numBins, 0.0f),
      current (FeatureSnapshot::neutral())
{
    // The peak followers start low, so the first quiet windows already move the bands.
    bandPeaks.fill (0.05f);
    published.publish (current);
}

VfxAudioAnalyzer::~VfxAudioAnalyzer() { stopAnalysis(); }

void VfxAudioAnalyzer::startAnalysis()
{
    if (! isThreadRunning())
        startThread (juce::Thread::Priority::normal);
}

void VfxAudioAnalyzer::stopAnalysis()
{
    // No time limit: a thread killed or left running here would be inside buffers that are
    // about to be freed. The loop checks the exit flag between windows and its waits end
    // early when asked to exit.
    stopThread (-1);
}

void VfxAudioAnalyzer::run()
{
    while (! threadShouldExit())
    {
        const bool analysed = processPass() > 0;
        wait (analysed ? 1 : 8);
    }
}

int VfxAudioAnalyzer::processPass() noexcept
{
    if (const double rate = engine.getRunningSampleRate(); rate > 0.0)
        sampleRate = rate;

    // The exit request is the calling thread's: a stopped analyser driven by a test keeps
    // working however its own thread ended.
    int windows = 0;
    while (tap.getNumReady() > 0 && ! juce::Thread::currentThreadShouldExit())
    {
        const int got = tap.read (windowLeft.data() + windowFill, windowRight.data() + windowFill, windowSize - windowFill);
        windowFill += got;
        if (windowFill == windowSize)
        {
            analyzeWindow();
            ++windows;
            windowFill = 0;
        }
        if (got == 0)
            break;
    }

    // The transport fields live only in the snapshot; the window analysis never reads them,
    // so they are filled into the working snapshot itself instead of a copy of it.
    updateTransport (current);
    current.frameIndex = frameCounter++;
    publish (current);
    return windows;
}

void VfxAudioAnalyzer::updateTransport (FeatureSnapshot& s) noexcept
{
    const auto& deck = engine.getDeck (engine.masterDeckIndex.load());
    const double tempo = deck.currentBpm.load();
    const double beat = deck.beatPhase.load();
    const double bar = deck.barPhase.load();

    s.bpm = tempo > 0.0 ? (float) tempo : 0.0f;

    // A phase that falls by more than 0.3 between two passes is one wrap: forward play, a
    // loop jump and a longer backward seek count once, a small step back does not.
    if (beat >= 0.0)
    {
        s.beatPhase = (float) beat;
        s.barPhase = bar >= 0.0 ? (float) bar : s.beatPhase;
        const float p = clamp01 (1.0f - s.beatPhase);
        s.beatPulse = p * p * p;
        if (lastBeatPhase > s.beatPhase + 0.3f)
            ++beatCounter;
        lastBeatPhase = s.beatPhase;
    }
    else
    {
        s.beatPhase = 0.0f;
        s.beatPulse = 1.0f;
        s.barPhase = bar >= 0.0 ? (float) bar : 0.0f;
    }
    if (bar >= 0.0)
    {
        if (lastBarPhase > s.barPhase + 0.3f)
            ++barCounter;
        lastBarPhase = s.barPhase;
    }
    s.beatCount = beatCounter;
    s.barCount = barCounter;

    s.transportPlaying = deck.state.load() == Deck::State::Playing;
    s.crossfader = engine.crossfader.load();
    s.masterVolume = engine.masterVolume.load();
}

void VfxAudioAnalyzer::analyzeWindow() noexcept
{
    const float* left = windowLeft.data();
    const float* right = windowRight.data();
    auto& s = current;

    // Levels
    double sumLeft = 0.0, sumRight = 0.0;
    float peakLeft = 0.0f, peakRight = 0.0f;
    for (int i = 0; i < windowSize; ++i)
    {
        sumLeft += (double) left[i] * left[i];
        sumRight += (double) right[i] * right[i];
        peakLeft = std::max (peakLeft, std::abs (left[i]));
        peakRight = std::max (peakRight, std::abs (right[i]));
    }
    const float rmsLeft = (float) std::sqrt (sumLeft / windowSize);
    const float rmsRight = (float) std::sqrt (sumRight / windowSize);

    // Magnitude spectra of the windowed channels
    auto transform = [this] (const float* samples, std::vector<float>& windowed, std::vector<float>& spectrum)
    {
        std::copy_n (samples, windowSize, windowed.data());
        window.multiplyWithWindowingTable (windowed.data(), (size_t) windowSize);
        std::fill (spectrum.begin(), spectrum.end(), 0.0f);
        std::copy_n (windowed.data(), windowSize, spectrum.data());
        // Only bins below 512 are used; the mirrored half would cost as many magnitudes again.
        fft.performFrequencyOnlyForwardTransform (spectrum.data(), true);
    };
    transform (left, windowedLeft, spectrumLeft);
    transform (right, windowedRight, spectrumRight);
    const float* magLeft = spectrumLeft.data();
    const float* magRight = spectrumRight.data();

    float largest = 1.0e-6f;
    for (int k = 0; k < numBins; ++k)
        largest = std::max ({ largest, magLeft[k], magRight[k] });
    for (int k = 0; k < numBins; ++k)
    {
        s.fft[0][k] = std::sqrt (clamp01 (magLeft[k] / largest));
        s.fft[1][k] = std::sqrt (clamp01 (magRight[k] / largest));
    }
    std::copy_n (left, windowSize, s.waveform[0]);
    std::copy_n (right, windowSize, s.waveform[1]);

    const double rate = sampleRate;
    auto binHz = [rate] (int k) { return (float) (k * rate / windowSize); };

    // Bands: mean magnitude of the bins whose frequency lies in [low, high)
    float rawBands[6];
    for (int b = 0; b < 6; ++b)
    {
        const auto band = audiomath::kBands[b];
        double bandLeft = 0.0, bandRight = 0.0;
        int count = 0;
        for (int k = 0; k < numBins; ++k)
        {
            const float f = binHz (k);
            if (f >= band.low && f < band.high)
            {
                bandLeft += magLeft[k];
                bandRight += magRight[k];
                ++count;
            }
        }
        rawBands[b] = count > 0 ? (float) ((bandLeft / count + bandRight / count) * 0.5) : 0.0f;
    }

    // Centroid, rolloff and flux of the left channel
    double total = 0.0, weighted = 0.0;
    for (int k = 0; k < numBins; ++k)
    {
        total += magLeft[k];
        weighted += (double) binHz (k) * magLeft[k];
    }
    const double nyquist = 0.5 * rate;
    const float centroid = total <= 1.0e-9 || rate <= 0.0 ? 0.0f : clamp01 ((float) (weighted / total / nyquist));

    float rolloff = 0.0f;
    if (total > 1.0e-9)
    {
        rolloff = 1.0f; // no bin reaches the share when rounding leaves the sum short
        double running = 0.0;
        for (int k = 0; k < numBins; ++k)
        {
            running += magLeft[k];
            if (running >= 0.85 * total)
            {
                rolloff = rate > 0.0 ? clamp01 ((float) (binHz (k) / nyquist)) : 0.0f;
                break;
            }
        }
    }

    float flux = 0.0f;
    for (int k = 0; k < numBins; ++k)
        flux += std::max (0.0f, magLeft[k] - prevSpectrum[(size_t) k]);
    flux /= (float) numBins;
    std::copy_n (magLeft, numBins, prevSpectrum.data());

    // The bands follow their own slowly decaying peaks (about 30 s to halve at 48 kHz): an
    // automatic gain per band, so quiet and loud mixes both move the visuals.
    float* bandFields[6] = { &s.subBass, &s.bass, &s.lowMid, &s.mid, &s.highMid, &s.treble };
    for (int b = 0; b < 6; ++b)
    {
        bandPeaks[(size_t) b] = std::max (bandPeaks[(size_t) b] * 0.9995f, rawBands[b]);
        const float x = bandPeaks[(size_t) b] <= 1.0e-6f ? 0.0f : clamp01 (rawBands[b] / bandPeaks[(size_t) b]);
        *bandFields[b] = follow (*bandFields[b], x, 0.8f, 1.0f - 0.85f);
    }

    s.rmsLeft = follow (s.rmsLeft, clamp01 (rmsLeft), 0.7f, 1.0f - 0.8f);
    s.rmsRight = follow (s.rmsRight, clamp01 (rmsRight), 0.7f, 1.0f - 0.8f);
    s.masterRms = (s.rmsLeft + s.rmsRight) * 0.5f;
    s.peakLeft = peakLeft;
    s.peakRight = peakRight;
    s.masterPeak = std::max (peakLeft, peakRight);

    s.spectralCentroid = follow (s.spectralCentroid, centroid, 0.7f, 0.3f);
    s.spectralRolloff = follow (s.spectralRolloff, rolloff, 0.7f, 0.3f);
    s.spectralFlux = follow (s.spectralFlux, clamp01 (8.0f * flux), 0.9f, 1.0f - 0.6f);
    s.onset = std::max (clamp01 (12.0f * flux), 0.85f * s.onset);
    s.transient = std::max (clamp01 (10.0f * flux), 0.8f * s.transient);

    const float levelSum = rmsLeft + rmsRight;
    s.stereoBalance = levelSum <= 1.0e-6f ? 0.5f : clamp01 (rmsRight / levelSum);
    s.stereoWidth = std::min (1.0f, std::abs (rmsLeft - rmsRight) / std::max (levelSum, 1.0e-5f));
}
} // namespace vfx
