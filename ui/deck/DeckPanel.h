#pragma once

#include "ui/deck/CircularDeckDisplay.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class AudioEngine;
class LibraryService;

/** One deck's control surface (a stand-in until the full panel lands: a labelled tile with
    the deck's jog-wheel display). Message thread only.
*/
class DeckPanel : public juce::Component
{
public:
    /** deckIndex 0..3; the thumbnail cache is the main component's, shared with the strip. */
    DeckPanel (AudioEngine& engine, LibraryService& library, int deckIndex, juce::AudioThumbnailCache& thumbnailCache);
    ~DeckPanel() override;

    /** Takes the user settings file (may be null) and restores the deck's stored view and
        jog background from it. */
    void attachSettings (juce::PropertiesFile* settings);

    /** Switches the view (clamped 0..2: DECK, PAD, STEMS); with store set, writes the deck's
        view key and saves the settings file. */
    void setDeckMode (int mode, bool store);

    /** While on, the stem view only shows the stems (the automatic DJ drives them). */
    void setStemMonitorMode (bool on);

    /** 2 or 4 visible decks (any value but 2 counts as 4); re-lays out when it changed. */
    void setVisibleDeckCount (int count);

    /** Switches fine beat-grid editing and calls onGridEditChanged. */
    void setGridEditActive (bool on);

    /** Called when fine beat-grid editing is switched on or off. */
    std::function<void (bool)> onGridEditChanged;

    /** The current view: 0 DECK, 1 PAD, 2 STEMS. */
    int deckMode = 0;

    /** The jog-wheel display of this deck. */
    CircularDeckDisplay jogDisplay;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    const int deckIndex;
    juce::PropertiesFile* settings = nullptr;
    int visibleDeckCount = 4;
    bool stemMonitorMode = false;
    bool gridEditActive = false;

    JUCE_DECLARE_NON_COPYABLE (DeckPanel)
};
