#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>

/** One beat-synchronised effect unit: echo, reverb, flanger, filter, bit crusher or gater,
    with two knobs, an on switch and a dry/wet mix.

    The engine owns five: units 0 to 3 sit after the channel strips of decks 0 to 3, unit 4
    on the master, which follows the master deck's tempo and beat. Controls are plain atomics
    that any control surface writes; the unit reads each once per block. Continuous values
    are smoothed with linear ramps so a knob move never clicks.
*/
class FxUnit
{
public:
    /** The values of `type`. */
    enum class Effect : int
    {
        echo = 0,
        reverb,
        flanger,
        filter,
        crush,
        gater
    };
    static constexpr int numEffects = 6;

    FxUnit();
    ~FxUnit();

    //==============================================================================
    /** Effect 0..5 (ECHO, REVERB, FLANGER, FILTER, CRUSH, GATER); other values are clamped. */
    std::atomic<int> type { (int) Effect::echo };
    /** The unit is in the signal path. */
    std::atomic<bool> enabled { false };
    /** First and second knob, 0..1. */
    std::atomic<float> param1 { 0.5f };
    std::atomic<float> param2 { 0.5f };
    /** Dry/wet: 0 dry only, 1 wet only. */
    std::atomic<float> mix { 0.5f };

    //==============================================================================
    /** Sizes every effect for the device. Called while the audio callback is stopped,
        with the engine's chunk size as the block size. */
    void prepare (double sampleRate, int blockSize);

    /** Processes one block in place.

        bpm is the followed deck's tempo (0 when it has none); beatPhase its position within
        the current beat, 0 up to 1, negative without a beat grid, as the deck publishes it
        after rendering this block: the phase at the block's end. numSamples never exceeds
        the block size given to prepare(). This is called on the audio thread; it neither
        allocates, locks nor frees.
    */
    void process (float* left, float* right, int numSamples, double bpm, double beatPhase) noexcept;

    /** Clears the state of every effect (echo tail, reverb, flanger, filter, crusher, gater).
        Audio thread, or while the callback is stopped. */
    void resetActiveEffect();

    /** Names shown by the FX racks; an index outside 0..5 gives the empty text. */
    static const char* getTypeName (int effectType);
    static const char* getParam1Name (int effectType);
    static const char* getParam2Name (int effectType);

private:
    using LinearRamp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    void processEcho (float* left, float* right, int numSamples, float k1, float k2, double bpm);
    void processReverbFx (float* left, float* right, int numSamples, float k1, float k2);
    void processFlanger (float* left, float* right, int numSamples, float k1, float k2);
    void processFilterFx (float* left, float* right, int numSamples, float k1, float k2);
    void processBitcrusher (float* left, float* right, int numSamples, float k1, float k2);
    void processGater (float* left, float* right, int numSamples, float k1, float k2, double bpm, double beatPhase);

    /** True when the mix has settled at (practically) dry, so the heavy effects may rest. */
    bool mixIsSilent() const noexcept;
    /** Mixes wetBuffer back into the block with the mix ramp. */
    void mixWetBuffer (float* left, float* right, int numSamples);
    void copyToWetBuffer (const float* left, const float* right, int numSamples);

    double sampleRate = 48000.0;
    int activeType = -1;
    bool wasEnabled = false;

    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> echoLine;
    LinearRamp echoTimeRamp;

    juce::Reverb reverb;
    juce::dsp::Chorus<float> flanger;
    juce::AudioBuffer<float> wetBuffer;

    juce::dsp::StateVariableTPTFilter<float> fxFilter;
    int filterSide = 0;
    LinearRamp cutoffRamp;

    float heldLeft = 0.0f, heldRight = 0.0f;
    int holdCounter = 0;

    LinearRamp gateRamp;
    double gatePhase = 0.0;

    LinearRamp mixRamp;

    JUCE_DECLARE_NON_COPYABLE (FxUnit)
};
