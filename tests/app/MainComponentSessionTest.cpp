// Session persistence: what the autosave writes and when, the deck files, the window state
// and the device state, against the settings file on disk.
#include "audio/AudioEngine.h"
#include "library/LibraryService.h"
#include "tests/app/MainRig.h"
#include "tests/support/TestAudioDevice.h"

#include <gtest/gtest.h>

namespace
{
bool waitForArming (MainRig& rig) { return pumpMessagesUntil ([&rig] { return rig.main().isAutosaveArmed(); }, 20000); }
} // namespace

TEST (MainComponentSession, TheAutosaveWritesOnceArmedAndOnlyWhenTheSessionChanged)
{
    TempFolder music;
    const auto a = MainRig::writeWav (music.file ("a.wav")), b = MainRig::writeWav (music.file ("b.wav")),
               c = MainRig::writeWav (music.file ("c.wav"), 30.0);
    MainRig rig ([&] (juce::PropertiesFile& f) {
        f.setValue ("session.deck0.file", a.getFullPathName());
        f.setValue ("session.deck1.file", music.file ("stick/gone.wav").getFullPathName());
        f.setValue ("session.deck2.file", b.getFullPathName());
    });
    auto& main = rig.main();
    auto& engine = *main.getAudioEngine();
    // The test ticks the autosave itself: the component's own one-second tick would write as
    // soon as it is armed, while the decks may still be loading on a busy machine.
    main.stopTimer();
    ASSERT_TRUE (waitForArming (rig));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return engine.getDeck (0).getLoadedTrack() != nullptr && engine.getDeck (2).getLoadedTrack() != nullptr; }));

    // Nothing was written before; the first autosave after arming always writes.
    EXPECT_FALSE (rig.onDiskHas ("stripFullTrack"));
    main.timerCallback();
    EXPECT_EQ (rig.onDisk ("stripFullTrack"), "0");
    EXPECT_EQ (rig.onDisk ("session.deck0.file"), a.getFullPathName());
    EXPECT_EQ (rig.onDisk ("session.deck1.file"), music.file ("stick/gone.wav").getFullPathName())
        << "a deck whose file is missing (a drive not mounted) keeps it for the next start";
    EXPECT_EQ (rig.onDisk ("session.deck2.file"), b.getFullPathName());

    // FX on and off again between two ticks: the session did not change, nothing is written.
    auto* file = rig.settings();
    file->setValue ("fx0.on", "untouched");
    engine.fxUnits[0].enabled = true;
    engine.fxUnits[0].enabled = false;
    main.timerCallback();
    EXPECT_EQ (file->getValue ("fx0.on"), "untouched");

    // A real change writes the whole session.
    engine.fxUnits[0].param2 = 0.75f;
    engine.crossfaderAssign[3] = 0;
    main.timerCallback();
    EXPECT_EQ (rig.onDisk ("fx0.on"), "0");
    EXPECT_EQ (rig.onDisk ("fx0.p2"), "0.75");
    EXPECT_EQ (rig.onDisk ("mixerXfAssign3"), "0");

    // A deck still loading keeps the file it had.
    engine.getDeck (2).loadTrack (c, engine.trackLoader, {});
    ASSERT_EQ (engine.getDeck (2).getState(), Deck::State::Loading);
    main.saveSession();
    EXPECT_EQ (file->getValue ("session.deck2.file"), b.getFullPathName());
}

// A file that is not there comes back only where its folder cannot be looked into now (a
// drive not mounted); one gone from a folder that is there was deleted, and its deck lets go.
TEST (MainComponentSession, AMissingDeckFileStaysOnlyWhereItsFolderCannotBeReached)
{
    TempFolder music;
    struct Case
    {
        const char* what;
        juce::File file;
        bool goneBeforeTheStart; // else deleted while its deck holds it
        bool folderGoesToo;
        bool kept;
    };
    const Case cases[] = {
        { "deleted before the start, folder there", music.file ("a/deleted.wav"), true, false, false },
        { "on a drive not mounted at the start", music.file ("stick/set.wav"), true, true, true },
        { "deleted while loaded, folder there", music.file ("b/loaded.wav"), false, false, false },
        { "its drive pulled while loaded", music.file ("usb/loaded.wav"), false, true, true },
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE (c.file.getParentDirectory().createDirectory());
        ASSERT_TRUE (MainRig::writeWav (c.file).existsAsFile());
    }
    const auto takeAway = [] (const Case& c) { return c.folderGoesToo ? c.file.getParentDirectory().deleteRecursively() : c.file.deleteFile(); };
    for (const auto& c : cases)
    {
        if (c.goneBeforeTheStart)
        {
            ASSERT_TRUE (takeAway (c));
        }
    }

    MainRig rig ([&] (juce::PropertiesFile& f) {
        for (int d = 0; d < 4; ++d)
            f.setValue ("session.deck" + juce::String (d) + ".file", cases[d].file.getFullPathName());
    });
    auto& main = rig.main();
    auto& engine = *main.getAudioEngine();
    main.stopTimer();
    ASSERT_TRUE (pumpMessagesUntil ([&] {
        return engine.getDeck (1).getState() == Deck::State::LoadFailed && engine.getDeck (2).getLoadedTrack() != nullptr
               && engine.getDeck (3).getLoadedTrack() != nullptr;
    }));
    // Not even asked for: the deck does not say "file not found" at every start.
    EXPECT_EQ (engine.getDeck (0).getRequestedFile(), juce::File());

    for (const auto& c : cases)
    {
        if (! c.goneBeforeTheStart)
        {
            ASSERT_TRUE (takeAway (c));
        }
    }
    main.saveSession();
    for (int d = 0; d < 4; ++d)
    {
        SCOPED_TRACE (cases[d].what);
        const auto key = "session.deck" + juce::String (d) + ".file";
        EXPECT_EQ (rig.settings()->getValue (key), cases[d].kept ? cases[d].file.getFullPathName() : juce::String());
        EXPECT_EQ (rig.settings()->containsKey (key), cases[d].kept);
    }
}

// The program asked to quit while the stored files' loads still wait in the library's queue
// (a signal or the close button during the start): the decks are empty, but only because
// their loads never came; the session keeps them.
TEST (MainComponentSession, AQuitBeforeTheRestoredLoadsCameKeepsTheStoredDecks)
{
    TempFolder music;
    const auto a = MainRig::writeWav (music.file ("a.wav")), b = MainRig::writeWav (music.file ("b.wav"));
    MainRig rig;
    auto& main = rig.main();
    ASSERT_TRUE (rig.waitForLibrary());
    auto* library = main.getLibraryService();
    auto release = std::make_shared<juce::WaitableEvent>();
    auto busy = std::make_shared<juce::WaitableEvent>();
    library->enqueue ([release, busy] {
        busy->signal();
        release->wait (60000);
    }, true);
    ASSERT_TRUE (busy->wait (60000));

    rig.settings()->setValue ("session.deck0.file", a.getFullPathName());
    rig.settings()->setValue ("session.deck1.file", b.getFullPathName());
    main.restoreSession();
    main.saveSession();
    EXPECT_EQ (rig.settings()->getValue ("session.deck0.file"), a.getFullPathName());
    EXPECT_EQ (rig.settings()->getValue ("session.deck1.file"), b.getFullPathName());

    // The quit writes the file at once, and its end stores the session once more.
    bool done = false;
    main.beginShutdown ([&done] { done = true; });
    EXPECT_EQ (rig.onDisk ("session.deck0.file"), a.getFullPathName());
    EXPECT_EQ (rig.onDisk ("session.deck1.file"), b.getFullPathName());
    release->signal();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return done; }, 60000));
    EXPECT_EQ (main.getAudioEngine()->getDeck (0).getState(), Deck::State::Empty);
    rig.component.reset();
    EXPECT_EQ (rig.settings()->getValue ("session.deck0.file"), a.getFullPathName());
    EXPECT_EQ (rig.settings()->getValue ("session.deck1.file"), b.getFullPathName());
}

TEST (MainComponentSession, ACaptureRunNeverAutosaves)
{
    MainRig rig ({}, { "--snapshot=" + juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("never.png").getFullPathName() });
    ASSERT_TRUE (waitForArming (rig));
    rig.main().timerCallback();
    EXPECT_FALSE (rig.settings()->containsKey ("stripFullTrack"));
    EXPECT_FALSE (rig.onDiskHas ("stripFullTrack"));
}

TEST (MainComponentSession, ADeviceChangeStoresTheDeviceState)
{
    MainRig rig;
    ASSERT_NE (testdevice::open (rig.main().getAudioEngine()->deviceManager, 2, 48000.0, 256), nullptr);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return rig.onDisk ("audioDeviceState").contains ("Test 2"); }));
    EXPECT_TRUE (rig.onDisk ("audioDeviceState").contains ("Kavro Test"));
}

TEST (MainComponentWindows, MovingTheWindowWritesTheWholeSessionAndTheWindowState)
{
    MainRig rig;
    juce::DocumentWindow window ("Kavro Pro", juce::Colours::black, juce::DocumentWindow::allButtons);
    window.setContentNonOwned (&rig.main(), true);
    window.setTopLeftPosition (40, 30);
    window.setVisible (true);
    ASSERT_TRUE (waitForArming (rig));
    rig.main().timerCallback();
    EXPECT_EQ (rig.onDisk ("windowState"), window.getWindowStateAsString());

    rig.settings()->setValue ("fx2.type", "untouched");
    window.setTopLeftPosition (90, 70);
    rig.main().timerCallback();
    EXPECT_EQ (rig.onDisk ("windowState"), window.getWindowStateAsString());
    EXPECT_TRUE (rig.onDisk ("windowState").startsWith ("90 70 ")) << rig.onDisk ("windowState");
    EXPECT_EQ (rig.onDisk ("fx2.type"), "0") << "the whole session is written with it";

    window.clearContentComponent();
}
