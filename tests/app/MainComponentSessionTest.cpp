// Session persistence: what the autosave writes and when, the deck files, the window state
// and the device state, against the settings file on disk.
#include "audio/AudioEngine.h"
#include "library/LibraryService.h"
#include "tests/app/MainRig.h"
#include "tests/support/LoopDrive.h"
#include "tests/support/TestAudioDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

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

// A deck's file at the root of a drive: unmounted, the drive leaves its mount point behind, an
// empty folder that is there, on another device than the file was. The session keeps the
// file through a quit and a start without the drive, and the deck plays it once it is back.
TEST (MainComponentSession, ADeckFileAtTheRootOfADriveAwayStaysUntilTheDriveIsBack)
{
    LoopDrive drive;
    if (! drive.available())
        GTEST_SKIP() << "needs root, loop devices and mkfs.ext4";
    const auto file = MainRig::writeWav (drive.file ("set.wav"));
    MainRig rig ([&] (juce::PropertiesFile& f) { f.setValue ("session.deck0.file", file.getFullPathName()); });
    const auto deck = [&rig]() -> Deck& { return rig.main().getAudioEngine()->getDeck (0); };
    const auto loaded = [&] { return deck().getLoadedTrack() != nullptr && deck().getLoadedTrack()->file == file; };
    ASSERT_TRUE (pumpMessagesUntil (loaded, 30000));
    rig.main().saveSession(); // as the autosave does while the drive is there
    EXPECT_EQ (rig.settings()->getValue ("session.deck0.file"), file.getFullPathName());

    ASSERT_TRUE (drive.unmount());
    ASSERT_TRUE (drive.get().isDirectory());
    for (int start = 0; start < 2; ++start)
    {
        SCOPED_TRACE (start == 0 ? "the quit after the drive went" : "a start and a quit without it");
        if (start > 0)
        {
            rig.build();
            ASSERT_TRUE (pumpMessagesUntil ([&] { return deck().getState() == Deck::State::LoadFailed; }, 30000));
            EXPECT_EQ (deck().getRequestedFile(), file) << "asked for, so the deck shows it missing";
        }
        rig.component.reset();
        EXPECT_EQ (rig.settings()->getValue ("session.deck0.file"), file.getFullPathName());
    }

    ASSERT_TRUE (drive.mount());
    rig.build();
    ASSERT_TRUE (pumpMessagesUntil (loaded, 30000));
    auto* device = testdevice::open (rig.main().getAudioEngine()->deviceManager, 2, 48000.0, 256);
    ASSERT_NE (device, nullptr);
    deck().togglePlay();
    device->pumpBlocks (200);
    EXPECT_GT (deck().positionSeconds.load(), 0.5) << "it plays";
    const auto& played = device->recorded (0);
    EXPECT_GT (std::abs (*std::max_element (played.begin(), played.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); })), 0.05f);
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
