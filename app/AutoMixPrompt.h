#pragma once

#include "automix/AutoMixEngine.h"
#include "library/LibraryDatabase.h"

#include <juce_core/juce_core.h>

#include <vector>

/** The question asked when the automatic DJ is switched on: where its tracks come from, and
    whether it plans a set. Here the dialog's items and the meaning of its answer, apart from
    the dialog itself. Message thread.
*/
namespace automixprompt
{
/** The dialog's field values as the user left them. */
struct Fields
{
    int source = 0;     ///< 0 the whole library, 1..n a playlist, n + 1 the folder item
    int dramaturgy = 0; ///< 0 "Aus (klassische Auswahl)", 1..5 a curve
    int variant = 1;
    juce::String bpmMin, bpmMax;
};

/** What the answer asks for. */
struct Choice
{
    automixplan::Options options;
    int storedDramaturgy = -1; ///< what "planDramaturgy" keeps: -1 when the plan is off
    bool pickFolder = false;   ///< the folder item: a folder chooser follows
    std::int64_t playlistId = 0;
};

/** The source items, translated: the whole library, one per playlist ("Sammlung: " or
    "Playlist: " and its name), the folder item last. */
juce::StringArray sourceItems (const std::vector<LibraryDatabase::PlaylistInfo>& playlists);

/** The answer for the stored playlists. Tempo texts that are no positive number are no limit. */
Choice interpret (const Fields& fields, const std::vector<LibraryDatabase::PlaylistInfo>& playlists);

/** A tempo limit as the field shows it: empty for none, else up to six significant digits. */
juce::String tempoText (double bpm);
} // namespace automixprompt
