#pragma once

#include "library/LibraryDatabase.h"
#include "library/LibraryService.h"
#include "library/WaveformBlob.h"
#include "look/OptionStores.h"
#include "look/ZelLookAndFeel.h"
#include "tests/library/LibraryTestSupport.h"
#include "tests/support/ClickButton.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ViewRig.h"
#include "ui/deck/DeckPanel.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

/** Deck panels on the view rig's real engine with the real library service on a fresh
    library file, in a temporary home, painted with the application's look-and-feel.

    The panels' own 20 Hz timers are stopped: a test drives the refresh by calling
    timerCallback() (tick) on the frozen view clock, pumps audio blocks through the rig and
    reads what the library stored from the database file.
*/
namespace paneltest
{
struct PanelRig : ::testing::Test
{
    TempHome home;
    viewtest::ViewRig rig;
    viewtest::FrozenClock clock;
    ZelLookAndFeel look;
    juce::AudioThumbnailCache thumbnails { 8 };
    TempFolder libraryFolder;
    juce::File dbFile = libraryFolder.file ("library.db");
    std::unique_ptr<LibraryService> library;
    LibraryDatabase direct;
    std::vector<std::unique_ptr<DeckPanel>> panels;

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
        panels.clear();
        library.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    /** A panel of the deck at a size, its timer stopped, owned by the rig. */
    DeckPanel& panel (int deck = 0, int width = 1000, int height = 400)
    {
        panels.push_back (std::make_unique<DeckPanel> (rig.engine, *library, deck, thumbnails));
        auto& p = *panels.back();
        p.stopTimer();
        p.setSize (width, height);
        return p;
    }

    /** Brings the panel and the views inside it up to date, as their timers would. */
    void settleViews (DeckPanel& p)
    {
        p.timerCallback();
        p.overviewWaveform.refresh();
        p.detailWaveform.refresh();
        p.jogDisplay.tick();
        p.lcdDisplay.tick();
        p.phaseMeter.tick();
    }

    /** One refresh tick after `ms` on the view clock. */
    void tick (DeckPanel& p, double ms = 50.0)
    {
        clock.advance (ms);
        p.timerCallback();
    }

    /** A track row with a stored analysis (tempo, first beat 0, downbeat, key), so a load
        from the library queues no analysis. */
    long long addAnalysedTrack (const juce::File& file, double bpm, const juce::String& key = {}, double downbeat = 0.0)
    {
        const auto id = direct.upsertTrack (file, [file] {
            LibraryDatabase::FileMetadata m;
            m.title = file.getFileNameWithoutExtension();
            return m;
        });
        const auto blob = waveformblob::write (*viewtest::makeWaveform (8.0, bpm > 0.0 ? bpm : 120.0));
        direct.saveAnalysis (id, bpm, 0.0, blob, key, 1.0, downbeat, downbeat >= 0.0 ? 1.0 : -1.0, LibraryService::analysisVersion,
                             -1.0);
        return id;
    }

    /** Loads the file through the library onto the deck and waits until the deck holds it
        and the audio thread has taken it over. */
    bool loadFromLibrary (int deck, const juce::File& file)
    {
        auto& d = rig.deck (deck);
        const auto before = d.getLoadGeneration();
        library->loadIntoDeck (deck, file);
        // The generation moves when the load starts, while the deck may still show the
        // previous track's state: wait for this file to be in place.
        const bool done = pumpMessagesUntil ([&] {
            const auto s = d.state.load();
            const auto track = d.getLoadedTrack();
            return d.getLoadGeneration() != before
                   && (s == Deck::State::LoadFailed || (s == Deck::State::Loaded && track != nullptr && track->file == file));
        }, 20000);
        rig.pumpBlocks (1);
        return done && d.state.load() == Deck::State::Loaded;
    }

    /** Waits until every library job queued so far has run and its posts are delivered. */
    void settle()
    {
        bool reached = false;
        library->enqueue ([&reached] { juce::MessageManager::callAsync ([&reached] { reached = true; }); }, false);
        ASSERT_TRUE (pumpMessagesUntil ([&] { return reached; }, 30000));
    }

    /** Holds the library thread in a job until the event is signalled (or 20 s passed);
        `finished` turns true when the job has returned. */
    struct Blocker
    {
        std::shared_ptr<juce::WaitableEvent> release = std::make_shared<juce::WaitableEvent>();
        std::shared_ptr<std::atomic<bool>> finished = std::make_shared<std::atomic<bool>> (false);
    };

    Blocker blockLibrary()
    {
        Blocker b;
        auto started = std::make_shared<juce::WaitableEvent>();
        library->enqueue ([b, started] {
            started->signal();
            // Held until released, or until the library ends (a test that failed early).
            while (! b.release->wait (20) && ! juce::Thread::currentThreadShouldExit())
            {
            }
            *b.finished = true;
        }, true);
        EXPECT_TRUE (started->wait (60000)) << "the library thread took the blocking job";
        return b;
    }

    juce::String q (const juce::String& sql) { return librarytest::scalar (dbFile, sql); }

    /** A settings file in the temporary home. */
    std::unique_ptr<juce::PropertiesFile> settingsFile()
    {
        return std::make_unique<juce::PropertiesFile> (optionstores::userSettingsOptions());
    }
};

//==============================================================================
using viewtest::click;

inline juce::Point<float> middle (const juce::Component& c) { return c.getLocalBounds().toFloat().getCentre(); }

/** A press and a release with the given button in the middle of the component. */
inline void pressAndRelease (juce::Component& c, juce::ModifierKeys mods = viewtest::left)
{
    viewtest::press (c, middle (c), mods);
    viewtest::release (c, middle (c), middle (c), mods);
}
} // namespace paneltest
