// Construction and ownership: the start-up order of the running program, the library start
// and the one-second housekeeping.
#include "app/MainComponent.h"

#include "app/CommandLine.h"
#include "app/NewsWindow.h"
#include "app/StartUp.h"
#include "app/UiStallWatchdog.h"
#include "audio/AudioEngine.h"
#include "audio/PluginHost.h"
#include "audio/RecordingRecovery.h"
#include "automix/AutoMixEngine.h"
#include "core/SafeNumber.h"
#include "core/SafeXml.h"
#include "library/LibraryService.h"
#include "look/Localization.h"
#include "look/OptionIO.h"
#include "look/OptionStores.h"
#include "look/SettingsFile.h"
#include "look/Tokens.h"
#include "look/WaveProfile.h"
#include "midi/MidiActionRegistry.h"
#include "midi/MidiMapper.h"
#include "ui/deck/DeckPanel.h"
#include "ui/deck/ParallelWaveformStrip.h"
#include "ui/deck/WaveformView.h"
#include "ui/library/LibraryPanel.h"
#include "ui/library/LibrarySplitter.h"
#include "ui/mixer/FooterBar.h"
#include "ui/settings/SettingsPanel.h"
#include "ui/mixer/FxRackPanel.h"
#include "ui/mixer/MixerPanel.h"
#include "ui/mixer/StatusBar.h"
#include "updates/Worker.h"
#include "vfx/engine/VfxEngine.h"
#include "vfx/live/VfxStudioWindow.h"

MainComponent::MainComponent (juce::ApplicationProperties& propertiesIn) : properties (propertiesIn)
{
    glFrames.owner = this;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    auto* file = settings();
    // The stored language first: everything built below (the MIDI catalogue among it) is
    // built in it.
    if (file != nullptr)
        i18n::Localization::get().setLanguage (i18n::Localization::fromCode (file->getValue ("language", "en")));
    {
        const auto deviceState = file != nullptr ? safexml::parse (file->getValue ("audioDeviceState"), settingsfile::maxBytes, safexml::References::anyTextCharacter) : nullptr;
        audioEngine = std::make_unique<AudioEngine> (deviceState.get());
    }
    audioEngine->deviceManager.addChangeListener (this);
    settingsfile::writeState().addChangeListener (this);

    libraryService = std::make_unique<LibraryService> (*audioEngine);
    pluginHost = std::make_unique<PluginHost> (file);
    autoMix = std::make_unique<AutoMixEngine> (*audioEngine, *libraryService);
    vfxEngine = std::make_unique<vfx::VfxEngine> (*audioEngine);
    // Outputs come back off: a start opens no output window, and the visual they showed
    // was the last session's.
    vfxEngine->outputManager->switchAllOff();

    midiRegistry = std::make_unique<MidiActionRegistry> (makeMidiTargets (*audioEngine));
    midiMapper = std::make_unique<MidiMapper> (*midiRegistry, file);
    midiMapper->attachToDeviceManager (audioEngine->deviceManager);

    if (file != nullptr)
    {
        // A settings file without the key starts with two decks; only a missing file gives four.
        deckViewCount = safenumber::intValue (*file, "deckView", 2) == 2 ? 2 : 4;
        if (CommandLine::current().has (switches::decks2))
            deckViewCount = 2;
        themeIndex = safenumber::intValue (*file, "themeIndex", 0);
        WaveformView::sharedWindowSeconds.exchange (
            optionio::readDouble (*file, "stripWindowSeconds", WaveformView::sharedWindowSeconds.load(), 2.0, 32.0));
        WaveformView::sharedFullTrack.exchange (false);

        // Before the snapshot and before loading, so that a stored value still wins.
        waveprofile::mini.colourStyle.exchange (2);
        factoryDefaults = optionstores::createFactoryDefaults();

        optionstores::loadAll (file);
        applyTransportOptions();
        loadMixerAndFxState (*file);
    }

    buildUi (true);
    // A capture run beside the program leaves the program's recording alone.
    if (! CommandLine::current().isCaptureRun())
        recoverUnfinishedRecording();
    installOptionCallbacks();
    startLibrary();
    installPerformanceCallback();

    watchdog = std::make_unique<UiStallWatchdog>();
    watchdog->startThread();
    startTimer (1000);
    setSize (1440, 900);

    if (! CommandLine::current().hasValue (switches::snapshot))
        applyGpuAcceleration();
}

void MainComponent::recoverUnfinishedRecording()
{
    const auto journal = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                             .getChildFile ("KavroPro")
                             .getChildFile ("recording.journal");
    if (! RecordingRecovery::hasJournals (journal))
    {
        audioEngine->recorder.setJournalFile (journal);
        return;
    }
    // A recording the last run did not end (killed, the machine switched off) is mended on a
    // thread of its own while the window shows. Its journal stays its own until then: a
    // recording started meanwhile gets its journal once the repair is through. A journal of
    // the older form is acted on only for a recording in a folder the recorder uses.
    const juce::Array<juce::File> recorderFolders { StatusBar::recordingFolder(), StatusBar::defaultRecordingFolder() };
    const juce::Component::SafePointer<MainComponent> self (this);
    recordingRecovery = std::make_unique<RecordingRecovery> (journal, recorderFolders, [self, journal] (const std::vector<recordingrepair::Recovery>& recoveries, bool stopped) {
        if (self == nullptr || stopped)
            return;
        self->audioEngine->recorder.setJournalFile (journal);
        for (const auto& recovery : recoveries)
            if (recovery.result.outcome == recordingrepair::Outcome::repaired && self->statusBar != nullptr)
                self->statusBar->showNotice (StatusBar::recoveredText (recovery.file, recovery.result.seconds));
    });
}

void MainComponent::loadMixerAndFxState (juce::PropertiesFile& file)
{
    using namespace optionio;
    auto& engine = *audioEngine;
    loadCrossfaderState (file);

    // The filter switch became on by default once; a user's later "off" must stay off.
    if (! file.getBoolValue ("mixerBandFilterDefaultOnMigrated", false))
    {
        for (int j = 0; j < 4; ++j)
            file.setValue ("mixerBand" + juce::String (j) + ".filter", true);
        file.setValue ("mixerBandFilterDefaultOnMigrated", true);
    }
    for (int j = 0; j < 4; ++j)
    {
        auto& strip = engine.getChannelStrip (j);
        const auto prefix = "mixerBand" + juce::String (j);
        strip.highOn.exchange (readBool (file, prefix + ".high", true));
        strip.midOn.exchange (readBool (file, prefix + ".mid", true));
        strip.lowOn.exchange (readBool (file, prefix + ".low", true));
        strip.filterOn.exchange (readBool (file, prefix + ".filter", true));
    }

    for (int i = 0; i < 5; ++i)
    {
        auto& unit = engine.fxUnits[i];
        const auto prefix = "fx" + juce::String (i);
        unit.type.exchange (readInt (file, prefix + ".type", unit.type.load(), 0, FxUnit::numEffects - 1));
        unit.enabled.exchange (readBool (file, prefix + ".on", unit.enabled.load()));
        unit.param1.exchange ((float) readDouble (file, prefix + ".p1", unit.param1.load(), 0.0, 1.0));
        unit.param2.exchange ((float) readDouble (file, prefix + ".p2", unit.param2.load(), 0.0, 1.0));
        unit.mix.exchange ((float) readDouble (file, prefix + ".mix", unit.mix.load(), 0.0, 1.0));
    }
}

void MainComponent::loadCrossfaderState (juce::PropertiesFile& file)
{
    using namespace optionio;
    auto& engine = *audioEngine;
    engine.crossfaderCurve.exchange (readInt (file, "mixerXfCurve", 0, 0, 2));
    for (int j = 0; j < 4; ++j)
        engine.crossfaderAssign[j].exchange (readInt (file, "mixerXfAssign" + juce::String (j), engine.crossfaderAssign[j].load(), 0, 2));
}

void MainComponent::startLibrary()
{
    auto* file = settings();
    const auto database = file != nullptr ? file->getFile().getSiblingFile ("library.db")
                                          : juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                                                .getChildFile ("KavroPro")
                                                .getChildFile ("library.db");

    // A capture run may run beside the program itself: the library's safety copy and its
    // background work stay with that program.
    const bool guest = CommandLine::current().isCaptureRun();
    const juce::Component::SafePointer<MainComponent> self (this);
    libraryService->onEditFailed = [self] (LibraryService::WriteProblem problem) {
        if (self != nullptr)
            self->showLibraryNotice (LibraryService::describe (problem)
                                     + i18n::Localization::get().translate (": \xc3\x84nderung nicht gespeichert."));
    };
    libraryService->onWritesRestored = [self] {
        if (self != nullptr && ! self->libraryService->isReadOnly())
            self->showLibraryNotice ({});
    };
    libraryService->start (
        database,
        [safe = juce::Component::SafePointer<MainComponent> (this)] (juce::String error) {
            if (safe != nullptr)
                safe->libraryStarted (error);
        },
        guest);
}

void MainComponent::libraryStarted (const juce::String& error)
{
    auto& i18n = i18n::Localization::get();
    if (error.isNotEmpty())
    {
        // What still works is said as well: the decks play files loaded straight from disk.
        const auto stillWorks = i18n.translate ("Bibliothek nicht verf\xc3\xbc" "gbar: Decks, Mixer, Effekte und Aufnahme funktionieren weiter.");
        showLibraryNotice (stillWorks);
        juce::AlertWindow::showMessageBoxAsync (
            juce::MessageBoxIconType::WarningIcon, i18n.translate ("Bibliothek"),
            i18n.translate ("Die Musikbibliothek konnte nicht ge\xc3\xb6" "ffnet werden.\nCues, Loops und die Track-Liste stehen in "
                            "dieser Sitzung nicht zur Verf\xc3\xbc" "gung.\n\nDetails: ")
                + error + "\n\n" + stillWorks,
            {});
        autosaveArmed = true;
        return;
    }
    if (libraryService->isReadOnly())
        showLibraryNotice (i18n.translate ("Bibliothek schreibgesch\xc3\xbctzt: \xc3\x84nderungen werden nicht gespeichert."));

    libraryOpen = true;
    if (libraryPanel != nullptr)
        libraryPanel->refresh();
    restoreSession();

    // The restored files load meanwhile; an earlier save would find the decks still empty.
    juce::Timer::callAfterDelay (4000, [safe = juce::Component::SafePointer<MainComponent> (this)] {
        if (safe != nullptr)
            safe->autosaveArmed = true;
    });
}

void MainComponent::paint (juce::Graphics& g) { g.fillAll (tokens::backgroundPrimary); }

void MainComponent::timerCallback()
{
    for (int d = 0; d < 4; ++d)
    {
        auto& deck = audioEngine->getDeck (d);
        deck.collectRetiredTracks();
        deck.collectRetiredStems();
        audioEngine->samplers[d].collectRetiredBuffers();
    }
    for (auto& slot : audioEngine->pluginSlots)
        slot.collectRetired();

    if (autoMix == nullptr || ! autoMix->enabled)
        audioEngine->maintainSyncMaster();

    syncAutoMixStemView();
    autosaveSessionIfChanged();
}

void MainComponent::showLibraryNotice (const juce::String& text)
{
    libraryNotice = text;
    if (footerBar != nullptr)
        footerBar->setNotice (FooterBar::Notice::library, text);
}

void MainComponent::showSettingsNotice()
{
    if (footerBar == nullptr)
        return;
    juce::String text;
    if (settingsfile::lastWriteFailed())
        text = SettingsPanel::unsavedText();
    else if (const auto leftOut = settingsfile::lastLeftOut(); ! leftOut.isEmpty())
    {
        // The cause as it is: a count limit says so, not a size that was never reached.
        const auto* cause = settingsfile::lastLeftOutLimits().size ? i18n::mark ("Zu groß für die Einstellungsdatei, nicht gespeichert: ")
                                                                   : i18n::mark ("Zu viele Einträge für die Einstellungsdatei, nicht gespeichert: ");
        text = i18n::Localization::get().translate (juce::String::fromUTF8 (cause)) + startup::namesForScreen (leftOut);
    }
    footerBar->setNotice (FooterBar::Notice::settings, text);
}

void MainComponent::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &settingsfile::writeState())
    {
        showSettingsNotice();
        return;
    }
    auto* file = settings();
    if (file == nullptr)
        return;
    if (const auto state = audioEngine->deviceManager.createStateXml())
        file->setValue ("audioDeviceState", state.get());
    else
        file->removeValue ("audioDeviceState");
    settingsfile::saveIfNeeded (*file);
}
