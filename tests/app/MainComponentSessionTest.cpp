// Session persistence: what the autosave writes and when, the deck files, the window state
// and the device state, against the settings file on disk.
#include "audio/AudioEngine.h"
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
        f.setValue ("session.deck1.file", music.file ("gone.wav").getFullPathName());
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
    EXPECT_EQ (rig.onDisk ("session.deck1.file"), music.file ("gone.wav").getFullPathName())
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
