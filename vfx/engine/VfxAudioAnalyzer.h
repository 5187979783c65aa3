#pragma once

#include "core/SeqLockPublisher.h"
#include "vfx/engine/FeatureSnapshot.h"
#include "vfx/engine/VfxAudioTap.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstdint>
#include <vector>

namespace vfx
{
/** The thread "vfx-audio-analyzer": drains the tap in consecutive, non-overlapping windows
    of 1024 frames, computes the audio features of each window and, on every pass of its
    loop (every 1 to 8 ms), publishes a FeatureSnapshot with the master deck's tempo, beat
    and bar, the transport state and the mixer values.

    Every frame that reaches the tap is analysed once, also when the analyser lags behind.
    Snapshots are published through a sequence counter: readers on any thread always copy
    a snapshot that was published whole, and the analyser never waits for a reader.
*/
class VfxAudioAnalyzer : private juce::Thread
{
public:
    static constexpr int windowSize = 1024;
    static constexpr int numBins = windowSize / 2;

    /** Prepares every buffer; the thread does not run yet. Message thread. */
    VfxAudioAnalyzer (AudioEngine& engine, VfxAudioTap& tap);

    /** Stops the thread (waiting until it has ended) before the buffers go. */
    ~VfxAudioAnalyzer() override;

    /** Starts the thread at normal priority unless it runs already. Message thread. */
    void startAnalysis();

    /** Asks the thread to exit and waits until it has ended; one pass takes at most a few
        milliseconds plus its 8 ms sleep. Message thread. */
    void stopAnalysis();

    bool isAnalysing() const { return isThreadRunning(); }

    /** The analyser thread's id while it runs (for measuring its CPU time). */
    using juce::Thread::getThreadId;

    /** A copy of the latest published snapshot; the neutral one before the first. Any thread. */
    FeatureSnapshot getSnapshot() const noexcept { return published.read(); }

    /** The tap's count of master blocks that did not fit. Any thread. */
    int getDroppedBlocks() const noexcept { return tap.getDroppedBlocks(); }

    /** One pass of the thread's loop without its sleep: takes the running sample rate,
        analyses every complete window the tap holds, adds the transport fields and the
        frame number and publishes the snapshot. Returns the number of windows analysed.
        This is called on the analyser thread; tests and benchmarks may call it while the
        thread is stopped. */
    int processPass() noexcept;

    /** Computes the features of the full window buffers into the working snapshot.
        Analyser thread (or while it is stopped). */
    void analyzeWindow() noexcept;

    /** Makes a snapshot the one readers copy. Analyser thread (or while it is stopped). */
    void publish (const FeatureSnapshot& s) noexcept { published.publish (s); }

private:
    void run() override;
    void updateTransport (FeatureSnapshot& s) noexcept;

    AudioEngine& engine;
    VfxAudioTap& tap;

    juce::dsp::FFT fft { 10 };
    juce::dsp::WindowingFunction<float> window { (size_t) windowSize, juce::dsp::WindowingFunction<float>::hann, true };

    std::vector<float> windowLeft, windowRight;     // frames collected for the next window
    int windowFill = 0;
    std::vector<float> windowedLeft, windowedRight; // the window times the Hann table
    std::vector<float> spectrumLeft, spectrumRight; // transform input, then magnitudes
    std::vector<float> prevSpectrum;
    std::array<float, 6> bandPeaks;

    FeatureSnapshot current;
    double sampleRate = 44100.0;
    SeqLockPublisher<FeatureSnapshot> published;

    std::int64_t frameCounter = 0, beatCounter = 0, barCounter = 0;
    float lastBeatPhase = 0.0f, lastBarPhase = 0.0f;

    JUCE_DECLARE_NON_COPYABLE (VfxAudioAnalyzer)
};
} // namespace vfx
