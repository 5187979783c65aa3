/*
 * Builds the list of track sources for the dialog and turns the answer into engine options. Both
 * functions depend on the same order: with three playlists, index 0 is the library, 1 to 3 are
 * playlists and 4 is the folder item.
 */
#include "app/AutoMixPrompt.h"

#include "look/Localization.h"

namespace automixprompt
{
juce::StringArray sourceItems (const std::vector<LibraryDatabase::PlaylistInfo>& playlists)
{
    auto& i18n = i18n::Localization::get();
    juce::StringArray items { i18n.translate ("Gesamte Bibliothek") };
    for (const auto& p : playlists)
        items.add (i18n.translate (p.kind == 1 ? "Sammlung" : "Playlist") + ": " + p.name);
    items.add (i18n.translate (juce::String::fromUTF8 ("Ordner wählen…")));
    return items;
}

Choice interpret (const Fields& fields, const std::vector<LibraryDatabase::PlaylistInfo>& playlists)
{
    const auto limit = [] (const juce::String& text) {
        const double v = text.trim().getDoubleValue();
        return v > 0.0 ? v : 0.0;
    };
    Choice c;
    c.options.plan = fields.dramaturgy > 0;
    c.options.dramaturgy = c.options.plan ? juce::jlimit (0, 4, fields.dramaturgy - 1) : 0;
    c.options.variant = juce::jlimit (0, 2, fields.variant);
    c.options.bpmMin = limit (fields.bpmMin);
    c.options.bpmMax = limit (fields.bpmMax);
    c.options.preferredBpm = 0.0;
    c.options.minutes = 180.0;
    // Keeps the curve counted from 0, so field value 3 is stored as 2.
    c.storedDramaturgy = c.options.plan ? c.options.dramaturgy : -1;
    if (fields.source > (int) playlists.size())
        c.pickFolder = true;
    else if (fields.source >= 1)
        c.playlistId = playlists[(size_t) fields.source - 1].id;
    return c;
}

// Six decimals, then trailing zeros go, then the point: 120.000000 becomes "120." and then "120".
// Trimming zeros stops at the point, so the last 0 of 120 stays.
juce::String tempoText (double bpm) { return bpm > 0.0 ? juce::String (bpm, 6, false).trimCharactersAtEnd ("0").trimCharactersAtEnd (".") : juce::String(); }
} // namespace automixprompt
