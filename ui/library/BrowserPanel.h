#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

class AudioEngine;
class LibraryService;

/** The folder browser page of the library area (a stand-in until the full page lands: a
    labelled tile). Message thread only.
*/
class BrowserPanel : public juce::Component
{
public:
    /** The settings file may be null. */
    BrowserPanel (AudioEngine& engine, LibraryService& service, juce::PropertiesFile* settings);
    ~BrowserPanel() override;

    /** The decks searched for a free one (2..4); written by the main component. */
    int visibleDeckCount = 2;

    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE (BrowserPanel)
};
