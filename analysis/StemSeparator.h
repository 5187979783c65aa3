#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <memory>

/** Splits a track into four stereo stems (vocals, drums, bass, other) by signal processing
    alone: harmonic/percussive median filtering of the spectrum, a soft harmonic mask, fixed
    band weights and a stereo-centre measure. For every bin the four gains add up to one, so
    the stems add up to the input.

    Stateless: both operations may run on any thread, several at once.
*/
class StemSeparator
{
public:
    struct Options
    {
        double bassHz = 250.0;      ///< bass weight 1 up to 0.7 x, 0 from 1.4 x
        double vocalLowHz = 300.0;  ///< vocal weight rises from 0.6 x to 1 x
        double vocalHighHz = 8000.0; ///< vocal weight falls from 1 x to 1.5 x
        int harmonicMedian = 17;    ///< frames of the median across time (odd, at least 3)
        int percussiveMedian = 17;  ///< bins of the median across frequency (odd, at least 3)
        float maskPower = 2.0f;     ///< power of the soft harmonic mask, 0.5..4
    };

    using Progress = std::function<void (float)>;
    using Cancel = std::function<bool()>;

    /** The 8-channel stems buffer (pairs: vocals, drums, bass, other; left first) of a one- or
        two-channel input, or empty on bad input or cancel. Long inputs are cut into up to 12
        segments that run on up to 11 extra threads plus the caller, so progress and cancel may
        be called from several threads at once. Progress ends with exactly 1.0 on success.
        Throws std::bad_alloc, after every worker has stopped, when memory runs out.
    */
    static std::shared_ptr<juce::AudioBuffer<float>> separate (const juce::AudioBuffer<float>& input, double sampleRate,
                                                               const Options& options, const Progress& progress,
                                                               const Cancel& cancel);

    /** The same in one pass on the calling thread. */
    static std::shared_ptr<juce::AudioBuffer<float>> separateSingle (const juce::AudioBuffer<float>& input,
                                                                     double sampleRate, const Options& options,
                                                                     const Progress& progress, const Cancel& cancel);

    StemSeparator() = delete;
};
