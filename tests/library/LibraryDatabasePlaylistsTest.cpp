/*
 * Checks playlists, cover thumbnails and play counts on a new database with three tracks. They get
 * the ids 1, 2 and 3 in the order of insertion, and the expected strings and SQL rely on that.
 * Changes go through LibraryDatabase, and the results are read from its lists or straight from the
 * file.
 */
#include "library/LibraryDatabase.h"
#include "tests/library/LibraryTestSupport.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

using librarytest::scalar;

namespace
{
struct Playlists : ::testing::Test
{
    TempFolder temp;
    juce::File file = temp.file ("library.db");
    LibraryDatabase db;
    long long a = 0, b = 0, c = 0;

    void SetUp() override
    {
        ASSERT_EQ (db.open (file), "");
        a = db.upsertTrack (juce::File ("/m/a.wav"), {});
        b = db.upsertTrack (juce::File ("/m/b.wav"), {});
        c = db.upsertTrack (juce::File ("/m/c.wav"), {});
    }

    // Gives the entries as "track@position". The inner query sorts them before they are joined.
    juce::String entries (long long playlist)
    {
        return scalar (file, "SELECT group_concat(track_id || '@' || position) FROM (SELECT * FROM playlist_tracks WHERE playlist_id = "
                                 + juce::String (playlist) + " ORDER BY position);");
    }
};
} // namespace

TEST_F (Playlists, CreateNamesKindsAndListOrder)
{
    // An empty name is replaced by a default that depends on the kind, and the unknown kind 7 is
    // stored as 0.
    const auto collection = db.createPlaylist ("", 1);
    const auto odd = db.createPlaylist ("", 7);
    db.createPlaylist ("zebra", 1);
    db.createPlaylist ("Beta", 0);
    db.createPlaylist ("alpha", 0);
    EXPECT_GT (odd, collection);

    juce::StringArray names;
    for (const auto& p : db.listPlaylists())
        names.add (p.name + "/" + juce::String (p.kind));
    // Kind 1 comes before kind 0, and within a kind case is ignored, so "alpha" precedes "Beta".
    EXPECT_EQ (names, juce::StringArray ("Neue Sammlung/1", "zebra/1", "alpha/0", "Beta/0", "Neue Playlist/0"));

    // A name of blanks leaves the old one in place, while other names are trimmed.
    db.renamePlaylist (collection, "   ");
    db.renamePlaylist (odd, "  Peak Time  ");
    db.setPlaylistColour (odd, 0xFF112233u);
    db.setPlaylistIcon (odd, -4);
    // 0xFF112233 is 4279312947, too large for a signed 32-bit number, so the colour must be stored
    // wider. The icon -4 is raised to 0.
    EXPECT_EQ (scalar (file, "SELECT name || '|' || color || '|' || icon FROM playlists WHERE id = " + juce::String (odd) + ";"),
               "Peak Time|4279312947|0");
    EXPECT_EQ (scalar (file, "SELECT name FROM playlists WHERE id = " + juce::String (collection) + ";"), "Neue Sammlung");
}

TEST_F (Playlists, EntriesKeepTheirOrderAndGoWithTheirOwners)
{
    const auto p = db.createPlaylist ("set", 0);
    db.addTrackToPlaylist (p, a);
    db.addTrackToPlaylist (p, b);
    db.addTrackToPlaylist (p, a); // already there
    db.addTrackToPlaylist (p, c);
    EXPECT_EQ (entries (p), "1@1,2@2,3@3");

    db.removeTrackFromPlaylist (p, a);
    db.removeTrackFromPlaylist (p, b);
    // A new entry goes one past the highest position, not the count: with only 3@3 left, the track
    // gets 4. Removed positions leave gaps.
    db.addTrackToPlaylist (p, a);
    EXPECT_EQ (entries (p), "3@3,1@4");
    EXPECT_EQ (db.listPlaylists()[0].trackCount, 2);

    EXPECT_THROW (db.addTrackToPlaylist (p, 999), std::runtime_error);
    EXPECT_THROW (db.addTrackToPlaylist (999, a), std::runtime_error);

    db.removeTrack (c);
    EXPECT_EQ (entries (p), "1@4");
    db.deletePlaylist (p);
    EXPECT_EQ (scalar (file, "SELECT COUNT(*) FROM playlist_tracks;"), "0");
    // Deleting a playlist spares its tracks; the count is 2 because c was removed before.
    EXPECT_EQ (db.getTrackCount(), 2);
}

TEST_F (Playlists, CoversStoreBytesOrTheLookedAtMark)
{
    const unsigned char jpeg[] = { 0xFF, 0xD8, 0xFF, 0xE0, 0x00 };
    db.saveCoverThumbnail (a, juce::MemoryBlock (jpeg, sizeof (jpeg)));
    // An empty thumbnail still makes a row, with NULL in it. It records that no cover was found,
    // so the track is not listed for another search.
    db.saveCoverThumbnail (b, {});
    db.getConnection().exec ("UPDATE tracks SET date_added = id;");

    EXPECT_EQ (db.loadCoverThumbnail (a), juce::MemoryBlock (jpeg, sizeof (jpeg)));
    EXPECT_TRUE (db.hasCoverEntry (b));
    EXPECT_TRUE (db.loadCoverThumbnail (b).isEmpty());
    EXPECT_FALSE (db.hasCoverEntry (c));
    EXPECT_EQ (scalar (file, "SELECT thumbnail IS NULL FROM covers WHERE track_id = 2;"), "1");

    const auto without = db.listTracksWithoutCover (8);
    ASSERT_EQ (without.size(), 1u);
    EXPECT_EQ (without[0].first, c);
    EXPECT_EQ (without[0].second, "/m/c.wav");
}

TEST_F (Playlists, PlaysAreCountedAndRecorded)
{
    db.recordPlay (b);
    db.recordPlay (b);
    EXPECT_EQ (db.queryTracks ({ "b.wav", {}, true, 0, {} })[0].playCount, 2);
    EXPECT_EQ (scalar (file, "SELECT COUNT(*) FROM play_history WHERE track_id = 2;"), "2");
    // The track's last play and its newest history row must carry the same time.
    EXPECT_EQ (scalar (file, "SELECT last_played = (SELECT MAX(played_at) FROM play_history) FROM tracks WHERE id = 2;"), "1");
    EXPECT_THROW (db.recordPlay (999), std::runtime_error);
    // The failed play left no history row behind.
    EXPECT_EQ (scalar (file, "SELECT COUNT(*) FROM play_history;"), "2");
}
