#pragma once

#include <juce_dsp/juce_dsp.h>

#include <atomic>

/** One mixer channel between a deck and the crossfader: input trim, a three-band isolator
    EQ with band kills, the one-knob colour filter (low-pass to the left, high-pass to the
    right), a pre-fader copy for the headphone cue and the channel fader.

    The controls are public atomics written from the message thread and read once per
    block; every gain is ramped, so a control change never clicks.
*/
class ChannelStrip
{
public:
    ChannelStrip() = default;
    ~ChannelStrip() = default;

    std::atomic<float> trim { 1.0f };       ///< linear input gain before the EQ
    std::atomic<float> lowGain { 1.0f };    ///< linear gain below 250 Hz
    std::atomic<float> midGain { 1.0f };    ///< linear gain from 250 Hz to 2500 Hz
    std::atomic<float> highGain { 1.0f };   ///< linear gain above 2500 Hz
    std::atomic<float> filterKnob { 0.0f }; ///< -1..+1: negative low-pass, positive high-pass, near 0 off
    std::atomic<float> fader { 1.0f };      ///< linear channel gain after the cue copy
    std::atomic<bool> highOn { true }, midOn { true }, lowOn { true }, filterOn { true };
    std::atomic<float> peak { 0.0f };       ///< largest absolute output sample of the last block (written by the strip)

    /** Allocates the filter state and puts every gain back to unity. Called while the
        device is stopped, with the engine's chunk size. */
    void prepare (double sampleRate, int blockSize);

    /** Processes one block in place; the pre-fader signal goes to cueLeft and cueRight
        when they are not null. This is called on the audio thread. */
    void process (float* left, float* right, int numSamples, float* cueLeft, float* cueRight) noexcept;

    /** Applies the filter knob law once per block. This is called on the audio thread. */
    void updateFilterState() noexcept;

private:
    using Ramp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    juce::dsp::LinkwitzRileyFilter<float> lowSplit, highSplit, lowAlign;
    juce::dsp::StateVariableTPTFilter<float> colourFilter;
    bool filterActive = false;
    int filterSide = 0;
    Ramp trimRamp, lowRamp, midRamp, highRamp, faderRamp, cutoffRamp;
    double sampleRate = 44100.0;
    int silentSamples = 0; ///< how long the input has been exact silence, up to settleSamples
    int settleSamples = 0; ///< silence after which the filters hold nothing but zeros

    JUCE_DECLARE_NON_COPYABLE (ChannelStrip)
};
