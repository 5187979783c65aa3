#pragma once

#include "library/LibraryDatabase.h"
#include "library/LibraryService.h"
#include "library/WaveformBlob.h"
#include "look/ZelLookAndFeel.h"
#include "tests/library/LibraryTestSupport.h"
#include "tests/support/Modals.h"
#include "tests/support/Signals.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ViewRig.h"
#include "ui/library/LibraryPanel.h"

#include <gtest/gtest.h>

#include <memory>

/** A library panel on the view rig's real engine and a real library service on a fresh
    library file in a temporary home. The panel's timer is stopped: a test ticks it itself.
    Tracks are real WAV files the test writes, put into the library through a second
    connection with tags, analysis and flags as the test needs them. */
namespace librarypaneltest
{
struct PanelRig : ::testing::Test
{
    TempHome home;
    viewtest::ViewRig rig;
    ZelLookAndFeel look;
    TempFolder folder;
    juce::File dbFile = folder.file ("library.db");
    std::unique_ptr<LibraryService> library;
    std::unique_ptr<LibraryPanel> panel;
    LibraryDatabase direct;

    void SetUp() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
        library = std::make_unique<LibraryService> (rig.engine);
        juce::String error = "(none)";
        library->start (dbFile, [&error] (juce::String e) { error = e; });
        ASSERT_TRUE (pumpMessagesUntil ([&] { return error != "(none)"; }, 30000));
        ASSERT_EQ (error, "");
        settle();
        ASSERT_EQ (direct.open (dbFile), "");
    }

    void TearDown() override
    {
        closeModals();
        panel.reset();
        // Analyses a test queued run out first, so none is cut short at the service's end.
        if (auto* analysis = library->getAnalysisEngine())
            pumpMessagesUntil ([analysis] { return analysis->getPendingJobCount() == 0; }, 60000);
        library.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    /** Builds the panel at a size, timer stopped, and waits for its first rows. */
    LibraryPanel& makePanel (int width = 1400, int height = 420)
    {
        panel = std::make_unique<LibraryPanel> (rig.engine, *library);
        panel->stopTimer();
        panel->setSize (width, height);
        reload();
        return *panel;
    }

    /** Refreshes the panel now and waits until the answer has replaced the rows. */
    void reload()
    {
        settle();
        panel->refresh();
        settle();
    }

    /** Waits until every library job queued so far has run and its posts are delivered. */
    void settle()
    {
        bool reached = false;
        library->enqueue ([&reached] { juce::MessageManager::callAsync ([&reached] { reached = true; }); }, false);
        ASSERT_TRUE (pumpMessagesUntil ([&] { return reached; }, 30000));
        // The answers of the user queue were posted before this marker.
        bool second = false;
        library->enqueue ([&second] { juce::MessageManager::callAsync ([&second] { second = true; }); }, true);
        ASSERT_TRUE (pumpMessagesUntil ([&] { return second; }, 30000));
    }

    struct Track
    {
        juce::String title {}, artist {}, genre {}, key {};
        double bpm = 0.0;
        double grid = -1.0; // grid confidence, -1 without a grid
        double power = 0.0;
        int rating = 0;
        bool missing = false;
        juce::uint32 colour = 0;
        double seconds = 1.0;
    };

    /** A real WAV file with a library row holding the given data. */
    long long addTrack (const Track& t)
    {
        const auto file = folder.file ("music/" + (t.title.isEmpty() ? juce::String ("untitled") : t.title) + "-" + juce::String (++fileCounter) + ".wav");
        file.getParentDirectory().createDirectory();
        signals::writeFile (file, signals::sine (330.0, 44100.0, (int) (44100 * t.seconds)), 44100.0, signals::Format::wav);
        const auto id = direct.upsertTrack (file, [&t, file] {
            LibraryDatabase::FileMetadata m;
            m.title = t.title;
            m.artist = t.artist;
            m.duration = t.seconds;
            return m;
        });
        auto& c = direct.getConnection();
        c.prepare ("UPDATE tracks SET genre = ?2, rating = ?3, color = ?4, date_added = ?5 WHERE id = ?1;")
            .bind (1, id).bind (2, t.genre).bind (3, t.rating).bind (4, (juce::int64) t.colour).bind (5, (juce::int64) 1700000000000 + id * 86400000)
            .execute();
        if (t.bpm > 0.0)
        {
            const auto blob = waveformblob::write (*viewtest::makeWaveform (t.seconds, t.bpm));
            direct.saveAnalysis (id, t.bpm, 0.0, blob, t.key, t.grid >= 0.0 ? t.grid : 1.0, 0.0, 1.0, LibraryService::analysisVersion,
                                 t.power > 0.0 ? t.power : -1.0);
            if (t.grid < 0.0)
                c.prepare ("DELETE FROM beatgrids WHERE track_id = ?1;").bind (1, id).execute();
        }
        if (t.missing)
        {
            file.deleteFile();
            c.prepare ("UPDATE tracks SET missing = 1 WHERE id = ?1;").bind (1, id).execute();
        }
        return id;
    }

    /** The track id of the row with the title, -1 when none. */
    int rowOf (const juce::String& title) const
    {
        for (size_t i = 0; i < panel->rows.size(); ++i)
            if (panel->rows[i].title == title)
                return (int) i;
        return -1;
    }

    juce::String q (const juce::String& sql) { return librarytest::scalar (dbFile, sql); }

    /** Opens the row menu on the row and chooses the item, as a right click and a click on
        the item would; returns what the menu captured. */
    LibraryPanel::RowMenuContext choose (int row, int itemId)
    {
        LibraryPanel::RowMenuContext context;
        panel->buildRowMenu (row, context);
        panel->handleRowMenuResult (itemId, context);
        return context;
    }

    /** Dismisses every modal window (answer 0) and open menu, and waits until they are gone. */
    static void closeModals()
    {
        modals::closeAll();
        juce::PopupMenu::dismissAllActiveMenus();
    }

    /** The top modal window once one is shown (null after 5 s). */
    template <typename T>
    static T* waitForModal() { return modals::waitFor<T>(); }

private:
    int fileCounter = 0;
};
} // namespace librarypaneltest
