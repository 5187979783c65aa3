#include "ui/library/LibraryPanel.h"

#include "library/LibraryService.h"
#include "look/Localization.h"
#include "look/Tokens.h"

LibraryPanel::LibraryPanel (AudioEngine&, LibraryService& serviceIn) : service (serviceIn)
{
    setOpaque (true);
    // A rebuilt panel takes both callbacks over; an answer for a panel that is gone is dropped.
    service.onTrackAnalysed = [safe = juce::Component::SafePointer<LibraryPanel> (this)] (long long) {
        if (safe != nullptr)
            safe->repaint();
    };
    service.onLibraryChanged = [safe = juce::Component::SafePointer<LibraryPanel> (this)] {
        if (safe != nullptr)
            safe->refresh();
    };
}

LibraryPanel::~LibraryPanel() = default;

void LibraryPanel::refresh()
{
    LibraryDatabase::Query query;
    query.sortColumn = "title";
    query.playlistId = selectedContainerId;
    service.queryTracks (query, [safe = juce::Component::SafePointer<LibraryPanel> (this)] (std::vector<TrackRow> answer) {
        if (safe == nullptr)
            return;
        safe->totalSeconds = 0.0;
        for (const auto& row : answer)
            safe->totalSeconds += row.duration;
        safe->rows = std::move (answer);
        safe->repaint();
    });
    service.listPlaylists ([safe = juce::Component::SafePointer<LibraryPanel> (this)] (std::vector<LibraryDatabase::PlaylistInfo> list) {
        if (safe == nullptr)
            return;
        safe->containers = std::move (list);
        safe->repaint();
    });
}

void LibraryPanel::paint (juce::Graphics& g)
{
    g.fillAll (tokens::backgroundPanel);
    auto area = getLocalBounds().reduced (10, 6);
    auto& i18n = i18n::Localization::get();

    g.setColour (tokens::textSecondary);
    g.setFont (juce::Font (12.0f, juce::Font::bold));
    g.drawText (i18n.translate ("Bibliothek") + " - " + juce::String ((int) rows.size()) + " " + i18n.translate ("Tracks"),
                area.removeFromTop (20), juce::Justification::centredLeft, true);

    g.setFont (12.0f);
    for (size_t i = 0; i < rows.size() && area.getHeight() >= 20; ++i)
    {
        auto line = area.removeFromTop (20);
        if (i % 2 == 1)
        {
            g.setColour (tokens::tableZebra);
            g.fillRect (line);
        }
        g.setColour (rows[i].missing ? tokens::accentDanger : tokens::textPrimary);
        const auto title = rows[i].title.isNotEmpty() ? rows[i].title : juce::File (rows[i].filePath).getFileName();
        g.drawText (title, line.reduced (6, 0), juce::Justification::centredLeft, true);
    }
}
