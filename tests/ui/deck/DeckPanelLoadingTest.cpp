/*
 * Drives deck panels through the ways a track or a jog background reaches them: file drops, drags
 * from other components, stored settings, the picture chooser and the GIF search. Tracks load in
 * the background, so the tests pump the message loop until the deck reports Loaded before they
 * read it. Where a window would open, a lambda takes the place of the panel's launcher and hands
 * the test the dialog content or answers at once. The settings object is attached to a panel
 * before the test looks for stored values, and its keys end in the deck's index.
 */
#include "gif/KlipyGifBrowser.h"
#include "tests/support/Signals.h"
#include "tests/ui/deck/DeckPanelRig.h"

using namespace paneltest;

namespace
{
struct DeckPanelLoading : PanelRig
{
    /** An MP3 made from a short click track with lame. */
    juce::File mp3 (const juce::String& name)
    {
        const auto wav = rig.writeClickTrack (name + ".wav", 3.0);
        const auto file = rig.file (name + ".mp3");
        // Any exit code but zero, as when lame is not installed, gives an empty File, which the
        // caller turns into a skip.
        if (signals::run ("lame --quiet '" + wav.getFullPathName() + "' '" + file.getFullPathName() + "'") != 0)
            return {};
        return file;
    }

    /** A drag from another component whose description is the text. */
    juce::DragAndDropTarget::SourceDetails dragOf (const juce::String& description)
    {
        // Only the description is filled in; there is no source component and the position is the
        // origin.
        return { description, nullptr, {} };
    }
};
} // namespace

TEST_F (DeckPanelLoading, ADropLoadsTheFirstAudioFileThroughTheLibrary)
{
    const auto first = mp3 ("first"), second = mp3 ("second");
    if (first == juce::File() || second == juce::File())
        GTEST_SKIP() << "lame not installed";
    // The text file goes first in the drop, so taking the first entry unchecked would fail the
    // test.
    const auto text = rig.file ("notes.txt");
    text.replaceWithText ("no audio");
    auto& p = panel (1);

    const juce::StringArray dropped { text.getFullPathName(), first.getFullPathName(), second.getFullPathName() };
    EXPECT_TRUE (p.isInterestedInFileDrag (dropped));
    // Neither entry counts: one has the wrong extension and gone.mp3 was never written.
    EXPECT_FALSE (p.isInterestedInFileDrag ({ text.getFullPathName(), rig.file ("gone.mp3").getFullPathName() }));

    p.filesDropped (dropped, 10, 10);
    auto& deck = rig.deck (1);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return deck.state.load() == Deck::State::Loaded; }, 30000));
    EXPECT_EQ (deck.getLoadedTrack()->file, first);
    EXPECT_GT (deck.getLoadedTrack()->info.trackId, 0); // it went through the library
    settle();
    // One row means the second MP3 was left out of the library too, not just off the deck.
    EXPECT_EQ (q ("SELECT COUNT(*) FROM tracks;"), "1");
}

TEST_F (DeckPanelLoading, SupportedFilesByExtensionInAnyCase)
{
    struct Case
    {
        const char* name;
        bool supported;
    };
    for (const auto& c : { Case { "Track.FLAC", true }, Case { "a.wav", true }, Case { "b.Mp3", true }, Case { "c.m4a", true },
                           Case { "d.txt", false }, Case { "e.gif", false } })
    {
        const auto f = rig.file (c.name);
        // The file has to exist, because a missing one is refused whatever its extension. One
        // letter of content is enough, so the check does not look for real audio.
        f.replaceWithText ("x");
        EXPECT_EQ (DeckPanel::isSupportedAudioFile (f), c.supported) << c.name;
    }
    EXPECT_FALSE (DeckPanel::isSupportedAudioFile (rig.file ("missing.wav")));
    EXPECT_FALSE (DeckPanel::isSupportedAudioFile (rig.file ("folder.wav").getParentDirectory()));
}

TEST_F (DeckPanelLoading, ALibraryRowDragFramesThePanelUntilItLeavesOrDrops)
{
    const auto file = rig.writeClickTrack ("row.wav", 3.0);
    auto& p = panel();
    const auto drag = dragOf (file.getFullPathName());
    EXPECT_TRUE (p.isInterestedInDragSource (drag));
    // Only an absolute path names a file; anything else is not a track.
    EXPECT_FALSE (p.isInterestedInDragSource (dragOf ("row.wav")));
    EXPECT_FALSE (p.isInterestedInDragSource (dragOf ("../" + file.getFileName())));
    // An absolute path alone is not enough: the extension has to fit as well.
    EXPECT_FALSE (p.isInterestedInDragSource (dragOf (rig.file ("notes.txt").getFullPathName())));

    p.itemDragEnter (drag);
    EXPECT_TRUE (p.dropHighlight);
    p.itemDragExit (drag);
    EXPECT_FALSE (p.dropHighlight);

    p.itemDragEnter (drag);
    // No itemDragExit comes before this drop, so itemDropped has to clear the frame itself.
    p.itemDropped (drag);
    EXPECT_FALSE (p.dropHighlight);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return rig.deck (0).state.load() == Deck::State::Loaded; }, 30000));
    EXPECT_EQ (rig.deck (0).getLoadedTrack()->file, file);
}

TEST_F (DeckPanelLoading, TheViewIsStoredOnlyWhenAskedAndRestoredClamped)
{
    auto settings = settingsFile();
    auto& p = panel (2);
    p.attachSettings (settings.get());
    EXPECT_EQ (p.deckMode, 0);
    EXPECT_TRUE (p.modeButtons[0].getToggleState());

    click (p.modeButtons[1]);
    EXPECT_EQ (p.deckMode, 1);
    // The deck index is part of the key, so each deck keeps its own view. The default of -1 tells
    // a missing value from a stored 0.
    EXPECT_EQ (settings->getIntValue ("deckMode2", -1), 1);
    EXPECT_TRUE (p.modeButtons[1].getToggleState());
    EXPECT_FALSE (p.modeButtons[0].getToggleState());

    // The automatic DJ switches to STEMS and back without touching the stored view.
    p.setDeckMode (2, false);
    p.setDeckMode (1, false);
    EXPECT_EQ (settings->getIntValue ("deckMode2", -1), 1);

    // 7 lies past the last view, so attachSettings brings it down to 2, the stem view.
    settings->setValue ("deckMode2", 7);
    auto& restored = panel (2);
    restored.attachSettings (settings.get());
    EXPECT_EQ (restored.deckMode, 2);
    EXPECT_TRUE (restored.stemView->isActive());
    EXPECT_TRUE (restored.stemView->isVisible());

    restored.setStemMonitorMode (true);
    EXPECT_TRUE (restored.stemView->monitorMode);

    auto& withoutFile = panel (3);
    withoutFile.setDeckMode (1, true); // no settings: nothing to store, nothing breaks
    withoutFile.attachSettings (nullptr);
    EXPECT_EQ (withoutFile.deckMode, 1);
}

TEST_F (DeckPanelLoading, AStoredBackgroundThatIsGoneIsIgnoredAndKept)
{
    auto settings = settingsFile();
    settings->setValue ("jogBg0", rig.file ("deleted.gif").getFullPathName());
    settings->setValue ("jogBg1", "relative.gif");
    auto& p = panel (0);
    p.attachSettings (settings.get());
    EXPECT_TRUE (p.jogDisplay.getBackgroundFrames().empty());
    // The missing file is passed over, but its key must stay: loading never erases what the user
    // chose.
    EXPECT_TRUE (settings->containsKey ("jogBg0"));
}

TEST_F (DeckPanelLoading, ChosenPicturesBecomeTheStoredBackground)
{
    auto settings = settingsFile();
    auto& p = panel (1);
    p.attachSettings (settings.get());
    juce::File answer;
    int launched = 0;
    // The lambda answers before it returns, so the settings can be checked right after the call.
    // It reads answer by reference, and each step sets the file that the next call will deliver.
    p.launchFileChooser = [&] (const juce::String&, const juce::String&, std::function<void (const juce::File&)> done) {
        ++launched;
        done (answer);
    };

    answer = rig.file ("cancelled.png"); // a cancelled chooser gives no existing file
    p.chooseJogBackground();
    // Shows that the chooser was reached, so the missing key below is due to the answer.
    EXPECT_EQ (launched, 1);
    EXPECT_FALSE (settings->containsKey ("jogBg1"));

    juce::Image picture (juce::Image::ARGB, 32, 32, true);
    picture.clear (picture.getBounds(), juce::Colours::orange);
    answer = rig.file ("picture.png");
    {
        // The inner scope closes the stream, so the PNG is complete on disk before the panel reads
        // it.
        juce::FileOutputStream out (answer);
        juce::PNGImageFormat().writeImageToStream (picture, out);
    }
    p.chooseJogBackground();
    EXPECT_EQ (settings->getValue ("jogBg1"), answer.getFullPathName());

    // Result 31 removes the background, and its key goes with it.
    p.handleBeatgridMenuResult (31, p.captureDeckMenuContext());
    EXPECT_FALSE (settings->containsKey ("jogBg1"));
}

TEST_F (DeckPanelLoading, GifSearchOpensOneDialogAndTakesOnlyCachedPicks)
{
    auto settings = settingsFile();
    auto& p = panel (2);
    p.attachSettings (settings.get());

    // The browser itself stands in for the dialog window.
    std::vector<std::unique_ptr<juce::Component>> opened;
    juce::String title;
    // The options give up their content here: opened owns the browser from now on, and the panel
    // gets a plain pointer to it as its dialog.
    p.launchDialog = [&] (juce::DialogWindow::LaunchOptions& options) {
        title = options.dialogTitle;
        opened.emplace_back (options.content.release());
        return opened.back().get();
    };

    p.openKlipySearch();
    EXPECT_TRUE (opened.empty()); // no key, no search

    settings->setValue ("klipyApiKey", " k ");
    p.openKlipySearch();
    ASSERT_EQ (opened.size(), 1u);
    // The title counts decks from one, so index 2 reads Deck 3.
    EXPECT_EQ (title, juce::String::fromUTF8 ("GIF suchen (KLIPY) — Deck 3"));
    auto* browser = dynamic_cast<KlipyGifBrowser*> (opened[0].get());
    ASSERT_NE (browser, nullptr);
    EXPECT_EQ (browser->getCacheFolder(), DeckPanel::gifCacheFolder());
    EXPECT_TRUE (DeckPanel::gifCacheFolder().isDirectory());
    // The cache has to lie under the fixture's home, because the test writes a GIF into it below.
    EXPECT_TRUE (DeckPanel::gifCacheFolder().isAChildOf (home.get()));

    p.openKlipySearch(); // the open dialog comes forward instead
    EXPECT_EQ (opened.size(), 1u);

    // A pick from outside the cache is refused; one from inside is taken.
    const auto outside = rig.file ("elsewhere.gif");
    // Both picks hold the same text, so only their folder can decide which one is taken.
    outside.replaceWithText ("GIF89a");
    browser->onPicked (outside);
    EXPECT_FALSE (settings->containsKey ("jogBg2"));
    const auto cached = DeckPanel::gifCacheFolder().getChildFile ("klipy_1.gif");
    cached.replaceWithText ("GIF89a");
    browser->onPicked (cached);
    EXPECT_EQ (settings->getValue ("jogBg2"), cached.getFullPathName());

    // Closing clears the panel's pointer and deletes the dialog once the call is over.
    juce::Component::SafePointer<juce::Component> window (opened[0].get());
    // Closing the browser deletes it, so opened must give up ownership first or it would be
    // deleted twice. The SafePointer turns null when the deletion has happened.
    opened[0].release();
    browser->onClose();
    EXPECT_EQ (p.gifDialog.getComponent(), nullptr);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return window == nullptr; }, 30000));
}
