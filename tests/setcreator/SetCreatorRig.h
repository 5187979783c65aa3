#pragma once

#include "library/LibraryDatabase.h"
#include "library/LibraryService.h"
#include "look/ZelLookAndFeel.h"
#include "setcreator/SetCreatorPanel.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ViewRig.h"

#include <gtest/gtest.h>

#include <memory>

/** A set creator page on a real library service: the view rig's engine on the test audio
    device, a temporary home whose library.db holds about sixty analysed tracks (short WAV files
    made with sox, tempo, keys as note names, power scores, genres, ratings, artists with
    repeats), unanalysed rows, rows of missing files, one playlist and one collection. */
namespace setcreatortest
{
struct LibraryTrack
{
    juce::String title, artist, key, genre;
    double bpm = 0.0;
    double power = 0.0;
    int rating = 0;
    double seconds = 300.0; ///< the duration the library stores; the file itself is short
    bool missing = false;
};

/** The tracks of the standard library, in insertion order. */
std::vector<LibraryTrack> standardTracks();

/** Writes a library file: every track gets a copy of one short sox-made WAV file in `music`;
    returns the ids in insertion order. */
std::vector<long long> fillLibrary (LibraryDatabase& db, const juce::File& music, const std::vector<LibraryTrack>& tracks);

struct PageRig : ::testing::Test
{
    TempHome home;
    viewtest::ViewRig rig;
    ZelLookAndFeel look;
    juce::File dbFile;
    std::unique_ptr<LibraryService> library;
    LibraryDatabase direct;
    std::vector<LibraryTrack> tracks;
    std::vector<long long> ids;
    long long playlistId = 0, collectionId = 0;

    void SetUp() override;
    void TearDown() override;

    /** Builds the standard library: the tracks, a playlist of the first twelve analysed tracks
        and one unanalysed row, a collection of five tracks. */
    void fillStandard();

    /** A page at a size whose source list has arrived. */
    std::unique_ptr<SetCreatorPanel> makePage (int width = 1920, int height = 1080);

    /** Generates and waits for the answer. */
    void generate (SetCreatorPanel& page);

    /** Waits until every library job queued so far has run and its answers are delivered. */
    void settle();

    /** Dismisses every modal window (answer 0) and waits until they are gone. */
    static void closeModals();

    /** The file of a track id. */
    juce::File fileOf (long long id);

    juce::String sql (const juce::String& query);
};
} // namespace setcreatortest
