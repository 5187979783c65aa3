#include "updates/NewsView.h"

#include "look/Localization.h"
#include "look/Tokens.h"

namespace kavro::updates
{
NewsView::NewsView (const juce::String& version) : appVersion (version)
{
    setOpaque (true);
    setSize (720, 560);
}

NewsView::~NewsView() = default;

void NewsView::paint (juce::Graphics& g)
{
    g.fillAll (tokens::backgroundPrimary);
    g.setColour (tokens::textSecondary);
    g.setFont (juce::Font (16.0f, juce::Font::bold));
    g.drawText (i18n::Localization::get().translate ("Neuigkeiten") + " - v" + appVersion, getLocalBounds(),
                juce::Justification::centred, true);
}
} // namespace kavro::updates
