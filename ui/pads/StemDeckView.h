#pragma once

#include "audio/AudioEngine.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The stem view of one deck: what its deck panel shows in the STEMS view. For now an empty
    area; the stem rows follow. Message thread only.
*/
class StemDeckView : public juce::Component
{
public:
    StemDeckView (AudioEngine& engine, int deckIndex, juce::Colour deckColour);

    /** While set, the view shows the stems but writes nothing to the deck (the automatic
        DJ drives them). */
    bool monitorMode = false;

    /** Keeps the settings file for later saves and restores the view's own settings; with
        null it only keeps the pointer. */
    void loadState (juce::PropertiesFile* file);

    /** Shows or hides the view and starts or stops its use of the deck's stems. */
    void setActive (bool active);
    bool isActive() const noexcept { return active; }

    /** The deck's track changed: the old stems are dropped. */
    void trackChanged();

private:
    AudioEngine& engine;
    const int deckIndex;
    const juce::Colour deckColour;
    juce::PropertiesFile* settings = nullptr;
    bool active = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StemDeckView)
};
