#include "audio/AudioEngine.h"
#include "look/Tokens.h"
#include "tests/app/MainRig.h"
#include "tests/support/TestAudioDevice.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ViewRig.h"
#include "ui/deck/DeckPanel.h"
#include "ui/deck/ParallelWaveformStrip.h"
#include "ui/mixer/FooterBar.h"

#include <gtest/gtest.h>

namespace
{
bool allDecks (AudioEngine& engine, Deck::State state)
{
    for (int d = 0; d < 4; ++d)
        if (engine.getDeck (d).state.load() != state)
            return false;
    return true;
}
} // namespace

// The program's command line reaches the strip: four decks load the track and start, and
// the grid badges of the strip's rows switch the deck panels' grid editors.
TEST (MainStrip, CommandLineLoadsAndStartsTheDecksAndRowsSwitchThePanelsGridEditor)
{
    TempFolder folder;
    const auto track = MainRig::writeWav (folder.file ("strip.wav"), 30.0);
    MainRig rig ([] (juce::PropertiesFile& f) { f.setValue ("deckView", 4); },
                 { "--striptracks=" + track.getFullPathName(), "--stripplay", "--stripzoom=8" });
    auto& main = rig.main();
    auto& engine = *main.getAudioEngine();
    // The decks play as far as the test pumps, never to the track's end behind its back, as
    // they would on alsa's null device, which takes audio as fast as it comes.
    auto* device = testdevice::open (engine.deviceManager, 2, 48000.0, 512);
    ASSERT_NE (device, nullptr);
    device->setRecording (false);
    ASSERT_TRUE (rig.waitForLibrary());
    EXPECT_EQ (WaveformView::sharedWindowSeconds.load(), 8.0);
    ASSERT_TRUE (pumpMessagesUntil ([&] {
        device->pump();
        return allDecks (engine, Deck::State::Playing);
    }, 30000));
    for (int d = 0; d < 4; ++d)
        EXPECT_EQ (engine.getDeck (d).syncEnabled.load(), d != 0) << d;

    auto& strip = *main.getWaveformStrip();
    strip.rowView (1).onGridButtonClicked();
    EXPECT_TRUE (main.getDeckPanel (1)->gridEditActive);
    EXPECT_TRUE (strip.rowView (1).isGridEditEnabled());
    strip.rowView (1).onGridButtonClicked();
    EXPECT_FALSE (strip.rowView (1).isGridEditEnabled());

    main.setSize (1440, 900);
    // Let the decks play on and every view follow before the picture is taken.
    const double from = engine.getDeck (0).positionSeconds.load();
    EXPECT_TRUE (pumpMessagesUntil ([&] {
        device->pump();
        return engine.getDeck (0).positionSeconds.load() > from + 0.5;
    }, 10000));
    main.getFooterBar()->timerCallback();
    viewtest::writeScreen (viewtest::paint (main), "app-main");
    WaveformView::sharedWindowSeconds = 32.0;
}
