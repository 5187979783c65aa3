#include "setcreator/SetCreatorPanel.h"

#include "library/LibraryService.h"
#include "look/Localization.h"
#include "look/Tokens.h"

SetCreatorPanel::SetCreatorPanel (LibraryService& service) : library (service) { setOpaque (true); }

SetCreatorPanel::~SetCreatorPanel() = default;

void SetCreatorPanel::generate()
{
    library.queryTracks ({}, [safe = juce::Component::SafePointer<SetCreatorPanel> (this)] (std::vector<TrackRow> rows) {
        if (safe == nullptr)
            return;
        safe->plannedTracks = (int) rows.size();
        safe->repaint();
    });
}

void SetCreatorPanel::paint (juce::Graphics& g)
{
    g.fillAll (tokens::backgroundPrimary);
    auto& i18n = i18n::Localization::get();
    auto text = i18n.translate ("Set-Creator");
    if (plannedTracks >= 0)
        text << " - " << juce::String (plannedTracks) << " " << i18n.translate ("Tracks");
    g.setColour (tokens::textSecondary);
    g.setFont (juce::Font (16.0f, juce::Font::bold));
    g.drawText (text, getLocalBounds(), juce::Justification::centred, true);
}
