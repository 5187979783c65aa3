#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <functional>

/*  The general option stores. Every value is a process-wide atomic that starts at its factory
    default, so any thread reads an option without asking an owner. Values, loads, saves and
    onChanged are written on the message thread only; a change is: exchange the value, bump
    gen where there is one, then call onChanged.
*/

/** Options of the automatic DJ. */
namespace automixopts
{
inline std::atomic<int> blendMode{0}; // 0 automatic, 1 EQ only, 2 prefer stems
inline std::atomic<bool> loopAssist{true};
inline std::atomic<int> planDramaturgy{-1}; // -1 off, 0..4 the planner's curves
inline std::atomic<int> planVariant{1};     // 0 safe, 1 balanced, 2 creative
inline std::atomic<double> planBpmMin{0.0}; // 0 = no bound
inline std::atomic<double> planBpmMax{0.0};
inline std::function<void ()> onChanged;
inline std::atomic<int> gen{0};

void loadFrom (juce::PropertiesFile* file);
void saveTo (juce::PropertiesFile* file);
} // namespace automixopts

/** The remaining-time warning of the deck views. */
namespace deckwarn
{
inline std::atomic<double> warnSeconds{30.0};
inline std::function<void ()> onChanged;
} // namespace deckwarn

/** The library overlay. */
namespace libraryopts
{
inline std::atomic<bool> overlayTransparent{true};
inline std::function<void ()> onChanged;
} // namespace libraryopts

/** Performance options. */
namespace perfopts
{
inline std::atomic<bool> gpuAcceleration{true};
inline std::atomic<int> macRenderer{0};
inline std::atomic<int> vfxFpsIdx{2};   // 30, 45, 60 frames per second
inline std::atomic<int> vfxScaleIdx{0}; // 100 %, 75 %, 50 %
inline std::atomic<bool> vfxCapFeedback{false};
inline std::function<void ()> onChanged;

void loadFrom (juce::PropertiesFile* file);
void saveTo (juce::PropertiesFile* file);
} // namespace perfopts

/** The beat-match strip's phase comparison. */
namespace phasealign
{
inline std::atomic<bool> enabled{true};
inline std::atomic<int> refMode{0}; // 0 sync master, 1 playhead
inline std::function<void ()> onChanged;
} // namespace phasealign

/** Master recording. */
namespace recordopts
{
inline std::atomic<int> format{0}; // 0 WAV 24 bit, 1 FLAC
inline juce::String targetDir;     // message thread only; empty = default folder
inline std::function<void ()> onChanged;
} // namespace recordopts

/** The user's own key for the GIF search service. A secret: it is stored like every other
    setting but never logged, and its row shows it masked. */
namespace gifopts
{
inline juce::String apiKey; // message thread only; empty: the search stays off
inline std::atomic<int> gen{0};
inline std::function<void ()> onChanged;
} // namespace gifopts

/** Automatic stem generation. */
namespace stemopts
{
inline std::atomic<bool> alwaysGenerateOnLoad{false};
inline std::atomic<bool> generateOnAnalysis{false};
inline std::function<void ()> onChanged;
} // namespace stemopts

/** What switching SYNC off does. */
namespace syncopts
{
inline std::atomic<int> syncOffBehaviour{0}; // 0 keep tempo, 1 back to the track's tempo
inline std::function<void ()> onChanged;
} // namespace syncopts

/** How play and stop start and end. */
namespace transportopts
{
inline std::atomic<int> startMode{0}; // 0 at once, 1 spin up
inline std::atomic<int> stopMode{0};  // 0 at once, 1 brake, 2 fade out
inline std::atomic<double> startTimeSec{0.6};
inline std::atomic<double> stopTimeSec{1.2};
inline std::function<void ()> onChanged;

void loadFrom (juce::PropertiesFile* file);
} // namespace transportopts

/** Clicks on a playing waveform. */
namespace waveopts
{
inline std::atomic<int> brakeStrengthIdx{2}; // 2, 5, 10, 20 %
inline std::atomic<int> clickMode{0};        // 0 pitch bend, 1 nothing
inline std::function<void ()> onChanged;
} // namespace waveopts

/** Waveform zoom. */
namespace zoomopts
{
inline std::atomic<bool> deckStepless{false};
inline std::atomic<bool> beatmatchStepless{false};
inline std::function<void ()> onChanged;
} // namespace zoomopts
