#pragma once

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class AudioEngine;

/** The stacked beat-matching waveforms of all visible decks (a stand-in until the full
    strip lands: one labelled row per visible deck). Message thread only.
*/
class ParallelWaveformStrip : public juce::Component
{
public:
    ParallelWaveformStrip (AudioEngine& engine, juce::AudioThumbnailCache& thumbnailCache);
    ~ParallelWaveformStrip() override;

    /** Shows the first count rows (at least 2) and re-lays out. */
    void setVisibleDecks (int count);

    /** Forwards grid-edit mode to a row; ignored for a row outside the strip. */
    void setGridEditEnabled (int row, bool on);

    /** Called with (row, on) when a row's grid-edit menu item is toggled. */
    std::function<void (int, bool)> onRowGridEditToggled;

    void paint (juce::Graphics&) override;

private:
    int visibleRows = 4;
    bool gridEdit[4] {};

    JUCE_DECLARE_NON_COPYABLE (ParallelWaveformStrip)
};
