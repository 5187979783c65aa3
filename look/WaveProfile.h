#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>
#include <functional>

namespace waveprofile
{
/** The display options of one family of waveform views, stored under a key prefix.

    Options are separate atomics written on the message thread; views (and the library
    thread, for the mini profile) read them without locks. Loading applies no limits: every
    reader limits what it uses.
*/
class Profile
{
public:
    Profile (const juce::String& prefix, bool gridOptions, bool shapeOptions);
    ~Profile ();

    /** Reads every option under prefix + key, keeping the current value for a missing key,
        then bumps gen. Does nothing for a null file. Message thread. */
    void loadFrom (juce::PropertiesFile* file);

    /** Writes every option under prefix + key. Does nothing for a null file. Message thread. */
    void saveTo (juce::PropertiesFile* file) const;

    const juce::String prefix;
    const bool gridOptions;  // the views draw a beat grid and a playhead
    const bool shapeOptions; // detail, smoothing, centre line, bar width and gap apply

    std::atomic<int> shape{0}; // 0 full, 1 upper half, 2 lower half, 3 mirrored
    std::atomic<double> heightScale{1.0};
    std::atomic<bool> centerLine{false};
    std::atomic<double> barWidth{1.0};
    std::atomic<double> barGap{0.0};
    std::atomic<int> colourStyle{0}; // 0..6
    std::atomic<juce::uint32> monoColour{0xff34cf62};
    std::atomic<juce::uint32> bassColour{0xff34cf62};
    std::atomic<juce::uint32> midColour{0xff3467e0};
    std::atomic<juce::uint32> highColour{0xffeef3ff};
    std::atomic<double> saturation{1.0};
    std::atomic<double> contrast{1.0};
    std::atomic<double> brightness{1.0};
    std::atomic<double> detail{50.0};
    std::atomic<double> smoothing{0.0};
    std::atomic<bool> playheadCentered{true};
    std::atomic<bool> autoFollow{true};
    std::atomic<int> gridStyle{0}; // 0..7
    std::atomic<bool> showBeats{true};
    std::atomic<bool> showBars{true};
    std::atomic<bool> showHalfbeat{false};
    std::atomic<bool> showPhrase{false};
    std::atomic<bool> showKicks{false};
    std::atomic<bool> showArrows{true};
    // Line style k: 0 bar lines, 1 beat lines, 2 half-beat lines, 3 a fourth style.
    std::array<std::atomic<juce::uint32>, 4> lineColour{0xebe9edf3, 0x73e9edf3, 0x40e9edf3, 0xffffd24b};
    std::array<std::atomic<double>, 4> lineThickness{3.0, 2.0, 1.0, 3.0};
    std::array<std::atomic<double>, 4> lineLength{1.0, 1.0, 1.0, 1.0};
    std::array<std::atomic<double>, 4> lineOpacity{1.0, 1.0, 1.0, 1.0};
    std::atomic<bool> showBeatNumbers{false};
    std::atomic<bool> showBarNumbers{true};
    std::atomic<bool> gridOnlyOnZoom{false};
    std::atomic<bool> gridInFront{true};

    std::atomic<int> gen{0};
    std::function<void ()> onChanged;

private:
    JUCE_DECLARE_NON_COPYABLE (Profile)
};

inline Profile beatmatch{"wpBeat.", true, true};
inline Profile deck{"wpDeck.", true, true};
inline Profile deckOverview{"wpDeckOv.", false, true};
inline Profile mini{"wpMini.", false, false};
} // namespace waveprofile
