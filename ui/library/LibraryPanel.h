#pragma once

#include "library/LibraryDatabase.h"
#include "library/TrackRow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <list>
#include <map>
#include <vector>

class AudioEngine;
class LibraryService;

/** The library page (a stand-in until the full page lands: it runs the library query of the
    whole library, keeps the rows, their playing time and the containers, and lists the
    rows). Message thread only.
*/
class LibraryPanel : public juce::Component
{
public:
    /** Sets the service's onTrackAnalysed and onLibraryChanged. */
    LibraryPanel (AudioEngine& engine, LibraryService& service);
    ~LibraryPanel() override;

    /** Queries the library again for the current search, sort and container; the answers
        arrive later on the message thread. */
    void refresh();

    /** The rows of the current query, in table order, and their summed duration (s). */
    std::vector<TrackRow> rows;
    double totalSeconds = 0.0;

    /** The playlists and collections, and the selected one (0 = all tracks). */
    std::vector<LibraryDatabase::PlaylistInfo> containers;
    long long selectedContainerId = 0;

    /** The rendered waveform stripes by track id, most recently used first in stripeLru. */
    struct CachedImage
    {
        std::list<long long>::iterator position;
        juce::Image image;
    };
    std::list<long long> stripeLru;
    std::map<long long, CachedImage> stripeCache;

    /** The decks offered for loading (2..4); written by the main component. */
    int visibleDeckCount = 2;

    void paint (juce::Graphics&) override;

private:
    LibraryService& service;

    JUCE_DECLARE_NON_COPYABLE (LibraryPanel)
};
