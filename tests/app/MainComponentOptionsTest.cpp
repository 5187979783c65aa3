// Option changes: every store's callback writes the store back into the settings object (the
// file's delayed save takes it to disk) and applies it; the language saves at once.
#include "audio/AudioEngine.h"
#include "look/DeckDisplayOptions.h"
#include "look/GeneralOptions.h"
#include "look/Localization.h"
#include "look/MixerOptions.h"
#include "look/Tokens.h"
#include "look/WaveProfile.h"
#include "tests/app/MainRig.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Screenshot.h"
#include "tests/support/ViewRig.h"
#include "ui/deck/DeckPanel.h"
#include "ui/library/LibraryPanel.h"
#include "ui/mixer/StatusBar.h"
#include "ui/settings/SettingsPanel.h"
#include "ui/settings/TextRow.h"

#include <gtest/gtest.h>

namespace
{
// One row of the table the tests below walk through: how to change a store, and what the settings
// must hold afterwards. The row does nothing by itself; a test calls change first and onChanged
// second, because the callback writes whatever the store holds at that moment.
struct OptionCase
{
    const char* store;
    // A reference to the store's global callback, not a copy, so a row sees the function installed
    // there when it is used, including an empty one after the component has cleared it.
    std::function<void()>& onChanged;
    // The stored value is the text getValue returns, so a bool reads "1" or "0" and a double 45.0
    // reads "45.0". For indexed stores the key carries the same zero-based index as the array:
    // defs[3] goes to "fkSize3", decks[1] to "ringTextDeck1.text".
    juce::String key, stored;
    std::function<void()> change;
};

// Building the table changes no option, since the assignments sit in lambdas that run only when a
// test calls them. The gifopts row also covers trimming: " key-123 " goes in and "key-123" is
// expected back.
std::vector<OptionCase> everyStore()
{
    return {
        { "beatmatch", waveprofile::beatmatch.onChanged, "wpBeat.heightScale", "1.75", [] { waveprofile::beatmatch.heightScale = 1.75; } },
        { "deck", waveprofile::deck.onChanged, "wpDeck.contrast", "0.5", [] { waveprofile::deck.contrast = 0.5; } },
        { "deckOverview", waveprofile::deckOverview.onChanged, "wpDeckOv.shape", "3", [] { waveprofile::deckOverview.shape = 3; } },
        { "mini", waveprofile::mini.onChanged, "wpMini.colourStyle", "4", [] { waveprofile::mini.colourStyle = 4; } },
        { "meteropts", meteropts::onChanged, "meterGridForm", "2", [] { meteropts::gridForm = 2; } },
        { "faderknobopts", faderknobopts::onChanged, "fkSize3", "1.25", [] { faderknobopts::defs[3].size = 1.25; } },
        { "mixerknobopts", mixerknobopts::onChanged, "mixerKnobDetent", "1", [] { mixerknobopts::detentEnabled = true; } },
        { "padstemsopts", padstemsopts::onChanged, "padSize", "0.75", [] { padstemsopts::padSize = 0.75; } },
        { "libraryopts", libraryopts::onChanged, "libraryOverlayTransparent", "0", [] { libraryopts::overlayTransparent = false; } },
        { "automixopts", automixopts::onChanged, "automixBlendMode", "2", [] { automixopts::blendMode = 2; } },
        { "jogfx", jogfx::onChanged, "jogFxSpeed", "2.5", [] { jogfx::speed = 2.5; } },
        { "deckdispopts", deckdispopts::onChanged, "ddPulseMode", "1", [] { deckdispopts::pulseMode = 1; } },
        { "stemopts", stemopts::onChanged, "stemAlwaysGenerate", "1", [] { stemopts::alwaysGenerateOnLoad = true; } },
        { "transportopts", transportopts::onChanged, "transportStopMode", "2", [] { transportopts::stopMode = 2; } },
        { "waveopts", waveopts::onChanged, "waveClickMode", "1", [] { waveopts::clickMode = 1; } },
        { "phasealign", phasealign::onChanged, "phaseAlignRef", "1", [] { phasealign::refMode = 1; } },
        { "zoomopts", zoomopts::onChanged, "zoomBeatmatchStepless", "1", [] { zoomopts::beatmatchStepless = true; } },
        { "recordopts", recordopts::onChanged, "recordDir", "/tmp/sets", [] { recordopts::targetDir = "/tmp/sets"; } },
        { "gifopts", gifopts::onChanged, "klipyApiKey", "key-123", [] { gifopts::apiKey = " key-123 "; } },
        { "deckwarn", deckwarn::onChanged, "deckWarnSeconds", "45.0", [] { deckwarn::warnSeconds = 45.0; } },
        { "syncopts", syncopts::onChanged, "syncOffBehaviour", "1", [] { syncopts::syncOffBehaviour = 1; } },
        { "ringtext", ringtext::onChanged, "ringTextDeck1.text", "HELLO", [] { ringtext::decks[1].text = "HELLO"; } },
        { "perfopts", perfopts::onChanged, "vfxFpsIdx", "0", [] { perfopts::vfxFpsIdx = 0; } },
    };
}
} // namespace

// Checks two stages for each row: the value is in the settings object straight after the callback,
// but not yet on disk. The loop itself pumps no messages, and the delayed save of a PropertiesFile
// hangs on a message-thread timer, so it has no turn until the wait at the end.
TEST (MainComponentOptions, EveryStoreIsWrittenBackAndReachesTheDiskOnlyWithTheDelayedSave)
{
    MainRig rig;
    auto* file = rig.settings();
    for (const auto& c : everyStore())
    {
        SCOPED_TRACE (c.store);
        // Calling an empty std::function throws, so a store nobody hooked up ends the test here
        // under its traced name.
        ASSERT_TRUE (c.onChanged != nullptr);
        c.change();
        c.onChanged();
        EXPECT_EQ (file->getValue (c.key), c.stored);
        EXPECT_FALSE (rig.onDiskHas (c.key));
    }

    // The settings file's own save takes them to disk.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return rig.onDiskHas ("deckWarnSeconds"); }, 10000));
}

// The counting callbacks must be in place before the rig is built: they would catch a call made
// while the stored values are loaded. Building the component then replaces them with its own.
TEST (MainComponentOptions, LoadingStoredOptionsCallsNoCallback)
{
    int calls = 0;
    meteropts::onChanged = [&calls] { ++calls; };
    waveprofile::deck.onChanged = [&calls] { ++calls; };
    MainRig rig ([] (juce::PropertiesFile& f) {
        f.setValue ("meterGridForm", 2);
        f.setValue ("wpDeck.contrast", 0.5);
    });
    EXPECT_EQ (calls, 0);
    EXPECT_EQ (meteropts::gridForm.load(), 2);

    // Installed after the panels: the component's own callbacks now write the settings.
    meteropts::gridForm = 1;
    // This goes to the component's callback, so the count stays 0 while the setting changes from
    // the stored 2 to 1.
    meteropts::onChanged();
    EXPECT_EQ (calls, 0);
    EXPECT_EQ (rig.settings()->getIntValue ("meterGridForm"), 1);
}

// Calls the callbacks without changing a value, so the callback alone decides whether the cached
// stripes go.
TEST (MainComponentOptions, OnlyTheMiniProfileEmptiesTheStripeCache)
{
    MainRig rig;
    auto* library = rig.main().getLibraryPanel();
    // Plants one entry under key 5. The list and the map belong together: the map entry holds an
    // iterator into the list, so the push has to come first, and clearing one without the other
    // would leave them out of step.
    const auto cache = [library] {
        library->stripeLru.push_front (5);
        library->stripeCache[5] = { library->stripeLru.begin(), juce::Image (juce::Image::ARGB, 240, 24, true) };
    };
    cache();
    waveprofile::deck.onChanged();
    waveprofile::beatmatch.onChanged();
    EXPECT_EQ (library->stripeCache.size(), 1u);
    waveprofile::mini.onChanged();
    EXPECT_TRUE (library->stripeCache.empty());
    EXPECT_TRUE (library->stripeLru.empty());
}

// Feeds values outside the accepted range and reads what arrives at the decks: a start time of
// 0.01 becomes 0.05, a stop time of 20 becomes 8, and start mode 4 ends up as 1.
TEST (MainComponentOptions, TransportAndPerformanceChangesReachTheEngineAndThePanels)
{
    MainRig rig;
    auto& main = rig.main();
    transportopts::startTimeSec = 0.01;
    transportopts::stopTimeSec = 20.0;
    transportopts::startMode = 4;
    transportopts::onChanged();
    for (int d = 0; d < 4; ++d)
    {
        const auto& deck = main.getAudioEngine()->getDeck (d);
        EXPECT_EQ (deck.startRampSeconds.load(), 0.05);
        EXPECT_EQ (deck.stopRampSeconds.load(), 8.0);
        EXPECT_EQ (deck.startMode.load(), 1);
    }
    // The upper end of the start time, this time through applyTransportOptions directly instead of
    // the callback: 20 becomes 5.
    transportopts::startTimeSec = 20.0;
    main.applyTransportOptions();
    EXPECT_EQ (main.getAudioEngine()->getDeck (2).startRampSeconds.load(), 5.0);

    // A mark on the present status bar. A rebuild creates a new component without it, so the bar
    // is fetched again below instead of keeping a pointer to the old one.
    main.getStatusBar()->getProperties().set ("builtBefore", true);
    perfopts::vfxScaleIdx = 2;
    perfopts::onChanged();
    EXPECT_FALSE (main.getStatusBar()->getProperties().contains ("builtBefore")) << "a performance change rebuilds the panels";
}

TEST (MainComponentOptions, CallbacksDoNothingOnceTheComponentIsGone)
{
    MainRig rig;
    // Destroys the main component while the rig keeps the settings object, which is why the file
    // can still be inspected afterwards.
    rig.component.reset();
    auto* file = rig.settings();
    const auto before = file->getAllProperties().size();
    for (const auto& c : everyStore())
    {
        c.change();
        // Some callbacks were cleared by the destructor and must not be called; those still set
        // are called and have to cope without the component.
        if (c.onChanged)
            c.onChanged();
    }
    EXPECT_FALSE (waveprofile::mini.onChanged) << "the stores the destructor clears";
    EXPECT_FALSE (perfopts::onChanged);
    i18n::Localization::get().setLanguage (i18n::Lang::fr);
    // A callback still writing would add its key and raise this count; the language is checked by
    // name as well.
    EXPECT_EQ (file->getAllProperties().size(), before);
    EXPECT_FALSE (file->containsKey ("language"));
}

TEST (MainComponentWindows, TheGifKeyTypedIntoTheSettingsIsStoredMaskedAndOpensTheSearch)
{
    MainRig rig;
    auto& main = rig.main();
    ASSERT_TRUE (main.getDeckPanel (0)->klipyApiKey().isEmpty()) << "no key is built in";
    main.openSettingsWindow (SettingsPanel::jogPage);
    auto* panel = dynamic_cast<SettingsPanel*> (main.getSettingsWindow()->getContentComponent());
    ASSERT_NE (panel, nullptr);
    // The row is found by its label in the current language, and only if visible, so a row
    // belonging to a page not shown does not match.
    SettingsPanel::TextRow* row = nullptr;
    for (auto* r : panel->textRows)
        if (r->label == i18n::Localization::get().translate ("API-Schlüssel") && r->isVisible())
            row = r;
    ASSERT_NE (row, nullptr) << "the key has its row on the jog page";
    // Scrolls the row into view for the screenshot with 120 pixels left above it, never below
    // zero: a row at 500 gives 380, one at 80 gives 0.
    panel->viewport.setViewPosition (0, juce::jmax (0, row->getY() - 120));

    // Capturing starts before the key is typed, so the check further down covers the typing, the
    // storing and the save.
    const LogCapture log;
    const juce::String key ("k1ipy-Secret-0042");
    row->editor.grabKeyboardFocus();
    row->editor.insertTextAtCaret (key);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return rig.settings()->getValue ("klipyApiKey") == key; }));
    EXPECT_EQ (main.getDeckPanel (0)->klipyApiKey(), key) << "the deck views offer the search";
    ASSERT_TRUE (pumpMessagesUntil ([&] { return rig.onDisk ("klipyApiKey") == key; }, 10000)) << "kept like every setting";
    EXPECT_FALSE (log.contains (key)) << "never logged";

    // Masked: another key of the same length looks the same, an empty field does not. The caret
    // blinks on its own clock, so it is hidden while the two are compared.
    row->editor.setCaretVisible (false);
    const auto shown = [&] { return paintToImage (*row, tokens::backgroundPanel); };
    const auto withKey = shown();
    writeScreenshot (paintToImage (*panel, tokens::backgroundPanel), "settings-gif-key");
    // The key has 17 characters, so 17 times "Z" must paint the same picture if only mask
    // characters are drawn. Passing true also sends the change on, as typing would.
    row->editor.setText (juce::String::repeatedString ("Z", key.length()), true);
    EXPECT_TRUE (viewtest::sameImage (shown(), withKey));
    row->editor.setText ({}, true);
    EXPECT_FALSE (viewtest::sameImage (shown(), withKey));
    // U+2022 is the bullet character.
    EXPECT_EQ (row->editor.getPasswordCharacter(), (juce::juce_wchar) 0x2022);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return main.getDeckPanel (0)->klipyApiKey().isEmpty(); })) << "an emptied field turns it off";
}

// Follows one language change through its stages: the save inside setLanguage, the settings window
// reopened, and only later the main window rebuilt. The marks set on the old status bar and the
// old window tell which of them has been replaced.
TEST (MainComponentWindows, ALanguageChangeSavesAtOnceAndShowsTheSettingsOnItsPageBeforeTheRebuild)
{
    MainRig rig;
    auto& main = rig.main();
    main.openSettingsWindow (14);
    auto* oldWindow = main.getSettingsWindow();
    main.getStatusBar()->getProperties().set ("builtBefore", true);
    ASSERT_NE (oldWindow, nullptr);
    oldWindow->getProperties().set ("builtBefore", true);
    const juce::Rectangle<int> placed (40, 30, 760, 600); // where the user put it, and its size
    oldWindow->setBounds (placed);

    auto& loc = i18n::Localization::get();
    // The test has to switch to a language other than the current one. If "BIBLIOTHEK" reads
    // "LIBRARY" it goes to German and expects "de" and "Einstellungen", otherwise to English with
    // "en" and "Settings".
    const bool wasEnglish = loc.translate ("BIBLIOTHEK") == "LIBRARY";
    loc.setLanguage (wasEnglish ? i18n::Lang::de : i18n::Lang::en);
    // No messages have been pumped since the change, so the value can only be on disk if
    // setLanguage saved it before returning.
    EXPECT_EQ (rig.onDisk ("language"), wasEnglish ? "de" : "en") << "saved at once";

    // What the next message finds: the settings window is already the new one, on its page and
    // on screen where the old one was, while the main window has not been rebuilt yet (rebuilding it first left the
    // settings window blank for a second or two).
    struct Seen
    {
        bool looked = false, reopened = false, mainAsBefore = false, showing = false;
        int page = -1;
        juce::String title;
        juce::Rectangle<int> bounds;
    } seen;
    // Posted after setLanguage, so it queues behind what that call posted and looks at the state
    // in between. Checking only after a pumping wait could miss this moment, as the rebuild might
    // already have run.
    juce::MessageManager::callAsync ([&] {
        seen.looked = true;
        auto* window = main.getSettingsWindow();
        // Tested by the missing mark and not by comparing pointers, because a new window may be
        // allocated at the address of the deleted one.
        seen.reopened = window != nullptr && ! window->getProperties().contains ("builtBefore");
        seen.mainAsBefore = main.getStatusBar()->getProperties().contains ("builtBefore");
        if (window != nullptr)
        {
            seen.showing = window->isShowing();
            seen.title = window->getName();
            seen.bounds = window->getBounds();
            if (auto* p = dynamic_cast<SettingsPanel*> (window->getContentComponent()))
                seen.page = p->activePage;
        }
    });
    ASSERT_TRUE (pumpMessagesUntil ([&] { return seen.looked; }));
    EXPECT_TRUE (seen.reopened);
    EXPECT_TRUE (seen.mainAsBefore);
    EXPECT_TRUE (seen.showing);
    EXPECT_EQ (seen.page, 14);
    EXPECT_EQ (seen.bounds, placed);
    EXPECT_EQ (seen.title, wasEnglish ? "Einstellungen" : "Settings");

    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! main.getStatusBar()->getProperties().contains ("builtBefore"); })) << "then the rebuild";
    EXPECT_EQ (main.getLibraryTabs()->getTabNames()[0], wasEnglish ? "BIBLIOTHEK" : "LIBRARY");
    // Fetched again after the rebuild, which must leave the settings window open on the same page.
    auto* panel = dynamic_cast<SettingsPanel*> (main.getSettingsWindow()->getContentComponent());
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->activePage, 14);

    // A window closed before the posted call runs stays closed.
    i18n::Localization::get().setLanguage (i18n::Lang::fr);
    // The window goes before any message is pumped, so the call posted by the language change
    // finds it gone. The pumping below gives that call its chance to run; were it to reopen the
    // window regardless, the last check would find one.
    delete main.getSettingsWindow();
    pumpMessages (100);
    EXPECT_EQ (main.getSettingsWindow(), nullptr);
}
