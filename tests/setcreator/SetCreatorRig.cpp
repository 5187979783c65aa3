/*
 * Builds a repeatable music library on disk and runs a real library service over it for the page
 * tests. The track list is computed from the index alone, then written through a direct database
 * connection together with WAV copies, and the service opens the same file when the first page is
 * made. From then on page and service work through queued jobs and messages, and settle() is the
 * barrier tests wait on. Tear-down uses the same barrier before it destroys the service.
 */
#include "tests/setcreator/SetCreatorRig.h"

#include "library/WaveformBlob.h"
#include "tests/support/Modals.h"
#include "tests/support/RunTool.h"

namespace setcreatortest
{
std::vector<LibraryTrack> standardTracks()
{
    static const char* const keys[] = {"Am", "Em", "Bm", "F#m", "C#m", "G#m", "D#m", "Bbm", "Fm", "Cm", "Gm", "Dm",
                                       "C",  "G",  "D",  "A",   "E",   "B",   "F#",  "Db",  "Ab", "Eb", "Bb", "F"};
    static const char* const artists[] = {"Nora Vale", "Kite Engine", "Mara Solis", "Deep Harbor", "Oskar Lind", "Velvet Axis",
                                           "Juno Park", "Low Orbit", "Sable Tide", "Rhea Kwan", "Tomas Brant", "Echo Delta",
                                           "Lumen Fox", "Pia Stern", "Grey Static", "Ilya Moor", "Fenna Roe", "Atlas Mode",
                                           "Cora Bly", "Wren Hale"};
    static const char* const genres[] = {"House", "Techno", "Deep House", "Progressive", "Melodic Techno", ""};
    std::vector<LibraryTrack> out;
    for (int i = 0; i < 60; ++i)
    {
        LibraryTrack t;
        t.title = juce::String::formatted ("%s %02d", i % 3 == 0 ? "Nachtfahrt" : i % 3 == 1 ? "Lichtung" : "Horizont", i + 1);
        // 7 and 20 share no factor, so twenty tracks in a row have twenty different artists and
        // each artist gets three of the sixty. The step of 5 through the 24 keys works the same
        // way.
        t.artist = artists[(i * 7) % 20];
        t.key = keys[(i * 5) % 24];
        t.genre = genres[i % 6];
        // The remainder takes the values 0, 3, 6, 9 and 12, and every fourth track gets half a
        // beat more, so tempos run from 118.0 to 130.5. Track i = 4 has 118 + 12 + 0.5.
        t.bpm = 118.0 + (i * 3) % 15 + (i % 4 == 0 ? 0.5 : 0.0);
        // 37 and 60 share no factor, so the sixty scores are all different and evenly spread from
        // 0.15 to 0.95.
        t.power = 0.15 + 0.8 * ((i * 37) % 60) / 59.0;
        t.rating = i % 6;
        t.seconds = 240.0 + (i * 23) % 180;
        out.push_back (t);
    }
    // The tempo stays 0, which fillLibrary() takes as "not analysed".
    for (int i = 0; i < 4; ++i)
    {
        LibraryTrack t;
        t.title = "Unanalysiert " + juce::String (i + 1);
        t.artist = "Nora Vale";
        out.push_back (t);
    }
    for (int i = 0; i < 3; ++i)
    {
        LibraryTrack t;
        t.title = "Verschollen " + juce::String (i + 1);
        t.artist = "Kite Engine";
        t.key = "Am";
        t.bpm = 124.0;
        t.power = 0.6;
        t.missing = true;
        out.push_back (t);
    }
    return out;
}

std::vector<long long> fillLibrary (LibraryDatabase& db, const juce::File& music, const std::vector<LibraryTrack>& tracks)
{
    music.createDirectory();
    const auto source = music.getChildFile ("source.wav");
    // The tone is made once per folder; a second call with the same folder reuses it.
    if (! source.existsAsFile())
    {
        const auto made = runTool ({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", source.getFullPathName(), "synth", "2", "sine", "220",
                                    "sine", "330"});
        // A fatal gtest assertion needs a function returning void, so a failure of sox is recorded
        // here and the function goes on.
        EXPECT_EQ (made.exitCode, 0) << made.output;
    }
    std::vector<long long> ids;
    auto& c = db.getConnection();
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        const auto& t = tracks[i];
        const auto file = music.getChildFile (juce::String::formatted ("%03d.wav", (int) i));
        source.copyFileTo (file);
        const auto id = db.upsertTrack (file, [&t] {
            LibraryDatabase::FileMetadata m;
            m.title = t.title;
            m.artist = t.artist;
            // The stored length is the track's own, not the two seconds of the file.
            m.duration = t.seconds;
            m.format = "WAV";
            return m;
        });
        c.prepare ("UPDATE tracks SET genre = ?2, rating = ?3 WHERE id = ?1;").bind (1, id).bind (2, t.genre).bind (3, t.rating).execute();
        if (t.bpm > 0.0)
        {
            const auto blob = waveformblob::write (*viewtest::makeWaveform (t.seconds, t.bpm, 20.0));
            db.saveAnalysis (id, t.bpm, 0.0, blob, t.key, 0.9, 0.0, 1.0, LibraryService::analysisVersion, t.power);
        }
        else
        {
            // Counts as looked at, so the service's backlog leaves it without tempo.
            db.markAnalysisFailed (id);
        }
        // The row is written first, then the file is removed and the flag set by hand, so disk and
        // library agree that the track is gone.
        if (t.missing)
        {
            file.deleteFile();
            c.prepare ("UPDATE tracks SET missing = 1 WHERE id = ?1;").bind (1, id).execute();
        }
        ids.push_back (id);
    }
    return ids;
}

//==============================================================================
void PageRig::SetUp()
{
    // JUCE keeps a plain pointer to this member, so TearDown() has to clear it before the fixture
    // is destroyed.
    juce::LookAndFeel::setDefaultLookAndFeel (&look);
    dbFile = home.get().getChildFile ("library.db");
    ASSERT_EQ (direct.open (dbFile), "");
}

void PageRig::fillStandard()
{
    tracks = standardTracks();
    ids = fillLibrary (direct, home.get().getChildFile ("music"), tracks);
    playlistId = direct.createPlaylist ("Warm-up Kiste", 0);
    for (int i = 0; i < 12; ++i)
        direct.addTrackToPlaylist (playlistId, ids[(size_t) i]);
    direct.addTrackToPlaylist (playlistId, ids[60]); // one unanalysed row
    collectionId = direct.createPlaylist ("Sammlung Sommer", 1);
    for (int i = 20; i < 25; ++i)
        direct.addTrackToPlaylist (collectionId, ids[(size_t) i]);
}

void PageRig::TearDown()
{
    closeModals();
    // The service does not exist if a test made no page, and settle() would then dereference null.
    // Otherwise its outstanding answers are delivered before it is destroyed.
    if (library != nullptr)
    {
        settle();
        library.reset();
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

std::unique_ptr<SetCreatorPanel> PageRig::makePage (int width, int height)
{
    // The service is started once and shared by later pages of the same test.
    if (library == nullptr)
    {
        library = std::make_unique<LibraryService> (rig.engine);
        // Success is reported as an empty string, so the start value has to be something else for
        // the wait to notice the answer.
        juce::String error = "(none)";
        library->start (dbFile, [&error] (juce::String e) { error = e; });
        EXPECT_TRUE (pumpMessagesUntil ([&] { return error != "(none)"; }, 30000));
        EXPECT_EQ (error, "");
    }
    auto page = std::make_unique<SetCreatorPanel> (*library);
    page->setSize (width, height);
    settle();
    return page;
}

void PageRig::generate (SetCreatorPanel& page)
{
    page.generate();
    settle();
}

void PageRig::settle()
{
    // One marker job goes into each of the two queues behind the jobs already there. It posts a
    // message in turn, which arrives after the answers those jobs posted, so seeing it means they
    // have been delivered.
    for (bool userQueue : {false, true})
    {
        bool reached = false;
        library->enqueue ([&reached] { juce::MessageManager::callAsync ([&reached] { reached = true; }); }, userQueue);
        ASSERT_TRUE (pumpMessagesUntil ([&] { return reached; }, 30000));
    }
}

void PageRig::closeModals()
{
    modals::closeAll();
}

// Files are named after the position in the insertion order: the id at index 5 belongs to 005.wav.
// An unknown id gives an empty File.
juce::File PageRig::fileOf (long long id)
{
    for (size_t i = 0; i < ids.size(); ++i)
        if (ids[i] == id)
            return home.get().getChildFile ("music").getChildFile (juce::String::formatted ("%03d.wav", (int) i));
    return {};
}

juce::String PageRig::sql (const juce::String& query)
{
    // The query runs in a process of its own, so it sees what has been committed to the file and
    // nothing held in an open transaction.
    return runTool ({"sqlite3", dbFile.getFullPathName(), query}).output.trim();
}
} // namespace setcreatortest
