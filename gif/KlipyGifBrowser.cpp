#include "gif/KlipyGifBrowser.h"

#include "look/Localization.h"
#include "look/Tokens.h"

KlipyGifBrowser::KlipyGifBrowser (const juce::String& key, const juce::File& folder) : apiKey (key), cacheFolder (folder)
{
    setSize (720, 560);
}

void KlipyGifBrowser::paint (juce::Graphics& g)
{
    g.fillAll (tokens::backgroundPanel);
    g.setColour (tokens::textSecondary);
    g.setFont (15.0f);
    g.drawFittedText (i18n::Localization::get().translate ("Die GIF-Suche ist in dieser Version noch nicht verfügbar."),
                      getLocalBounds().reduced (24), juce::Justification::centred, 3);
}
