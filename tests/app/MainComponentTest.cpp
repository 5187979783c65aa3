// The main component's construction, library start and panel wiring, on the real engines
// with the null ALSA device and a real library file in a temporary home.
#include "audio/AudioEngine.h"
#include "automix/AutoMixEngine.h"
#include "library/LibraryService.h"
#include "look/Localization.h"
#include "look/WaveProfile.h"
#include "tests/app/MainRig.h"
#include "tests/support/LanguageScope.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RunTool.h"
#include "ui/deck/DeckPanel.h"
#include "ui/deck/WaveformView.h"
#include "ui/library/LibraryPanel.h"
#include "ui/mixer/FooterBar.h"
#include "ui/mixer/StatusBar.h"
#include "ui/settings/SettingsPanel.h"
#include "look/SettingsFile.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
// Alert windows the component opened (the library warning), closed again by the test.
juce::AlertWindow* openAlert()
{
    // The condition decrements before the body runs, so with three desktop windows the indices are
    // 2, 1, 0, and with none the loop ends at once. If two alerts are open, the one with the
    // higher index is returned.
    for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::Desktop::getInstance().getComponent (i)))
            return alert;
    return nullptr;
}
} // namespace

// Each case builds a component of its own on seeded settings and start arguments and then looks at
// the engine, the deck view or a global look value. Those globals outlive the component, so what
// one case leaves behind is what the next one starts from.
TEST (MainComponent, StoredStateIsReadWithItsDefaultsAndLimits)
{
    struct Case
    {
        const char* name;
        MainRig::Seed seed;
        juce::StringArray args;
        // False leaves the rig without a settings file. That is a different start from a file that
        // lacks the key: a file without deckView gives 2 decks, no file gives 4.
        bool withSettings;
        std::function<void (MainComponent&)> check;
    };
    // The order of the strip cases matters. "strip 1" is raised to the lower limit and leaves 2.0
    // in WaveformView::sharedWindowSeconds, the nan case expects to find that value untouched, and
    // "strip 100" then shows the upper limit of 32.0. Run alone, the nan case would compare with
    // whatever the window was before.
    const Case cases[] = {
        { "no deckView", {}, {}, true, [] (MainComponent& m) { EXPECT_EQ (m.getDeckViewCount(), 2); } },
        { "no settings file", {}, {}, false, [] (MainComponent& m) { EXPECT_EQ (m.getDeckViewCount(), 4); } },
        { "deckView 4", [] (juce::PropertiesFile& f) { f.setValue ("deckView", 4); }, {}, true,
          [] (MainComponent& m) { EXPECT_EQ (m.getDeckViewCount(), 4); } },
        { "--decks2", [] (juce::PropertiesFile& f) { f.setValue ("deckView", 4); }, { "--decks2" }, true,
          [] (MainComponent& m) { EXPECT_EQ (m.getDeckViewCount(), 2); } },
        { "strip 1", [] (juce::PropertiesFile& f) { f.setValue ("stripWindowSeconds", 1.0); }, {}, true,
          [] (MainComponent&) { EXPECT_EQ (WaveformView::sharedWindowSeconds.load(), 2.0); } },
        { "strip nan keeps the current window", [] (juce::PropertiesFile& f) { f.setValue ("stripWindowSeconds", "nan"); }, {}, true,
          [] (MainComponent&) { EXPECT_EQ (WaveformView::sharedWindowSeconds.load(), 2.0); } },
        { "strip 100", [] (juce::PropertiesFile& f) { f.setValue ("stripWindowSeconds", 100.0); }, {}, true,
          [] (MainComponent&) { EXPECT_EQ (WaveformView::sharedWindowSeconds.load(), 32.0); } },
        { "fx and crossfader",
          [] (juce::PropertiesFile& f) {
              // One key for each kind of limit: 1.5 comes out as 1.0 and -0.2 as 0.0, type 9 as 5,
              // assignment 7 as 2 and curve -3 as 0. fx3.on stands for the switches, while unit 0
              // has no such key and stays off.
              f.setValue ("fx0.p1", 1.5);
              f.setValue ("fx1.p1", -0.2);
              f.setValue ("fx4.mix", "nan");
              f.setValue ("fx2.type", 9);
              f.setValue ("fx3.on", true);
              f.setValue ("mixerXfAssign1", 7);
              f.setValue ("mixerXfCurve", -3);
          },
          {}, true,
          [] (MainComponent& m) {
              auto& e = *m.getAudioEngine();
              EXPECT_EQ (e.fxUnits[0].param1.load(), 1.0f);
              EXPECT_EQ (e.fxUnits[1].param1.load(), 0.0f);
              // NaN compares false with both ends of a range, so a bare comparison could let it
              // through. The stored "nan" must end as 0.5; a NaN in the engine would fail this
              // line, since it is unequal even to itself.
              EXPECT_EQ (e.fxUnits[4].mix.load(), 0.5f);
              EXPECT_EQ (e.fxUnits[2].type.load(), 5);
              EXPECT_TRUE (e.fxUnits[3].enabled.load());
              EXPECT_FALSE (e.fxUnits[0].enabled.load());
              EXPECT_EQ (e.crossfaderAssign[1].load(), 2);
              EXPECT_EQ (e.crossfaderAssign[0].load(), 0) << "a missing key keeps the engine's value";
              EXPECT_EQ (e.crossfaderCurve.load(), 0);
          } },
        { "mini profile", [] (juce::PropertiesFile& f) { f.setValue ("wpMini.colourStyle", 5); }, {}, true,
          [] (MainComponent&) { EXPECT_EQ (waveprofile::mini.colourStyle.load(), 5) << "a stored style overrides 2"; } },
        { "mini profile default", {}, {}, true,
          [] (MainComponent&) { EXPECT_EQ (waveprofile::mini.colourStyle.load(), 2); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MainRig rig (c.seed, c.args, c.withSettings);
        c.check (rig.main());
    }
}

// The first start finds no migration flag, turns the filter on against the stored false and sets
// the flag. The second start finds the flag and takes the stored false as the user's choice. A
// migration that ran at each start would make the switch impossible to keep off.
TEST (MainComponent, FilterSwitchesAreMigratedOnce)
{
    MainRig rig ([] (juce::PropertiesFile& f) { f.setValue ("mixerBand2.filter", false); });
    auto* file = rig.settings();
    EXPECT_TRUE (rig.main().getAudioEngine()->getChannelStrip (2).filterOn.load());
    EXPECT_TRUE (file->getBoolValue ("mixerBandFilterDefaultOnMigrated", false));

    // The user switches it off again; the next start keeps it off.
    rig.component.reset();
    // Set between the component's end and the next build. A component stores the engine's state as
    // it goes, so the same value written before reset() could be replaced by the filter as it is
    // then, which is on.
    file->setValue ("mixerBand2.filter", false);
    file->setValue ("mixerBand2.low", false);
    rig.build();
    EXPECT_FALSE (rig.main().getAudioEngine()->getChannelStrip (2).filterOn.load());
    EXPECT_FALSE (rig.main().getAudioEngine()->getChannelStrip (2).lowOn.load());
    EXPECT_TRUE (rig.main().getAudioEngine()->getChannelStrip (1).filterOn.load());
}

// The seed moves two settings away from their defaults, to 60 and 4. The panel's factoryDefaults
// must still hold 30 and 2, so they cannot have been read from the user's file or from the running
// values.
TEST (MainComponentWindows, FactoryDefaultsHoldTheCompiledInValues)
{
    MainRig rig ([] (juce::PropertiesFile& f) {
        f.setValue ("deckWarnSeconds", 60.0);
        f.setValue ("wpMini.colourStyle", 4);
    });
    rig.main().openSettingsWindow (3);
    auto* window = rig.main().getSettingsWindow();
    ASSERT_NE (window, nullptr);
    auto* panel = dynamic_cast<SettingsPanel*> (window->getContentComponent());
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->activePage, 3);
    ASSERT_NE (panel->factoryDefaults, nullptr);
    EXPECT_EQ (panel->factoryDefaults->getDoubleValue ("deckWarnSeconds"), 30.0);
    EXPECT_EQ (panel->factoryDefaults->getIntValue ("wpMini.colourStyle"), 2);
    EXPECT_FALSE (panel->factoryDefaults->containsKey ("deckView"));
    // A PropertiesFile that needs saving writes itself to disk when it is destroyed. The defaults
    // are there to be compared with, so they must not count as changed.
    EXPECT_FALSE (panel->factoryDefaults->needsToBeSaved());

    // Opening again replaces the dialog.
    rig.main().openSettingsWindow (40);
    pumpMessages (20);
    EXPECT_NE (rig.main().getSettingsWindow(), nullptr);
    // Page 40 lies past the end and is brought down to 17.
    EXPECT_EQ (dynamic_cast<SettingsPanel*> (rig.main().getSettingsWindow()->getContentComponent())->activePage, 17);
    int dialogs = 0;
    // Counted on the desktop, since getSettingsWindow() would name the new dialog even if the old
    // one were still open beside it.
    for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
        dialogs += dynamic_cast<juce::DialogWindow*> (juce::Desktop::getInstance().getComponent (i)) != nullptr ? 1 : 0;
    EXPECT_EQ (dialogs, 1);
}

// The session asks for three decks: 0 and 3 with files that exist, 1 with a file in a folder that
// was not made. The test follows the order of library answer, deck loads and autosave. An autosave
// before the loads would catch the decks while they are still empty.
TEST (MainComponent, DecksComeBackOnlyOnceTheLibraryIsOpenAndTheAutosaveArmsLater)
{
    TempFolder music;
    const auto a = MainRig::writeWav (music.file ("a.wav")), b = MainRig::writeWav (music.file ("b.wav"));
    MainRig rig ([&] (juce::PropertiesFile& f) {
        f.setValue ("session.deck0.file", a.getFullPathName());
        f.setValue ("session.deck3.file", b.getFullPathName());
        f.setValue ("session.deck1.file", music.file ("stick/gone.wav").getFullPathName());
    });

    auto& engine = *rig.main().getAudioEngine();
    EXPECT_EQ (engine.getDeck (0).getState(), Deck::State::Empty) << "nothing loads before the library answers";
    ASSERT_TRUE (rig.waitForLibrary());
    // Taken after waitForLibrary() has returned, so the span measured below starts late rather
    // than early. The counter is unsigned, so the subtraction holds even if it wraps round in
    // between.
    const auto opened = juce::Time::getMillisecondCounter();
    EXPECT_FALSE (rig.main().isAutosaveArmed());

    ASSERT_TRUE (pumpMessagesUntil (
        [&] { return engine.getDeck (0).getLoadedTrack() != nullptr && engine.getDeck (3).getLoadedTrack() != nullptr; }, 20000));
    EXPECT_EQ (engine.getDeck (0).getLoadedTrack()->file, a);
    // The missing file (its drive not mounted) is asked for and shown as missing; nothing is
    // loaded in its place.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return engine.getDeck (1).getState() == Deck::State::LoadFailed; }, 20000));
    // An untouched deck has no track either. Because LoadFailed was waited for first, this line
    // speaks of a load that was tried.
    EXPECT_EQ (engine.getDeck (1).getLoadedTrack(), nullptr);

    ASSERT_TRUE (pumpMessagesUntil ([&] { return rig.main().isAutosaveArmed(); }, 20000));
    // Four seconds after the library opened; the test sees the opening a moment after it
    // happened, on a busy machine a few hundred milliseconds.
    EXPECT_GE (juce::Time::getMillisecondCounter() - opened, 3000u);

    // The library holds both tracks, and the panel shows them; a rebuilt panel asks again.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return rig.main().getLibraryPanel()->rows.size() == 2; }, 20000));
    EXPECT_GT (rig.main().getLibraryPanel()->totalSeconds, 7.9);
    rig.main().buildUi (false);
    // The new panel gets its rows by a later message, so right after buildUi() it is still empty.
    // It is fetched again in each line because the rebuild replaces it.
    EXPECT_TRUE (rig.main().getLibraryPanel()->rows.empty());
    EXPECT_TRUE (pumpMessagesUntil ([&] { return rig.main().getLibraryPanel()->rows.size() == 2; }));
}

TEST (MainComponentWindows, ALibraryThatCannotOpenWarnsArmsAtOnceAndKeepsTheSession)
{
    TempFolder music;
    const auto a = MainRig::writeWav (music.file ("a.wav"));
    MainRig rig ([&] (juce::PropertiesFile& f) {
        f.setValue ("session.deck0.file", a.getFullPathName());
        // A folder stands where the database file should be, so opening it fails without a change
        // of permissions, which root would pass. It is made in the seed, before the component
        // exists and opens its library.
        f.getFile().getSiblingFile ("library.db").createDirectory();
    });

    // With no library there is no session restore to wait for, so the autosave arms while
    // isLibraryOpen() stays false.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return rig.main().isAutosaveArmed(); }, 20000));
    EXPECT_FALSE (rig.main().isLibraryOpen());
    ASSERT_TRUE (pumpMessagesUntil ([] { return openAlert() != nullptr; }));
    EXPECT_EQ (openAlert()->getName(), i18n::Localization::get().translate ("Bibliothek"));
    // What still works is said, and stays in the footer.
    const auto stillWorks = i18n::Localization::get().translate (
        juce::String::fromUTF8 ("Bibliothek nicht verfügbar: Decks, Mixer, Effekte und Aufnahme funktionieren weiter."));
    EXPECT_EQ (rig.main().getFooterBar()->getNoticeText(), stillWorks);
    // Left alone, the alert would stay on the desktop, and the next test expects openAlert() to
    // find none.
    delete openAlert();

    // The autosave writes the session but leaves the deck files of a session it never restored.
    rig.main().timerCallback();
    // Shows that this save did reach the disk. That gives the next line its meaning: the deck path
    // is still there because the save left it alone, not because nothing was written.
    EXPECT_TRUE (rig.onDiskHas ("stripFullTrack"));
    EXPECT_EQ (rig.onDisk ("session.deck0.file"), a.getFullPathName());
    rig.component.reset();
    EXPECT_EQ (rig.settings()->getValue ("session.deck0.file"), a.getFullPathName());
}

TEST (MainComponentWindows, ALibraryAnswerAfterTheComponentIsGoneChangesNothing)
{
    MainRig rig ([] (juce::PropertiesFile& f) { f.getFile().getSiblingFile ("library.db").createDirectory(); });
    // Taken down before the test pumps a message, so the library's failure finds no component to
    // tell. Were it still handled, the warning of the test above would open during the 300 ms.
    rig.component.reset();
    pumpMessages (300);
    EXPECT_EQ (openAlert(), nullptr);
}

TEST (MainComponent, ARebuildRestoresNoPluginAgainAndReappliesTheStartSwitches)
{
    // Made before the rig, so that it hears the lines logged while the component is built.
    LogCapture log;
    MainRig rig (
        [] (juce::PropertiesFile& f) {
            f.setValue ("fx0.pluginId", "VST3-Missing-1234-5678");
            f.setValue ("libraryHeight", 300);
        },
        { "--maximize-library", "--library-height=30" });
    // The arguments are taken in order: --maximize-library alone gives 600, then
    // --library-height=30 replaces it and is raised to 60. The stored height of 300 gives way to
    // them.
    auto& main = rig.main();
    // A plug-in missing from the list is logged when its restore is tried, so counting those lines
    // counts the attempts without a real plug-in.
    const auto restores = [&log] {
        int n = 0;
        for (const auto& line : log.lines())
            n += line.contains ("FxRackPanel: gespeichertes Plugin nicht in der Liste: VST3-Missing-1234-5678") ? 1 : 0;
        return n;
    };
    EXPECT_EQ (restores(), 1);
    EXPECT_EQ (main.getLibraryHeight(), 60) << "the later --library-height= wins, at least 60";

    // A mark on the old status bar. A new one could be allocated at the same address, so comparing
    // pointers would not prove the rebuild; the property goes with the old component.
    main.getStatusBar()->getProperties().set ("builtBefore", true);
    main.buildUi (false);
    EXPECT_FALSE (main.getStatusBar()->getProperties().contains ("builtBefore"));
    EXPECT_EQ (restores(), 1) << "a rebuild restores no plug-in a second time";
    EXPECT_EQ (main.getLibraryHeight(), 60);
}

TEST (MainComponent, MaximizeLibraryAloneGives600)
{
    MainRig rig ({}, { "--maximize-library" });
    EXPECT_EQ (rig.main().getLibraryHeight(), 600);
}

TEST (MainComponent, FailedWritesAreToldInTheFooterUntilOneGoesThroughAgain)
{
    MainRig rig;
    ASSERT_TRUE (rig.waitForLibrary());
    auto& settings = *rig.settings();
    // Asks for the footer bar at each call, because buildUi() below replaces it and a kept pointer
    // would dangle.
    const auto footerNotice = [&rig] { return rig.main().getFooterBar()->getNoticeText(); };
    EXPECT_EQ (footerNotice(), "");

    // A settings file that cannot be replaced (a folder stands in its place).
    const auto target = settings.getFile();
    ASSERT_TRUE (target.deleteFile() && target.createDirectory());
    settings.setValue ("noticeProbe", 1);
    EXPECT_FALSE (settingsfile::saveIfNeeded (settings));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return footerNotice() == SettingsPanel::unsavedText(); }));
    ASSERT_TRUE (target.deleteRecursively());
    // Setting an equal value marks nothing as changed in a PropertySet, so the second probe
    // differs from the first.
    settings.setValue ("noticeProbe", 2);
    EXPECT_TRUE (settingsfile::saveIfNeeded (settings));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return footerNotice().isEmpty(); }));

    // A library edit that was refused is told with its reason, also by a footer built anew,
    // until a write goes through.
    auto& service = *rig.main().getLibraryService();
    // Called directly in place of a real full disk. The notice is expected without pumping a
    // message, so the handler has to set it at once.
    service.onEditFailed (LibraryService::WriteProblem::diskFull);
    const auto told = LibraryService::describe (LibraryService::WriteProblem::diskFull)
                    + i18n::Localization::get().translate (juce::String::fromUTF8 (": Änderung nicht gespeichert."));
    EXPECT_EQ (footerNotice(), told);
    rig.main().buildUi (false);
    EXPECT_EQ (footerNotice(), told);
    service.onWritesRestored();
    EXPECT_EQ (footerNotice(), "");
}

// Values a limit left out are told with the limit they passed, and only a few by name.
TEST (MainComponent, TheFooterSaysWhichLimitLeftValuesOut)
{
    MainRig rig;
    ASSERT_TRUE (rig.waitForLibrary());
    auto& settings = *rig.settings();
    const auto footerNotice = [&rig] { return rig.main().getFooterBar()->getNoticeText(); };
    const auto& words = i18n::Localization::get();
    struct Case
    {
        const char* what;
        int values;
        int bytes;
        juce::String told;
    };
    // The first case passes the number of values by at least five, the second the size: a value of
    // maxBytes characters leaves no room for its name and markup. With one value left out the
    // footer names it; with many it names three and counts the others.
    const Case cases[] = {
        { "too many", settingsfile::maxValues + 5, 1,
          words.translate (juce::String::fromUTF8 ("Zu viele Einträge für die Einstellungsdatei, nicht gespeichert: ")) },
        { "too large", 1, (int) settingsfile::maxBytes,
          words.translate (juce::String::fromUTF8 ("Zu groß für die Einstellungsdatei, nicht gespeichert: ")) + "imported0" },
    };
    for (const auto& c : cases)
    {
        // Added at once: one by one, each would search all names before it.
        const auto before = settings.getAllProperties();
        std::map<juce::String, juce::String> imported;
        for (int i = 0; i < c.values; ++i)
            imported["imported" + juce::String (i)] = juce::String::repeatedString ("x", c.bytes);
        settings.getAllProperties().addMap (imported);
        // getAllProperties() hands out the array itself, and changing it does not go through
        // setValue(), so the file has to be told that it changed.
        settings.setNeedsToBeSaved (true);
        ASSERT_TRUE (settingsfile::saveIfNeeded (settings)) << c.what;
        ASSERT_TRUE (pumpMessagesUntil ([&] { return footerNotice().isNotEmpty(); })) << c.what;
        EXPECT_TRUE (footerNotice().startsWith (c.told)) << c.what << ": " << footerNotice();
        if (c.values > 3)
        {
            // The count comes from lastLeftOut() because values already in the file take up room
            // as well. With eight left out, three are named and the German ending reads " und 5
            // weitere".
            EXPECT_TRUE (footerNotice().endsWith (words.translate (" und %1 weitere").replace ("%1", juce::String (settingsfile::lastLeftOut().size() - 3))))
                << footerNotice();
        }
        // Puts the earlier values back and saves them. The notice has to go before the next case,
        // which waits for a footer that is not empty and would be content with an old one.
        settings.getAllProperties() = before;
        settings.setNeedsToBeSaved (true);
        ASSERT_TRUE (settingsfile::saveIfNeeded (settings)) << c.what;
        ASSERT_TRUE (pumpMessagesUntil ([&] { return footerNotice().isEmpty(); })) << c.what;
    }
}

TEST (MainComponent, ALibraryThatCannotBeWrittenOpensForReadingWithANoteInTheFooter)
{
    juce::File db;
    bool immutable = false;
    MainRig rig ([&] (juce::PropertiesFile& f) {
        db = f.getFile().getSiblingFile ("library.db");
        LibraryDatabase library;
        // open() returns an error text, empty on success. It creates a complete library, closed
        // again before the file is frozen, so the component meets a database that is whole but
        // cannot be written.
        if (library.open (db).isEmpty())
            library.close();
        // chattr needs the right privileges and a filesystem that knows the attribute; a nonzero
        // exit code leads to the skip below.
        immutable = runTool ({ "chattr", "+i", db.getFullPathName() }).exitCode == 0;
    });
    // Taken back before the home goes, which could not delete the file otherwise.
    const std::unique_ptr<void, std::function<void (void*)>> unfreeze (&db, [&] (void*) {
        // The guard is declared after the rig, so this runs before the rig is destroyed, also when
        // the test is skipped or an ASSERT leaves it early.
        if (immutable)
            runTool ({ "chattr", "-i", db.getFullPathName() });
    });
    if (! immutable)
        GTEST_SKIP() << "no immutable attribute here";

    ASSERT_TRUE (rig.waitForLibrary());
    auto& service = *rig.main().getLibraryService();
    EXPECT_TRUE (service.isReadOnly());
    const auto note = i18n::Localization::get().translate (
        juce::String::fromUTF8 ("Bibliothek schreibgeschützt: Änderungen werden nicht gespeichert."));
    EXPECT_EQ (rig.main().getFooterBar()->getNoticeText(), note);
    // Nothing that goes through elsewhere takes the note away.
    service.onWritesRestored();
    // onWritesRestored() clears the notice of a refused edit, but a library opened for reading
    // stays that way, so its note has to outlast the call.
    EXPECT_EQ (rig.main().getFooterBar()->getNoticeText(), note);
    rig.component.reset();
}

TEST (MainComponent, FooterNamesTheSelectedContainerOrAllTracks)
{
    MainRig rig;
    auto& main = rig.main();
    auto* footer = main.getFooterBar();
    auto* library = main.getLibraryPanel();
    auto& localization = i18n::Localization::get();
    EXPECT_EQ (footer->sourceNameProvider(), localization.translate ("Alle Tracks"));
    // The panel's list is filled by hand with one container, id 7. The provider looks up the
    // selected id at the moment it is asked, so no signal is needed in between; id 9 is not found
    // and falls back to the whole library.
    library->containers = { { 7, "Warm-up", 3, 0, 0, 0 } };
    library->selectedContainerId = 7;
    EXPECT_EQ (footer->sourceNameProvider(), "Warm-up");
    library->selectedContainerId = 9;
    EXPECT_EQ (footer->sourceNameProvider(), localization.translate ("Alle Tracks")) << "a container that vanished";
    // The name of the whole library reads in the chosen language (a new language builds the
    // panels anew).
    for (const auto& [lang, text] : { std::pair { i18n::Lang::de, "Alle Tracks" }, std::pair { i18n::Lang::en, "All tracks" } })
    {
        const LanguageScope scope (lang);
        EXPECT_EQ (main.getFooterBar()->sourceNameProvider(), text);
    }
    // Both pointers date from before the language changes, which replaced the panels they pointed
    // to.
    footer = main.getFooterBar();
    library = main.getLibraryPanel();

    library->rows = std::vector<TrackRow> (3);
    library->totalSeconds = 612.5;
    EXPECT_EQ (footer->trackCountProvider(), 3);
    EXPECT_EQ (footer->totalSecondsProvider(), 612.5);
    EXPECT_EQ (footer->analysisProgressProvider().total, 0);
    EXPECT_EQ (footer->stemProgressProvider().total, 0);
}

// With the automatic DJ on, the new tempo becomes its target and is stored. With it off, the
// target is still updated, and the master deck is re-pitched to reach the tempo.
TEST (MainComponent, MasterTempoGoesToTheAutomaticDjOrRePitchesTheMasterDeck)
{
    MainRig rig;
    auto& main = rig.main();
    auto& deck = main.getAudioEngine()->getDeck (0);
    auto* status = main.getStatusBar();
    // The tempo is set by hand, with no track loaded, so the ratio below follows from it: 132 /
    // 120 = 1.1.
    deck.trackBpm.store (120.0);

    main.getAutoMix()->setEnabled (true);
    status->onMasterBpmChanged (130.0);
    EXPECT_EQ (main.getAutoMix()->targetBpm, 130.0);
    EXPECT_EQ (rig.settings()->getDoubleValue ("autoMixMasterBpm"), 130.0);
    EXPECT_FALSE (rig.onDiskHas ("autoMixMasterBpm")) << "stored with the settings file's own save";

    main.getAutoMix()->setEnabled (false);
    deck.setPitchRatio (1.0);
    status->onMasterBpmChanged (132.0);
    EXPECT_NEAR (deck.pitchRatio.load(), 132.0 / 120.0, 1e-9);
    EXPECT_EQ (main.getAutoMix()->targetBpm, 132.0);

    // 90 / 0 would make an infinite ratio, so the pitch has to stay at 1.0.
    deck.trackBpm.store (0.0);
    deck.setPitchRatio (1.0);
    status->onMasterBpmChanged (90.0);
    EXPECT_EQ (deck.pitchRatio.load(), 1.0) << "a deck without a tempo is left alone";
}

TEST (MainComponent, AutomaticDjStateShowsOnTheStatusBar)
{
    MainRig rig;
    auto& main = rig.main();
    main.getAutoMix()->setEnabled (true);
    EXPECT_TRUE (MainRig::findButton (*main.getStatusBar(), "AUTOMIX")->getToggleState());
    main.getStatusBar()->onAutoMixToggled (false);
    EXPECT_FALSE (main.getAutoMix()->enabled);

    // A stem transition shows decks A and B in their stem view, and back afterwards.
    main.getDeckPanel (1)->setDeckMode (1, false);
    main.getAutoMix()->setEnabled (true);
    main.getAutoMix()->transitionUsesStems = true;
    // Called by hand, so the test does not depend on when the timer fires.
    main.timerCallback();
    EXPECT_EQ (main.getDeckPanel (0)->deckMode, 2);
    EXPECT_EQ (main.getDeckPanel (1)->deckMode, 2);
    EXPECT_EQ (main.getDeckPanel (2)->deckMode, 0);
    main.getAutoMix()->transitionUsesStems = false;
    main.timerCallback();
    EXPECT_EQ (main.getDeckPanel (0)->deckMode, 0);
    // Deck B was in mode 1 before the transition and deck A in mode 0. Each gets its own back, so
    // the earlier modes have to be remembered rather than replaced by one default.
    EXPECT_EQ (main.getDeckPanel (1)->deckMode, 1);
}
