#pragma once

#include "audio/AudioEngine.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The pad view of one deck: what its deck panel shows in the PAD view. For now an empty
    area; the pads follow. Message thread only.
*/
class PadDeckView : public juce::Component
{
public:
    PadDeckView (AudioEngine& engine, int deckIndex, juce::Colour deckColour);

    /** Keeps the settings file for later saves and restores the view's own settings; with
        null it only keeps the pointer. */
    void loadState (juce::PropertiesFile* file);

private:
    AudioEngine& engine;
    const int deckIndex;
    const juce::Colour deckColour;
    juce::PropertiesFile* settings = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PadDeckView)
};
