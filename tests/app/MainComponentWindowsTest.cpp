// The main component's staged shutdown, its settings window with the design changes and the
// settings import, the automatic DJ's source question, the news and studio windows and the
// update check.
#include "analysis/StemRequests.h"
#include "app/AutoMixPrompt.h"
#include "app/NewsWindow.h"
#include "app/StartUp.h"
#include "audio/AudioEngine.h"
#include "audio/PluginHost.h"
#include "automix/AutoMixEngine.h"
#include "library/LibraryService.h"
#include "look/GeneralOptions.h"
#include "look/Localization.h"
#include "look/SettingsFile.h"
#include "look/ThemeManager.h"
#include "look/Tokens.h"
#include "look/WindowPlacement.h"
#include "tests/app/MainRig.h"
#include "tests/support/Screenshot.h"
#include "tests/support/LanguageScope.h"
#include "tests/support/Modals.h"
#include "tests/support/Signals.h"
#include "tests/support/ThreadNiceness.h"
#include "ui/mixer/StatusBar.h"
#include "ui/settings/SettingsPanel.h"
#include "updates/Worker.h"
#include "vfx/engine/VfxEngine.h"
#include "vfx/engine/VfxOutputWindow.h"
#include "vfx/live/VfxLiveWorkspace.h"
#include "vfx/live/VfxStudioWindow.h"
#include "ui/library/LibraryPanel.h"
#include "ui/picker/FolderPicker.h"
#include "vfx/editors/VfxCalibrationWindow.h"
#include "vfx/editors/VfxOutputRoutingPanel.h"

#include <gtest/gtest.h>

#include <mutex>

namespace
{
// Looks at direct children and returns the first label, or null if there is none. For the shutdown
// overlay that is the text of the current stage.
juce::Label* labelOf (juce::Component& c)
{
    for (auto* child : c.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;
    return nullptr;
}

// Looks the German source text up in the current language, so the expectations hold in whichever
// language the rig runs. fromUTF8 is needed for literals with characters beyond ASCII, such as "…"
// and "ß".
juce::String tr (const char* text) { return i18n::Localization::get().translate (juce::String::fromUTF8 (text)); }

// Searches the desktop rather than asking the main component, so a dialog that was replaced but
// not deleted would show up as a second entry.
std::vector<SettingsPanel*> openSettingsPanels()
{
    std::vector<SettingsPanel*> panels;
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* window = dynamic_cast<juce::DialogWindow*> (juce::Desktop::getInstance().getComponent (i)))
            if (auto* panel = dynamic_cast<SettingsPanel*> (window->getContentComponent()))
                panels.push_back (panel);
    return panels;
}
} // namespace

//==============================================================================
TEST (MainComponentWindows, TwoQuitRequestsRunOneShutdownThatShowsEveryStageFirst)
{
    // The first request builds the overlay and starts the stages. The second is answered with true
    // as well but joins the running shutdown: the overlay stays the same, and the second
    // completion is not called.
    MainRig rig;
    auto& main = rig.main();
    main.setSize (1400, 860);
    main.setVisible (true);

    // A view under the overlay that counts how often it is drawn.
    struct Probe : juce::Component
    {
        int paints = 0;
        void paint (juce::Graphics& g) override
        {
            ++paints;
            g.fillAll (juce::Colours::orange);
        }
    } probe;
    main.addAndMakeVisible (probe);
    probe.setBounds (20, 20, 50, 50);
    // The snapshot paints the component tree at once. One painting is the starting point for the
    // comparison below and proves that the probe is drawn as long as nothing covers it.
    main.createComponentSnapshot (main.getLocalBounds());
    ASSERT_EQ (probe.paints, 1);

    int firstDone = 0, secondDone = 0;
    juce::String textAtDone;
    // The completion reads the label at the moment it runs. "Fertig" there means that the last
    // stage's text was set before the completion, not after it.
    EXPECT_TRUE (main.beginShutdown ([&] {
        ++firstDone;
        textAtDone = labelOf (*main.getShutdownOverlay())->getText();
    }));
    auto* overlay = main.getShutdownOverlay();
    ASSERT_NE (overlay, nullptr);
    EXPECT_TRUE (main.beginShutdown ([&] { ++secondDone; }));
    EXPECT_EQ (main.getShutdownOverlay(), overlay);
    EXPECT_EQ (labelOf (*overlay)->getText(), tr ("Wird vorbereitet …"));

    // Nothing below the overlay can be clicked: every point finds the overlay or its parts.
    for (auto* panel : { (juce::Component*) main.getDeckPanel (0), (juce::Component*) main.getMixerPanel(),
                         (juce::Component*) main.getLibraryTabs() })
    {
        // getComponentAt() gives the deepest component at the point, so a hit on the overlay's
        // label counts as well as one on the overlay itself.
        const auto p = panel->getBounds().getCentre();
        auto* hit = main.getComponentAt (p);
        EXPECT_TRUE (hit == overlay || overlay->isParentOf (hit)) << p.toString();
    }
    EXPECT_EQ (overlay->getBounds(), main.getLocalBounds());
    EXPECT_EQ (labelOf (*overlay)->getWidth(), 440);
    // The veil is opaque, its dark the same everywhere: the views below are no longer drawn
    // (the decks play on, and would draw every frame on the quitting thread).
    const int paintsAtTheClick = probe.paints;
    const auto shown = main.createComponentSnapshot (main.getLocalBounds());
    writeScreenshot (shown, "shutdown-overlay");
    EXPECT_EQ (probe.paints, paintsAtTheClick);
    // Black at 242 of 255, about 95 percent, over the background colour. The first point lies
    // inside the orange probe, whose bounds run from 20 to 70, and would show it through a veil
    // that is not opaque. The other two lie near the right and left edges of the 1400 by 860 area.
    const auto veiled = tokens::backgroundPrimary.overlaidWith (juce::Colours::black.withAlpha ((juce::uint8) 242));
    for (const auto at : { juce::Point<int> (40, 40), juce::Point<int> (1395, 5), juce::Point<int> (5, 855) })
    {
        const auto seen = shown.getPixelAt (at.x, at.y);
        EXPECT_EQ (seen.getARGB(), veiled.getARGB()) << at.toString();
    }

    ASSERT_TRUE (pumpMessagesUntil ([&] { return firstDone > 0; }, 20000));
    EXPECT_EQ (textAtDone, tr ("Fertig")) << "every stage was shown before the completion";
    // Time for a completion that comes twice, or for the second request's, to arrive and be
    // counted.
    pumpMessages (100);
    EXPECT_EQ (firstDone, 1);
    EXPECT_EQ (secondDone, 0);

    // A narrow window: the block keeps 30 pixels on each side.
    main.setSize (300, 600);
    // 300 - 2 * 30 = 240. At the earlier width of 1400 the label kept to 440, so the margin
    // decides where the window is too narrow for that.
    EXPECT_EQ (labelOf (*overlay)->getWidth(), 240);
}

TEST (MainComponentWindows, ShutdownStopsARunningImportBeforeTheLibraryThread)
{
    MainRig rig;
    auto& main = rig.main();
    ASSERT_TRUE (rig.waitForLibrary());

    const auto folder = rig.home.get().getChildFile ("Import");
    folder.createDirectory();
    // Two hundred files of a tenth of a second, 4410 samples at 44100 Hz. Their number rather than
    // their length keeps the import busy until the quit. The pitch rises by 1 Hz from file to
    // file, so no two are made alike.
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE (signals::writeFile (folder.getChildFile ("t" + juce::String (i).paddedLeft ('0', 3) + ".wav"),
                                         signals::sine (220.0 + i, 44100.0, 4410), 44100.0));

    bool done = false;
    LibraryService::ScanProgress last;
    main.getLibraryService()->scanFolder (folder, [&] (LibraryService::ScanProgress p) { last = p; });
    // The quit comes while the import runs: it stops after its current file.
    main.beginShutdown ([&] { done = true; });
    ASSERT_TRUE (pumpMessagesUntil ([&] { return done; }, 30000));
    // Progress still queued after the completion is delivered here, so the count below is the
    // import's last word.
    runPostedMessages();
    EXPECT_LT (last.processed, 200) << "the import stopped early";
}

TEST (MainComponentWindows, ShutdownCancelsARunningStemBatchAndLeavesOnlyWholeCacheFiles)
{
    MainRig rig;
    auto& main = rig.main();
    ASSERT_TRUE (rig.waitForLibrary());

    const auto folder = rig.home.get().getChildFile ("Stems");
    folder.createDirectory();
    std::vector<juce::File> files;
    for (int i = 0; i < 6; ++i)
    {
        files.push_back (folder.getChildFile ("s" + juce::String (i) + ".wav"));
        ASSERT_TRUE (signals::writeFile (files.back(), signals::sine (110.0 * (i + 1), 44100.0, 44100 * 20), 44100.0));
    }
    auto& stems = main.getAudioEngine()->stemEngine;
    // Six tracks of 20 seconds are queued and the quit waits for progress above 0. The batch is
    // then caught in the middle of a file, with others still to come that a cancel can leave out.
    stems.enqueueLibraryStems (files);
    // The quit comes while the first file is being separated.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return stems.getBatchProgress().currentProgress > 0.0f; }, 60000));

    bool done = false;
    main.beginShutdown ([&] { done = true; });
    ASSERT_TRUE (pumpMessagesUntil ([&] { return done; }, 30000));
    // The completion may come before the batch has wound down. The counts are read once running is
    // false, when they no longer move.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! stems.getBatchProgress().running; }, 30000));
    // A copy, taken before the component goes: stems refers into the audio engine, which is
    // destroyed with it, and the number is needed again below.
    const auto progress = stems.getBatchProgress();
    EXPECT_LT (progress.done, 6) << "the batch stopped early";
    rig.component.reset();

    // Whatever reached the cache is a whole stems file; nothing half-written lies beside it.
    const auto cached = StemEngine::cacheDir().findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no);
    // The search takes files of whatever name, so a leftover temporary file would make the number
    // larger than the count of finished separations.
    EXPECT_EQ ((int) cached.size(), progress.separated);
    for (const auto& f : cached)
        EXPECT_NE (StemEngine::loadCache (f, 0), nullptr) << f.getFullPathName();
}

// The quit stops the decks' stem jobs as it begins and takes no new one: the audio engine's
// end would otherwise wait for a separation that runs below the window's priority.
TEST (MainComponentWindows, ShutdownStopsTheDecksStemJobsAsItBegins)
{
    MainRig rig;
    auto& main = rig.main();
    ASSERT_TRUE (rig.waitForLibrary());

    // A track made by hand: 60 seconds of sine in memory, with the length fields set to match the
    // buffer. Its file is just a name and is not written. The length keeps the separation running
    // until the quit comes.
    auto track = std::make_shared<LoadedTrack>();
    track->sampleRate = 44100.0;
    track->buffer = signals::sine (110.0, track->sampleRate, 44100 * 60);
    track->lengthSamples = track->buffer.getNumSamples();
    track->lengthSeconds = 60.0;
    track->file = rig.home.get().getChildFile ("long.wav");
    auto& stems = main.getAudioEngine()->stemEngine;
    float progress = 0.0f;
    bool ready = false;
    StemEngine::Callbacks callbacks;
    callbacks.onProgress = [&] (float p) { progress = p; };
    callbacks.onReady = [&] (std::shared_ptr<juce::AudioBuffer<float>>) { ready = true; };
    stems.requestForDeck (0, track, callbacks);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return progress > 0.0f; }, 60000));

    bool done = false;
    main.beginShutdown ([&] { done = true; });
    // Read before a message is pumped, so beginShutdown() itself must have stopped the job.
    // Leaving that to a later stage would fail here.
    EXPECT_EQ (stemrequests::latest (0).phase, 0) << "the job was told to stop";
    // Counted for deck 1, which this test has not used yet, and compared again after a request
    // made during the shutdown.
    const int requests = stemrequests::count (1);
    stems.requestForDeck (1, track, {});
    EXPECT_EQ (stemrequests::count (1), requests) << "no new job";
    ASSERT_TRUE (pumpMessagesUntil ([&] { return done; }, 30000));
    rig.component.reset();
    // The callbacks hold references to locals of this test. An answer still queued after the
    // engine's end is run here, while they exist, and a late onReady would set ready.
    runPostedMessages();
    EXPECT_FALSE (ready);
}

TEST (MainComponentWindows, TheDestructorStoresTheStateOfTheMoment)
{
    MainRig rig;
    ASSERT_TRUE (rig.waitForLibrary());
    auto& engine = *rig.main().getAudioEngine();
    // Changed in the engine, not in the settings. The shutdown runs to its end, the component
    // goes, and the settings are read after that, so the values must have been stored on the way
    // down.
    engine.crossfaderCurve.exchange (2);
    engine.fxUnits[3].type.exchange (4);
    bool done = false;
    rig.main().beginShutdown ([&] { done = true; });
    ASSERT_TRUE (pumpMessagesUntil ([&] { return done; }, 20000));
    rig.component.reset();
    EXPECT_EQ (rig.settings()->getIntValue ("mixerXfCurve"), 2);
    EXPECT_EQ (rig.settings()->getIntValue ("fx3.type"), 4);
}

//==============================================================================
TEST (MainComponentWindows, OpeningTheSettingsTwiceLeavesOneDialogOnTheSecondPage)
{
    MainRig rig;
    rig.main().openSettingsWindow (3);
    rig.main().openSettingsWindow (7);
    pumpMessages (50);
    const auto panels = openSettingsPanels();
    ASSERT_EQ (panels.size(), 1u);
    EXPECT_EQ (panels[0]->activePage, 7);
    EXPECT_EQ (rig.main().getSettingsWindow()->getContentComponent(), panels[0]);

    // The dialog's callbacks reach the main component.
    panels[0]->onDeckViewChanged (2);
    // Calling the panel's callback stands for the user's choice: the view changes and the value is
    // put into the settings in the same call.
    EXPECT_EQ (rig.main().getDeckViewCount(), 2);
    EXPECT_EQ (rig.settings()->getIntValue ("deckView"), 2);
}

// A design chosen in the open settings reaches the settings' own widgets at once: a combo box
// shows its text in the new design's colour, not the old one's, without reopening.
TEST (MainComponentWindows, ADesignChangeRecoloursTheOpenSettingsComboBoxes)
{
    MainRig rig;
    rig.main().openSettingsWindow (5);
    const auto panels = openSettingsPanels();
    ASSERT_EQ (panels.size(), 1u);
    std::vector<juce::ComboBox*> boxes;
    // A std::function, since a plain lambda has no name to call itself by. It walks the whole tree
    // because the boxes are nested inside other components. The pointers are used again after the
    // design change, which works because the window is kept and not rebuilt.
    std::function<void (juce::Component&)> collect = [&] (juce::Component& c) {
        for (auto* child : c.getChildren())
        {
            if (auto* box = dynamic_cast<juce::ComboBox*> (child))
                boxes.push_back (box);
            collect (*child);
        }
    };
    collect (*panels[0]);
    // An empty list would let the loop at the end pass without having looked at a box.
    ASSERT_GT (boxes.size(), 3u);
    // A ComboBox shows its text through a child Label with a colour of its own, so the label is
    // asked. The box's own colour could be right while the text still shows the old one.
    const auto textColour = [] (juce::ComboBox& box) {
        for (auto* child : box.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                return label->findColour (juce::Label::textColourId);
        return juce::Colour();
    };
    const auto dark = tokens::textPrimary;
    panels[0]->onThemeSelected (21); // Minimal Light: dark text on light grey
    // Without this the loop could compare the old colour with itself. It means something once the
    // design has really moved the token.
    ASSERT_NE (tokens::textPrimary, dark);
    for (auto* box : boxes)
        EXPECT_EQ (textColour (*box), tokens::textPrimary) << box->getText();
    EXPECT_EQ (openSettingsPanels().size(), 1u) << "the same window, not reopened";
}

// The settings export proposes its file under a name in the user's language.
TEST (MainComponentWindows, TheSettingsExportProposesItsNameInTheUsersLanguage)
{
    MainRig rig;
    // Set before the dialog is opened, so its texts are built in French and tr() below finds the
    // button by its French text. Declared after the rig, the scope ends while the component is
    // still there.
    LanguageScope french (i18n::Lang::fr);
    rig.main().openSettingsWindow (0);
    const auto panels = openSettingsPanels();
    ASSERT_EQ (panels.size(), 1u);
    auto* exportButton = MainRig::findButton (*panels[0], tr ("Einstellungen exportieren…"));
    ASSERT_NE (exportButton, nullptr);
    clickAndWait (*exportButton);
    FolderPicker* picker = nullptr;
    // The picker's window may come some messages after the click, so the desktop is searched again
    // until it is there. The inner loop stops at the first dialog whose content is a FolderPicker.
    ASSERT_TRUE (pumpMessagesUntil ([&] {
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents() && picker == nullptr; ++i)
            if (auto* window = dynamic_cast<juce::DialogWindow*> (juce::Desktop::getInstance().getComponent (i)))
                picker = dynamic_cast<FolderPicker*> (window->getContentComponent());
        return picker != nullptr;
    }));
    // \xc3\xa8 is the UTF-8 form of è. The escape ends before the t because t is no hex digit; a
    // letter from a to f in its place would be read as part of the number.
    EXPECT_EQ (picker->nameEditor.getText(), juce::String::fromUTF8 ("Kavro-Param\xc3\xa8tres.settings"));
    // The picker still waits for an answer. Left open, it would stay modal for the tests that run
    // after this one.
    modals::closeAll();
}

TEST (MainComponentWindows, DesignsStoreTheirKeysAndEditedColoursComeBackAtTheNextStart)
{
    MainRig rig;
    auto& main = rig.main();
    const auto& design = ThemeManager::curatedDesigns[4];
    // Applying a design stores its render style, its preset index and the colours themselves as a
    // KavroTheme. They are looked for on disk without pumping a message, so the call has to write
    // them itself.
    main.applyCuratedDesign (4);
    EXPECT_EQ (rig.onDisk ("renderStyle").getIntValue(), design.renderStyle);
    EXPECT_EQ (rig.onDisk ("themeIndex").getIntValue(), design.presetIndex);
    EXPECT_TRUE (rig.onDisk ("activeColours").startsWith ("<KavroTheme"));
    EXPECT_EQ (tokens::renderStyle, design.renderStyle);

    // The reset re-applies the design's preset and keeps its render style.
    tokens::accentPrimary = juce::Colour (0xff123456);
    main.applyThemeAndRebuild (design.presetIndex);
    EXPECT_EQ (tokens::renderStyle, design.renderStyle);
    EXPECT_NE (tokens::accentPrimary, juce::Colour (0xff123456));

    // Out-of-range choices are clamped.
    main.applyThemeAndRebuild (99);
    // 99 comes out as 21, and below -3 as 0 and 9 as 2: the ends of the ranges for preset, render
    // style and compact layout. The clamped value is the one stored, so a later start does not
    // meet the raw one.
    EXPECT_EQ (rig.onDisk ("themeIndex").getIntValue(), 21);
    main.applyRenderStyleAndRebuild (-3);
    EXPECT_EQ (rig.onDisk ("renderStyle").getIntValue(), 0);
    main.applyCompactLayoutAndRebuild (9);
    EXPECT_EQ (rig.onDisk ("compactLayout").getIntValue(), 2);

    // Colours edited in the dialog: stored, and applied by the next start over the preset.
    main.applyThemeAndRebuild (5);
    tokens::accentPrimary = juce::Colour (0xffff0000);
    main.openSettingsWindow (0);
    openSettingsPanels().front()->onColoursEdited();
    // The edit is in the settings in memory at once, while the file follows later. A design choice
    // above is on disk straight away; an edited colour is waited for.
    EXPECT_TRUE (rig.settings()->getValue ("activeColours").contains ("ffff0000"));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return rig.onDisk ("activeColours").contains ("ffff0000"); }))
        << "the file's delayed save writes the edit";
    EXPECT_EQ (rig.onDisk ("themeIndex").getIntValue(), 5);
    // Overwrites the tokens with preset 0, so the red expected below has to come from the file. A
    // second PropertiesFile then reads that file afresh, as a new start would.
    ThemeManager::applyTheme (0);
    juce::PropertiesFile disk (startup::settingsOptions ());
    startup::applyStoredLook (&disk);
    EXPECT_EQ (tokens::accentPrimary, juce::Colour (0xffff0000));
}

TEST (MainComponentWindows, SettingsImportTakesOnlySettingsFilesAndClampsWhatItReads)
{
    MainRig rig ([] (juce::PropertiesFile& f) { f.setValue ("deckView", 2); });
    auto& main = rig.main();
    auto& engine = *main.getAudioEngine();
    ASSERT_EQ (main.getDeckViewCount(), 2);
    // Two engine values that the imported file will contradict, with type 0 for unit 1 and the low
    // band switched on. Both must be as they are now after the import.
    engine.fxUnits[1].type.exchange (3);
    engine.getChannelStrip (0).lowOn.exchange (false);
    // Brings the file up to date first. A save still pending could otherwise change it between the
    // two reads below and look like the import's doing.
    settingsfile::saveIfNeeded (*rig.settings());

    const auto& home = rig.home.get();
    struct Refused
    {
        const char* name;
        const char* text;
    };
    // Three ways to be refused: text that is no XML, XML whose root is not PROPERTIES, and XML
    // that breaks off. Each names deckView 4, so a reader that took what it could get would show
    // four decks instead of two.
    const Refused refused[] = {
        {"plain.settings", "deckView=4"},
        {"theme.xml", "<?xml version=\"1.0\"?><KavroTheme name=\"x\"><VALUE name=\"deckView\" val=\"4\"/></KavroTheme>"},
        {"broken.settings", "<PROPERTIES><VALUE name=\"deckView\" val=\"4\""},
    };
    for (const auto& r : refused)
    {
        juce::MemoryBlock before, after;
        rig.settings()->getFile().loadFileAsData (before);
        const auto file = home.getChildFile (r.name);
        file.replaceWithText (r.text);
        EXPECT_FALSE (main.importSettingsFromFile (file)) << r.name;
        rig.settings()->getFile().loadFileAsData (after);
        EXPECT_TRUE (before == after) << r.name;
        EXPECT_EQ (main.getDeckViewCount(), 2) << r.name;
    }

    juce::PropertiesFile::Options options;
    {
        // The inner scope ends this file object before the import reads what it wrote.
        juce::PropertiesFile other (home.getChildFile ("other.settings"), options);
        other.setValue ("deckView", 4);
        other.setValue ("mixerXfCurve", 7);
        other.setValue ("deckWarnSeconds", 500);
        other.setValue ("renderStyle", 9);
        // A bare 0 is also a null pointer and would choose the overload of setValue() that takes
        // an XmlElement. Wrapped in a var it is stored as the number 0.
        other.setValue ("fx1.type", juce::var (0));
        other.setValue ("mixerBand0.low", true);
        ASSERT_TRUE (settingsfile::write (other));
    }
    // The import replaces the file, so its text is kept here to be compared with the .bak copy
    // afterwards.
    const auto previous = rig.settings()->getFile().loadFileAsString();
    ASSERT_TRUE (main.importSettingsFromFile (home.getChildFile ("other.settings")));
    EXPECT_EQ (main.getDeckViewCount(), 4);
    EXPECT_NE (main.getDeckPanel (3), nullptr);
    // 7 is lowered to 2, 500 seconds to 120 and render style 9 to 5. deckView 4 is within its
    // range and passes unchanged, and the fourth deck's panel exists as soon as the import
    // returns.
    EXPECT_EQ (engine.crossfaderCurve.load(), 2);
    EXPECT_EQ (deckwarn::warnSeconds.load(), 120.0);
    EXPECT_EQ (tokens::renderStyle, 5);
    EXPECT_EQ (engine.fxUnits[1].type.load(), 3) << "FX units are not re-applied";
    EXPECT_FALSE (engine.getChannelStrip (0).lowOn.load()) << "band switches are not re-applied";
    const auto backup = rig.settings()->getFile().getSiblingFile (rig.settings()->getFile().getFileName() + ".bak");
    EXPECT_EQ (backup.loadFileAsString(), previous);

    // An export replaces an existing file with the settings as they are.
    const auto target = home.getChildFile ("out.settings");
    target.replaceWithText ("old content that is longer than nothing at all");
    ASSERT_TRUE (main.exportSettingsTo (target));
    EXPECT_EQ (target.loadFileAsString(), rig.settings()->getFile().loadFileAsString());
    // The folder does not exist and the export does not create it; the caller gets false.
    EXPECT_FALSE (main.exportSettingsTo (home.getChildFile ("missing/folder/out.settings")));
}

TEST (MainComponentWindows, ASettingsFileTooLargeToBeRealIsRefusedWithAMessage)
{
    MainRig rig;
    auto& main = rig.main();
    main.openSettingsWindow (0);
    pumpMessages (50);
    settingsfile::saveIfNeeded (*rig.settings());

    // deckView and maxValues further keys make one more than the limit. The file is put together
    // as text because settingsfile::saveIfNeeded() leaves out what passes a limit and could not
    // produce it.
    juce::MemoryOutputStream text;
    text << "<PROPERTIES><VALUE name=\"deckView\" val=\"4\"/>";
    for (int i = 0; i < settingsfile::maxValues; ++i)
        text << "<VALUE name=\"k" << i << "\" val=\"1\"/>";
    text << "</PROPERTIES>";
    const auto file = rig.home.get().getChildFile ("many.settings");
    ASSERT_TRUE (file.replaceWithData (text.getData(), text.getDataSize()));
    const auto before = rig.settings()->getFile().loadFileAsString();

    EXPECT_FALSE (main.importSettingsFromFile (file));
    EXPECT_EQ (rig.settings()->getFile().loadFileAsString(), before);
    // The file asks for 4 decks in its first entry. Two means that not even the part before the
    // limit was applied.
    EXPECT_EQ (main.getDeckViewCount(), 2);
    ASSERT_EQ (openSettingsPanels().size(), 1u);
    EXPECT_EQ (openSettingsPanels().front()->statusLabel.getText(),
               tr ("Die Datei ist zu groß für eine Einstellungsdatei und wurde nicht importiert."));
}

// Settings from someone else never make the next start load plug-in code from where their
// file says: the list of known plug-ins stays the user's own, and a rack keeps an imported
// plug-in only when the user's own scan knows it.
TEST (MainComponentWindows, AnImportKeepsOnlyPluginsTheUsersOwnScanKnowsAndSaysWhichItLeftOut)
{
    MainRig rig;
    auto& main = rig.main();
    main.openSettingsWindow (0);
    pumpMessages (50);
    const auto plugin = [] (const char* name, const char* file, int id) {
        juce::PluginDescription d;
        d.name = name;
        d.pluginFormatName = "VST3";
        d.manufacturerName = "Maker";
        d.fileOrIdentifier = file;
        d.uniqueId = d.deprecatedUid = id;
        return d;
    };
    // In a folder whose name holds U+0001: such a list is written and read back whole.
    const auto own = plugin ("Mein Hall", "/usr/lib/vst3/Mein\x01Ordner/MeinHall.vst3", 1234);
    const auto foreign = plugin ("Fremd", "/tmp/fremd/code.vst3", 99);
    // JUCE builds the identifier string from format, name, a hash of the path and the id. This one
    // shares name and id with the user's plug-in, so the path alone makes its identifier a
    // different one.
    const auto disguised = plugin ("Mein Hall", "/tmp/fremd/hall.vst3", 1234); // the user's name, another file
    auto* host = main.getPluginHost();
    ASSERT_NE (host, nullptr);
    // The user's list holds this one plug-in. It is saved and then kept as text in ownList, which
    // the import must leave exactly as it is.
    host->knownList.addType (own);
    host->saveKnownPlugins();
    settingsfile::saveIfNeeded (*rig.settings());
    const auto ownList = rig.settings()->getValue ("knownPlugins");
    ASSERT_TRUE (ownList.contains ("MeinHall.vst3"));

    const auto file = rig.home.get().getChildFile ("from-a-friend.settings");
    {
        juce::PropertiesFile other (file, {});
        juce::KnownPluginList theirs;
        // The friend's list holds the user's plug-in as well as the two others. Taking the list
        // over would look right for the first while bringing in two paths that the user's own list
        // does not have.
        for (const auto& d : { own, foreign, disguised })
            theirs.addType (d);
        other.setValue ("knownPlugins", theirs.createXml().get());
        other.setValue ("fx0.pluginId", foreign.createIdentifierString());
        other.setValue ("fx0.pluginState", "1.AAAA");
        other.setValue ("fx1.pluginId", own.createIdentifierString());
        other.setValue ("fx1.pluginState", "1.BBBB");
        other.setValue ("fx2.pluginId", disguised.createIdentifierString());
        other.setValue ("fx2.pluginStateHash", juce::String::repeatedString ("a", 64));
        other.setValue ("deckWarnSeconds", 60);
        ASSERT_TRUE (settingsfile::write (other));
    }
    ASSERT_TRUE (main.importSettingsFromFile (file));

    // Read from the disk rather than from memory, since the file is what the next start will see.
    const auto stored = settingsfile::read (rig.settings()->getFile());
    ASSERT_TRUE (stored.has_value());
    EXPECT_EQ ((*stored)["knownPlugins"], ownList);
    EXPECT_EQ ((*stored)["fx1.pluginId"], own.createIdentifierString());
    EXPECT_EQ ((*stored)["fx1.pluginState"], "1.BBBB");
    // A plug-in's state goes together with its id: fx0.pluginState alone would belong to no
    // plug-in. Unit 2 shows the same for a state kept as a hash.
    for (const char* key : { "fx0.pluginId", "fx0.pluginState", "fx2.pluginId", "fx2.pluginStateHash" })
        EXPECT_FALSE (stored->containsKey (key)) << key;
    // The rest of the file still comes in; a plug-in left out does not refuse the import.
    EXPECT_EQ ((*stored)["deckWarnSeconds"], "60");
    ASSERT_EQ (openSettingsPanels().size(), 1u);
    // "Mein Hall" is named for the copy in unit 2, although the user's plug-in of the same name
    // was accepted in unit 1.
    EXPECT_EQ (openSettingsPanels().front()->statusLabel.getText(), tr ("Nicht übernommen, da nicht in der eigenen Plugin-Liste: ") + "Fremd, Mein Hall");

    // What the next start's plug-in host knows: the user's own plug-in, at the user's path.
    juce::PropertiesFile next (rig.home.get().getChildFile ("next/none.settings"), {});
    // The file given to this object does not exist, so it starts empty and the stored values are
    // put in by hand. The plug-in host then builds its list from them.
    next.getAllProperties() = *stored;
    PluginHost nextHost (&next);
    ASSERT_EQ (nextHost.knownList.getNumTypes(), 1);
    EXPECT_EQ (nextHost.knownList.getTypes()[0].fileOrIdentifier, own.fileOrIdentifier);
}

//==============================================================================
TEST (AutoMixPrompt, TheAnswerIsAFunctionOfTheFields)
{
    std::vector<LibraryDatabase::PlaylistInfo> lists (2);
    lists[0].id = 11;
    lists[0].name = "Abend";
    lists[0].kind = 1;
    lists[1].id = 12;
    lists[1].name = "Party";
    struct Case
    {
        // The source counts the items of the box: 0 is the whole library, 1 and 2 are the two
        // lists above, and 3, one past the lists, is the folder item.
        automixprompt::Fields fields;
        bool plan;
        // The dramaturgy box has "off" as item 0, so item 5 becomes choice 4. For "off" the
        // options hold 0 with plan false, while the stored value is -1, which tells it from the
        // first choice.
        int dramaturgy, stored, variant;
        double bpmMin, bpmMax;
        bool folder;
        std::int64_t playlist;
    };
    // The third row is valid throughout. In the fourth, variant 9 is lowered to 2, and "abc" and
    // "-4" both become 0, no limit. The fifth picks the folder and reads 90 despite the spaces
    // round it. In the last, source -1 counts as the whole library and variant -1 is raised to 0.
    const Case cases[] = {
        {{0, 0, 2, "", ""}, false, 0, -1, 2, 0, 0, false, 0},
        {{0, 0, 2, "", "0"}, false, 0, -1, 2, 0, 0, false, 0},
        {{1, 5, 1, "120", "128.5"}, true, 4, 4, 1, 120, 128.5, false, 11},
        {{2, 1, 9, "abc", "-4"}, true, 0, 0, 2, 0, 0, false, 12},
        {{3, 3, 0, " 90 ", ""}, true, 2, 2, 0, 90, 0, true, 0},
        {{-1, 2, -1, "", ""}, true, 1, 1, 0, 0, 0, false, 0},
    };
    for (const auto& c : cases)
    {
        const auto r = automixprompt::interpret (c.fields, lists);
        SCOPED_TRACE (juce::String (c.fields.source) + "/" + juce::String (c.fields.dramaturgy));
        EXPECT_EQ (r.options.plan, c.plan);
        EXPECT_EQ (r.options.dramaturgy, c.dramaturgy);
        EXPECT_EQ (r.storedDramaturgy, c.stored);
        EXPECT_EQ (r.options.variant, c.variant);
        EXPECT_EQ (r.options.bpmMin, c.bpmMin);
        EXPECT_EQ (r.options.bpmMax, c.bpmMax);
        EXPECT_EQ (r.options.minutes, 180.0);
        EXPECT_EQ (r.pickFolder, c.folder);
        EXPECT_EQ (r.playlistId, c.playlist);
    }
    EXPECT_EQ (automixprompt::sourceItems (lists),
               juce::StringArray (tr ("Gesamte Bibliothek"), tr ("Sammlung") + ": Abend", tr ("Playlist") + ": Party", tr ("Ordner wählen…")));
    // Without playlists the library and folder items remain, so the folder item's index depends on
    // the number of lists: 3 above, 1 here.
    EXPECT_EQ (automixprompt::sourceItems ({}).size(), 2);
    EXPECT_EQ (automixprompt::tempoText (126.0), "126");
    EXPECT_EQ (automixprompt::tempoText (100.0), "100");
    // No limit shows as an empty field rather than as "0", and interpret() turns an empty field
    // back into 0.
    EXPECT_EQ (automixprompt::tempoText (0.0), "");
}

TEST (MainComponentWindows, AutomaticDjPromptListsTheLibrarysPlaylistsAndCarriesOutTheAnswer)
{
    MainRig rig;
    auto& main = rig.main();
    ASSERT_TRUE (rig.waitForLibrary());
    main.getLibraryService()->createPlaylist ("Abend", 1);
    main.getLibraryService()->createPlaylist ("Party", 0);
    // Set as an earlier answer would have left them. The prompt has to open with these: choice 4
    // with its own text in the box, and 122.0 as "122". The upper tempo is not set and its field
    // is empty.
    automixopts::planDramaturgy.exchange (4);
    automixopts::planBpmMin.exchange (122.0);

    MainRig::findButton (*main.getStatusBar(), "AUTOMIX")->triggerClick();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return main.getAutoMixPrompt() != nullptr; }));
    auto* prompt = main.getAutoMixPrompt();
    auto* src = prompt->getComboBoxComponent ("src");
    ASSERT_EQ (src->getNumItems(), 4);
    EXPECT_EQ (src->getItemText (1), tr ("Sammlung") + ": Abend");
    EXPECT_EQ (src->getItemText (2), tr ("Playlist") + ": Party");
    EXPECT_EQ (prompt->getComboBoxComponent ("dram")->getText(), tr ("Harmonische Reise"));
    EXPECT_EQ (prompt->getTextEditorContents ("bpmMin"), "122");
    EXPECT_EQ (prompt->getTextEditorContents ("bpmMax"), "");
    writeScreenshot (prompt->createComponentSnapshot (prompt->getLocalBounds()), "automix-prompt");

    // Cancel: the button goes off, the engine is not touched.
    prompt->exitModalState (0);
    // exitModalState() ends the prompt, but its callback runs from the message queue, so the
    // cancel is handled here.
    runPostedMessages();
    EXPECT_FALSE (main.getAutoMix()->enabled);
    EXPECT_FALSE (MainRig::findButton (*main.getStatusBar(), "AUTOMIX")->getToggleState());

    // "Aus": nothing planned, -1 stored, the variant stored all the same.
    main.autoMixPromptAnswered (1, {2, 0, 2, "", ""});
    EXPECT_TRUE (main.getAutoMix()->enabled);
    EXPECT_EQ (automixopts::planDramaturgy.load(), -1);
    EXPECT_EQ (automixopts::planVariant.load(), 2);
    // The fallback of 99 tells a stored -1 from a key that is missing.
    EXPECT_EQ (rig.settings()->getIntValue ("automixPlanDramaturgy", 99), -1);
    // Off again, so that the checks for false after the folder question do not meet a DJ left
    // running by this answer.
    main.getAutoMix()->setEnabled (false);

    // The folder item asks for a folder; a cancelled chooser switches off and keeps the plan.
    main.autoMixPromptAnswered (1, {3, 2, 0, "118", ""});
    auto* dialog = modals::waitFor<juce::DialogWindow>();
    ASSERT_NE (dialog, nullptr);
    auto* picker = dynamic_cast<FolderPicker*> (dialog->getContentComponent());
    ASSERT_NE (picker, nullptr);
    EXPECT_EQ (picker->mode, FolderPicker::Mode::folder);
    modals::closeAll();
    EXPECT_FALSE (main.getAutoMix()->enabled);
    // An empty File is how a cancelled choice arrives.
    main.autoMixFolderChosen (juce::File());
    EXPECT_FALSE (main.getAutoMix()->enabled);
    EXPECT_FALSE (MainRig::findButton (*main.getStatusBar(), "AUTOMIX")->getToggleState());
    // The plan of the answer {3, 2, 0, "118", ""} is stored before the folder is known: item 2
    // becomes choice 1, and 118 the lowest tempo. Cancelling the folder does not take it back.
    EXPECT_EQ (automixopts::planDramaturgy.load(), 1);
    EXPECT_EQ (automixopts::planBpmMin.load(), 118.0);
    main.autoMixFolderChosen (rig.home.get());
    EXPECT_TRUE (main.getAutoMix()->enabled);
}

//==============================================================================
TEST (MainComponentWindows, NewsAndStudioWindowsExistOnceAndGoOnTheNextPass)
{
    MainRig rig ({}, {"--open-news"});
    auto& main = rig.main();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return main.getNewsWindow() != nullptr; })) << "--open-news opens news after the build";
    auto* news = main.getNewsWindow();
    // Asking again while the window is open keeps the same window, which the unchanged pointer
    // shows.
    main.showNews();
    EXPECT_EQ (main.getNewsWindow(), news);
    EXPECT_EQ (news->getWidth(), 760);
    EXPECT_EQ (news->getName(), i18n::Localization::get().translate ("Neuigkeiten \xe2\x80\x93 Kavro Pro"));
    EXPECT_FALSE (news->getName().contains ("Neuigkeiten")) << "translated, here into the rig's language";
    EXPECT_TRUE (news->isUsingNativeTitleBar());
    pumpMessages (300);
    writeScreenshot (news->createComponentSnapshot (news->getLocalBounds()), "news-window");
    // Esc, as the desktop hands it to the window's focused view, closes it.
    ASSERT_NE (news->getPeer(), nullptr);
    news->toFront (true);
    EXPECT_TRUE (news->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey)));
    // The key press is still being handled by the window's own code when it asks to be closed.
    // Deleting it there would return into a destroyed object, so the deletion waits for a later
    // message.
    EXPECT_EQ (main.getNewsWindow(), news) << "not inside its own callback";
    ASSERT_TRUE (pumpMessagesUntil ([&] { return main.getNewsWindow() == nullptr; }));

    main.showVfxStudio();
    auto* studio = main.getVfxStudioWindow();
    ASSERT_NE (studio, nullptr);
    main.showVfxStudio();
    EXPECT_EQ (main.getVfxStudioWindow(), studio);
    // A SafePointer turns null when its component is deleted. It shows that the workspace went
    // with its window, and not just that the main component forgot the pointer.
    juce::Component::SafePointer<juce::Component> workspace (studio->getContentComponent());
    studio->closeButtonPressed();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return main.getVfxStudioWindow() == nullptr; }));
    EXPECT_EQ (workspace, nullptr);
    // After a close the studio can be opened again, with new content.
    main.showVfxStudio();
    ASSERT_NE (main.getVfxStudioWindow(), nullptr);
    EXPECT_NE (main.getVfxStudioWindow()->getContentComponent(), nullptr);
}

// Every window the main component and its panels open lies inside the screen it is on: the
// visuals studio and the show editor are wider than this 1280-pixel screen and shrink to it,
// the news stands centred on the main window. Escape, as the desktop hands it to a window,
// closes each window whose views take no Escape of their own.
TEST (MainComponentWindows, EveryWindowOpensInsideTheScreenAndEscapeClosesIt)
{
    MainRig rig;
    auto& main = rig.main();
    // Puts the main component into a real window, whose place on the screen the checks below
    // measure against. The content is not owned by it, because the rig deletes the component.
    juce::DocumentWindow host ("Kavro Pro", juce::Colours::black, 0);
    host.setContentNonOwned (&main, true);
    host.setVisible (true);
    const auto area = windowplacement::userAreaFor (host.getScreenBounds());
    ASSERT_FALSE (area.isEmpty());
    ASSERT_LT (area.getWidth(), 1320) << "the test needs a screen narrower than the studio";

    // An ASSERT leaves this lambda and not the test, and compiles because the lambda returns
    // nothing. The later steps therefore run on after a failure here.
    const auto expectInside = [&] (juce::Component* window, const char* what) {
        ASSERT_NE (window, nullptr) << what;
        EXPECT_TRUE (window->isShowing()) << what;
        EXPECT_TRUE (area.contains (window->getScreenBounds())) << what << ": " << window->getScreenBounds().toString() << " on " << area.toString();
        writeScreenshot (window->createComponentSnapshot (window->getLocalBounds()), juce::String ("window-") + what);
    };
    // Escape may delete a window or just hide it, and both count as closed. The SafePointer turns
    // null on deletion, so the wait does not touch a window that is gone.
    const auto escapeCloses = [] (juce::Component::SafePointer<juce::Component> window, const char* what) {
        ASSERT_NE (window->getPeer(), nullptr) << what;
        window->toFront (true);
        EXPECT_TRUE (window->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey))) << what;
        EXPECT_TRUE (pumpMessagesUntil ([&] { return window == nullptr || ! window->isShowing(); })) << what << " stays open";
    };

    main.showVfxStudio();
    auto* studio = main.getVfxStudioWindow();
    expectInside (studio, "studio");
    EXPECT_EQ (studio->getWidth(), area.getWidth());
    // A minimum width above the screen's would push the window back over the edge at the next
    // resize, however well it fitted when opened.
    EXPECT_LE (studio->getConstrainer()->getMinimumWidth(), area.getWidth());
    auto* workspace = dynamic_cast<vfx::VfxLiveWorkspace*> (studio->getContentComponent());
    ASSERT_NE (workspace, nullptr);
    workspace->openCodeEditor ({});
    expectInside (workspace->codeEditorWindow.getComponent(), "shader-studio");
    escapeCloses (workspace->codeEditorWindow.getComponent(), "shader studio");
    workspace->openShowEditor();
    expectInside (workspace->showEditorWindow.get(), "show-editor");
    escapeCloses (workspace->showEditorWindow.get(), "show editor");
    // Closed after the two windows that its workspace opened, since the workspace is needed to
    // reach them.
    escapeCloses (studio, "studio");
    EXPECT_TRUE (pumpMessagesUntil ([&] { return main.getVfxStudioWindow() == nullptr; }));

    main.showNews();
    expectInside (main.getNewsWindow(), "news");
    // Centred on the main window, give or take the frame the desktop will put round it.
    EXPECT_LE (main.getNewsWindow()->getScreenBounds().getCentre().getDistanceFrom (host.getScreenBounds().getCentre()), 30)
        << main.getNewsWindow()->getScreenBounds().toString() << " over " << host.getScreenBounds().toString();
    escapeCloses (main.getNewsWindow(), "news");

    main.openSettingsWindow (0);
    expectInside (main.getSettingsWindow(), "settings");
    escapeCloses (main.getSettingsWindow(), "settings");

    // The prompt lists the library's playlists, so the library has to be open first.
    ASSERT_TRUE (rig.waitForLibrary());
    main.promptAutoMixSource();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return main.getAutoMixPrompt() != nullptr; }));
    expectInside (main.getAutoMixPrompt(), "automix-prompt");
    escapeCloses (main.getAutoMixPrompt(), "automix prompt");

    auto* library = main.getLibraryPanel();
    ASSERT_NE (library, nullptr);
    library->openSetCreator();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return library->setCreatorWindow != nullptr; }));
    expectInside (library->setCreatorWindow.getComponent(), "set-creator");
    escapeCloses (library->setCreatorWindow.getComponent(), "set creator");
    // A dismissed dialog is deleted a message later; the set creator's must be gone while the
    // engine it plays through is still here.
    EXPECT_TRUE (pumpMessagesUntil ([&] { return library->setCreatorWindow == nullptr; }));

    // The panel is used without a window round it, and the id names no output of the engine; the
    // calibration window is expected to open all the same.
    vfx::VfxOutputRoutingPanel outputs (*main.getVfxEngine()->outputManager);
    outputs.openCalibration ("no-such-output");
    expectInside (outputs.calibrationWindow.get(), "calibration");
    escapeCloses (outputs.calibrationWindow.get(), "calibration");

    filepicker::chooseFolder ("Ordner", rig.home.get(), [] (const juce::File&) {});
    auto* picker = modals::waitFor<juce::DialogWindow>();
    expectInside (picker, "folder-picker");
    escapeCloses (picker, "folder picker");
    // Waits until no modal component is left, so the picker is out of the way before the main
    // window is taken apart.
    EXPECT_TRUE (pumpMessagesUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }));

    // Takes the main component out of the window before the window and then the rig are destroyed.
    host.clearContentComponent();
}

TEST (MainComponentWindows, AStartSwitchesEveryOutputOffAndStoresIt)
{
    // The last session quit with an output on; a start opens no output window for it.
    const auto outputsFile = [] { return vfx::VfxEngine::defaultFolder().getChildFile ("outputs.json"); };
    // The seed runs before the component is built, so the file is there for the start to find, as
    // if an earlier session had left it. The settings themselves are not needed.
    MainRig rig ([&] (juce::PropertiesFile&) {
        outputsFile().getParentDirectory().createDirectory();
        outputsFile().replaceWithText (R"({"outputs":[{"id":"on","name":"Beamer","enabled":true,"displayIndex":0},
                                                     {"id":"off","enabled":false,"displayIndex":0}]})");
    });
    // Read straight after the build, before the studio is opened, so it is the start that rewrote
    // the file. The name checked below shows that the rest of an entry survives.
    const auto stored = juce::JSON::parse (outputsFile());
    for (int i = 0; i < 2; ++i)
        EXPECT_FALSE ((bool) stored["outputs"][i]["enabled"]) << i;
    EXPECT_EQ (stored["outputs"][0]["name"].toString(), "Beamer");

    auto& main = rig.main();
    main.showVfxStudio();
    ASSERT_NE (main.getVfxStudioWindow(), nullptr);
    pumpMessages (300);
    // Output windows stand on the desktop by themselves, so they are looked for there, after the
    // studio has had 300 ms to bring one up.
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        EXPECT_EQ (dynamic_cast<vfx::VfxOutputWindow*> (juce::Desktop::getInstance().getComponent (i)), nullptr);
    auto* workspace = dynamic_cast<vfx::VfxLiveWorkspace*> (main.getVfxStudioWindow()->getContentComponent());
    ASSERT_NE (workspace, nullptr);
    ASSERT_FALSE (workspace->tiles.empty());
    // State 0 is off, and the button then offers the way on, "An".
    EXPECT_EQ (workspace->tiles[0]->outputState, 0);
    EXPECT_EQ (workspace->tiles[0]->powerButton.getButtonText(), tr ("An"));
}

namespace
{
// The update check a test answers: counts the calls and waits for the test's release.
struct FakeCheck
{
    // Puts itself in place of the update check for the whole process. It has to be made before the
    // rig, whose build starts a check, and then also outlives it.
    explicit FakeCheck (kavro::updates::UpdateInfo answerIn) : answer (std::move (answerIn))
    {
        // Runs on the check's own thread, and after a rebuild two can be in here at once. calls is
        // atomic, and the answer is copied under the mutex because the test may replace it
        // meanwhile. The count goes up before the wait, so a test can see that a check has begun
        // while it is still held.
        MainComponent::updateCheckFunction = [this] (const juce::String&, https::CancelToken*) {
            ++calls;
            release.wait (-1); // the end of the test releases it at the latest
            const std::lock_guard<std::mutex> lock (mutex);
            return answer;
        };
    }
    // The order counts. The signal frees the threads that wait, their end is waited for, up to 20
    // seconds, and then the function is taken away. It uses members of this object, so a thread
    // still inside it would read them after their destruction.
    ~FakeCheck()
    {
        release.signal();
        kavro::updates::Worker::waitForAbandonedThreads (20000);
        MainComponent::updateCheckFunction = nullptr;
    }

    void answerFromNowOn (kavro::updates::UpdateInfo next)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        answer = std::move (next);
    }

    std::mutex mutex;
    kavro::updates::UpdateInfo answer;
    std::atomic<int> calls { 0 };
    // Manual reset: one signal frees the checks that wait and lets later ones straight through,
    // until reset() closes the event again.
    juce::WaitableEvent release { true };
};

// Once the checks' threads have ended their answers are posted; once the posted messages ran,
// they are shown.
void waitForCheckAnswers()
{
    EXPECT_TRUE (pumpMessagesUntil ([] { return threadniceness::of ("Update check").empty(); }, 60000));
    runPostedMessages();
}

// The NEWS button shows a mark and the version in its tooltip when an update is known.
juce::String newsTooltip (MainComponent& main)
{
    // The button is found by the start of its text, because a mark can follow the word NEWS.
    for (auto* child : main.getStatusBar()->getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText().startsWith ("NEWS"))
            return button->getTooltip();
    return "no NEWS button";
}
} // namespace

TEST (MainComponentWindows, UpdateCheckMarksNewsOnlyForANewerManifestVersion)
{
    struct Case
    {
        bool found, available;
        bool marked;
    };
    // The version is "9.9.9" in all three cases, so the flags alone decide: a version that was
    // found but is not newer leaves the button unmarked, just as a failed search does.
    for (const auto& c : { Case {true, true, true}, Case {true, false, false}, Case {false, false, false} })
    {
        kavro::updates::UpdateInfo info;
        info.versionFound = c.found;
        info.updateAvailable = c.available;
        info.version = "9.9.9";
        FakeCheck check (info);
        // Released ahead of time, so the checks of this test return at once.
        check.release.signal();
        MainRig rig;
        ASSERT_TRUE (pumpMessagesUntil ([&] { return check.calls.load() == 1; }));
        waitForCheckAnswers();
        EXPECT_EQ (newsTooltip (rig.main()).contains ("9.9.9"), c.marked);

        // A rebuild: the new status bar starts unmarked and its own check marks it.
        rig.main().buildUi (false);
        // The second check's answer needs the message thread, which has not run since the rebuild,
        // so the new bar cannot be marked yet. A mark here would have been carried over from the
        // old bar.
        EXPECT_FALSE (newsTooltip (rig.main()).contains ("9.9.9"));
        ASSERT_TRUE (pumpMessagesUntil ([&] { return check.calls.load() == 2; }));
        waitForCheckAnswers();
        EXPECT_EQ (newsTooltip (rig.main()).contains ("9.9.9"), c.marked);
    }
}

TEST (MainComponentWindows, ACheckThatFailedAtStartIsTriedAgainAtTheNextBuild)
{
    FakeCheck check ({}); // offline: no manifest version
    check.release.signal();
    MainRig rig;
    ASSERT_TRUE (pumpMessagesUntil ([&] { return check.calls.load() == 1; }));
    waitForCheckAnswers();
    EXPECT_FALSE (newsTooltip (rig.main()).contains ("8.1"));

    kavro::updates::UpdateInfo online;
    online.versionFound = online.updateAvailable = true;
    online.version = "8.1";
    // Changed before the rebuild, since the new build starts the second check and that one should
    // get this answer.
    check.answerFromNowOn (online);
    rig.main().buildUi (false);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return newsTooltip (rig.main()).contains ("8.1"); }));
    // One call for each of the two builds: the failed check was not repeated in between.
    EXPECT_EQ (check.calls.load(), 2);
}

TEST (MainComponentWindows, UpdateAnswersReachTheCurrentStatusBarOrNothing)
{
    kavro::updates::UpdateInfo info;
    info.versionFound = info.updateAvailable = true;
    info.version = "7.0";
    FakeCheck check (info);
    {
        MainRig rig;
        ASSERT_TRUE (pumpMessagesUntil ([&] { return check.calls.load() == 1; }));
        // Rebuilt while the check runs: a second check runs beside it, and the answers mark
        // the new bar.
        rig.main().buildUi (false);
        // The release is still withheld, so reaching 2 means that both checks are held inside the
        // function. The one signal below then frees them together.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return check.calls.load() == 2; }));
        check.release.signal();
        ASSERT_TRUE (pumpMessagesUntil ([&] { return newsTooltip (rig.main()).contains ("7.0"); }));
    }
    // Closes the event again. Left open, it would let the third check answer at once, perhaps
    // before the component is gone.
    check.release.reset();
    {
        MainRig rig;
        // The count goes on from the first rig, which used two calls.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return check.calls.load() == 3; }));
        // The component goes while the check is held, and the signal follows after it, so the
        // answer is certain to come too late.
        rig.component.reset();
        check.release.signal();
        // The answer arrives after the component is gone and is dropped.
        waitForCheckAnswers();
    }
}
