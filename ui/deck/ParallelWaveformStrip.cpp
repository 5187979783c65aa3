#include "ui/deck/ParallelWaveformStrip.h"

#include "look/Localization.h"
#include "look/Tokens.h"

ParallelWaveformStrip::ParallelWaveformStrip (AudioEngine&, juce::AudioThumbnailCache&) { setOpaque (true); }

ParallelWaveformStrip::~ParallelWaveformStrip() = default;

void ParallelWaveformStrip::setVisibleDecks (int count)
{
    visibleRows = juce::jlimit (2, 4, count);
    repaint();
}

void ParallelWaveformStrip::setGridEditEnabled (int row, bool on)
{
    if (row < 0 || row >= 4)
        return;
    gridEdit[row] = on;
    repaint();
}

void ParallelWaveformStrip::paint (juce::Graphics& g)
{
    g.fillAll (tokens::waveBackground);
    const juce::Colour colours[] { tokens::deckA, tokens::deckB, tokens::deckC, tokens::deckD };
    const auto label = i18n::Localization::get().translate ("Beatmatch-Wellenform");
    const int rowHeight = getHeight() / visibleRows;
    for (int row = 0; row < visibleRows; ++row)
    {
        auto area = juce::Rectangle<int> (0, row * rowHeight, getWidth(), rowHeight);
        g.setColour (tokens::waveRowSeparator);
        g.fillRect (area.removeFromBottom (1));
        g.setColour (gridEdit[row] ? tokens::accentWarning : colours[row]);
        g.fillRect (area.withWidth (3));
        g.setColour (tokens::textSecondary);
        g.setFont (12.0f);
        g.drawText (label + " " + tokens::deckLetter (row), area.reduced (10, 0), juce::Justification::centredLeft, true);
    }
}
