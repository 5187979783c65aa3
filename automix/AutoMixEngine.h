#pragma once

#include <juce_core/juce_core.h>

#include <functional>

class AudioEngine;
class LibraryService;

namespace automixplan
{
/** The set-plan options the automatic DJ uses when it next plans a set. */
struct Options
{
    bool plan = false;        ///< planned-set mode on
    int dramaturgy = 0;       ///< energy curve 0..4
    int variant = 1;          ///< selection character 0..2
    double bpmMin = 0.0;      ///< lower tempo bound; 0 = none
    double bpmMax = 0.0;      ///< upper tempo bound; 0 = none
    double preferredBpm = 0.0;
    double minutes = 180.0;   ///< wanted set length
};
} // namespace automixplan

/** The automatic DJ on decks A and B (a stand-in until the engine lands: it keeps its
    state, source, plan options and target tempo and reports changes, but mixes nothing).
    Message thread only.
*/
class AutoMixEngine
{
public:
    /** Starts disabled with the target tempo 126. */
    AutoMixEngine (AudioEngine& audioEngine, LibraryService& library);
    ~AutoMixEngine();

    /** Called when the engine is switched on or off and when its target tempo changes. */
    std::function<void()> onStateChanged;

    /** Switches automatic mixing on or off, then calls onStateChanged; nothing when unchanged. */
    void setEnabled (bool on);

    /** Where tracks come from: a playlist or collection (negative becomes 0, 0 = the whole
        library), or a folder, which wins when not empty. */
    void setSource (juce::int64 playlistId, const juce::String& folder);

    /** Stores the set-plan options used when the engine next plans. */
    void setPlanOptions (const automixplan::Options& options);

    /** Stores the target tempo clamped to 60..200; while enabled, re-pitches the master deck
        to it when that deck's track has a tempo (ratio 0.25..4). Then calls onStateChanged. */
    void setTargetBpm (double bpm);

    bool enabled = false;
    double targetBpm = 126.0;
    /** The running transition mixes stems. */
    bool transitionUsesStems = false;

private:
    void notifyStateChanged();

    AudioEngine& audioEngine;
    int masterDeck = 0;
    juce::int64 sourcePlaylistId = 0;
    juce::String sourceFolder;
    automixplan::Options planOptions;

    JUCE_DECLARE_NON_COPYABLE (AutoMixEngine)
};
