// Panel wiring: every top-level panel built on the engines and joined to the rest of the
// program by its callbacks.
#include "app/MainComponent.h"
#include "app/CaptureRun.h"

#include "app/CommandLine.h"
#include "audio/AudioEngine.h"
#include "audio/PluginHost.h"
#include "automix/AutoMixEngine.h"
#include "core/SafeNumber.h"
#include "library/LibraryService.h"
#include "look/Localization.h"
#include "look/Tokens.h"
#include "ui/deck/DeckPanel.h"
#include "ui/deck/ParallelWaveformStrip.h"
#include "ui/library/BrowserPanel.h"
#include "ui/library/LibraryPanel.h"
#include "ui/library/LibrarySplitter.h"
#include "ui/mixer/FooterBar.h"
#include "ui/mixer/FxRackPanel.h"
#include "ui/mixer/MixerPanel.h"
#include "ui/mixer/StatusBar.h"

namespace
{
// Takes the total before the done count, the order the footer's struct is filled in; the analysis
// and stem providers below both convert through it.
FooterBar::AnalysisUiProgress footerProgress (int total, int done, const juce::String& text) { return { total, done, text }; }
} // namespace

// Replaces the whole set of panels, at the start and again on each design change. Every panel is
// made first, then addPanels() attaches them, then the status bar and the automatic DJ are wired,
// and the layout comes last. What must outlive a rebuild lives in the engines, the settings file
// or this component, and is handed to the new panels here.
void MainComponent::buildUi (bool firstBuild)
{
    auto& engine = *audioEngine;
    auto& library = *libraryService;
    auto* file = settings();
    auto& i18n = i18n::Localization::get();

    destroyPanels();

    statusBar = std::make_unique<StatusBar> (engine);

    const auto& commandLine = CommandLine::current();
    // The strip's start-up switches load and start the decks once, not on every rebuild.
    ParallelWaveformStrip::startArguments = firstBuild ? commandLine.arguments() : juce::StringArray();
    waveformStrip = std::make_unique<ParallelWaveformStrip> (engine, thumbnailCache);
    // The list is static, so it is filled only around the constructor; a strip built later finds
    // it empty.
    ParallelWaveformStrip::startArguments.clear();
    waveformStrip->onRowGridEditToggled = [this] (int row, bool on) {
        // The row comes from the strip and is used as an index, hence the range check. The strip
        // also exists before the deck panels do, so the entry may still be null.
        if (row >= 0 && row < 4 && deckPanels[row] != nullptr)
            deckPanels[row]->setGridEditActive (on);
    };

    for (int d = 0; d < 4; ++d)
    {
        deckPanels[d] = std::make_unique<DeckPanel> (engine, library, d, thumbnailCache);
        // The way back of the link above: a deck reports its grid edit to its row of the strip. d
        // is captured by value because the loop is over when this runs.
        deckPanels[d]->onGridEditChanged = [this, d] (bool on) {
            if (waveformStrip != nullptr)
                waveformStrip->setGridEditEnabled (d, on);
        };
        deckPanels[d]->attachSettings (file);
    }

    mixerPanel = std::make_unique<MixerPanel> (engine);
    // Not tied to the first build: the switch picks the tab again after each rebuild.
    if (CommandLine::current().hasValue (switches::mixerTab))
        mixerPanel->setView ((MixerPanel::View) capture::mixerView (CommandLine::current().value (switches::mixerTab)));

    for (int k = 0; k < 5; ++k)
        fxRacks[k] = std::make_unique<FxRackPanel> (engine, *pluginHost, k);
    // The plug-ins live in the engine's slots and survive a rebuild: restore them once only.
    if (firstBuild)
        for (auto& rack : fxRacks)
            rack->restorePluginFromSettings (file);

    libraryTabs = std::make_unique<juce::TabbedComponent> (juce::TabbedButtonBar::TabsAtTop);
    libraryTabs->setTabBarDepth (26);
    libraryTabs->setOutline (0);
    libraryTabs->setColour (juce::TabbedComponent::backgroundColourId, tokens::backgroundPanel);
    // Raw pointers for access only: the tabs own both panels, through the true passed to addTab,
    // and delete them.
    libraryPanel = new LibraryPanel (engine, library);
    browserPanel = new BrowserPanel (engine, library, file);
    libraryTabs->addTab (i18n.translate ("BIBLIOTHEK"), tokens::backgroundPanel, libraryPanel, true);
    libraryTabs->addTab (i18n.translate ("DATEIEN"), tokens::backgroundPanel, browserPanel, true);

    // Read at each build, so a rebuild returns to the stored layout, not to a height that was
    // never saved.
    if (file != nullptr)
    {
        libraryHeight = safenumber::intValue (*file, "libraryHeight", 0);
        libraryCollapsed = file->getBoolValue ("libraryCollapsed", false);
    }
    if (commandLine.has (switches::maximizeLibrary))
        libraryHeight = 600;
    // Applied after the stored height and the maximize switch, so it overrides both. The last
    // value that parses wins, and none goes below 60: 40 becomes 60, and a following 300 gives
    // 300.
    for (const auto& value : commandLine.values (switches::libraryHeight))
        if (const auto height = safenumber::parseInt (value))
            libraryHeight = juce::jmax (60, *height);

    librarySplitter = std::make_unique<LibrarySplitter>();
    librarySplitter->onToggle = [this] { setLibraryCollapsed (! libraryCollapsed, true); };
    librarySplitter->onDrag = [this] (int dy) {
        splitterDragging = true;
        adjustLibraryHeight (dy);
    };
    librarySplitter->onDragEnd = [this] {
        // Cleared before resized(), so that this layout pass already sees the drag as ended.
        splitterDragging = false;
        resized();
        saveLibraryLayout();
    };
    showCollapseStateOnSplitter();

    footerBar = std::make_unique<FooterBar> (engine);
    footerBar->trackCountProvider = [this] { return libraryPanel != nullptr ? (int) libraryPanel->rows.size() : 0; };
    footerBar->totalSecondsProvider = [this] { return libraryPanel != nullptr ? libraryPanel->totalSeconds : 0.0; };
    footerBar->sourceNameProvider = [this] {
        // An id of 0 means no container is selected. That case, and an id no longer in the list,
        // end at the name for all tracks.
        if (libraryPanel != nullptr && libraryPanel->selectedContainerId != 0)
            for (const auto& container : libraryPanel->containers)
                if (container.id == libraryPanel->selectedContainerId)
                    return container.name;
        return i18n::Localization::get().translate ("Alle Tracks");
    };
    footerBar->analysisProgressProvider = [this] {
        if (auto* analysis = libraryService->getAnalysisEngine())
        {
            const auto p = analysis->getProgress();
            return footerProgress (p.total, p.done, p.currentName);
        }
        return FooterBar::AnalysisUiProgress {};
    };
    footerBar->stemProgressProvider = [this] {
        const auto p = audioEngine->stemEngine.getBatchProgress();
        return footerProgress (p.total, p.done, p.currentName);
    };
    // A new footer knows no notices, so those still valid are set again.
    footerBar->setNotice (FooterBar::Notice::library, libraryNotice);
    showSettingsNotice();

    addPanels();

    statusBar->onOpenSettings = [this] { openSettingsWindow (0); };
    statusBar->onOpenNews = [this] { showNews(); };
    // A finished recording names its file where the user looks for the program's state.
    statusBar->onRecordingSaved = [this] (const juce::File& recording) {
        if (footerBar != nullptr)
            footerBar->showNotice (i18n::Localization::get().translate ("Aufnahme gespeichert: ") + recording.getFullPathName());
    };

    startStartupUpdateCheck();
    // Posted, so the window opens after this build has returned; the safe pointer drops the call
    // if the component is gone by then.
    if (commandLine.has (switches::openNews))
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MainComponent> (this)] {
            if (safe != nullptr)
                safe->showNews();
        });

    if (autoMix != nullptr)
    {
        // Switching on only asks for a source. The engine is enabled once the prompt is answered,
        // and a cancelled prompt sets the button back.
        statusBar->onAutoMixToggled = [this] (bool on) {
            if (on)
                promptAutoMixSource();
            else
                autoMix->setEnabled (false);
        };
        statusBar->setAutoMixActive (autoMix->enabled);
        statusBar->onOpenVfxStudio = [this] { showVfxStudio(); };
        // masterTempoEdited() stores under the same key, so an edited tempo survives a rebuild;
        // without a stored value the engine keeps its own.
        if (file != nullptr)
            autoMix->setTargetBpm (safenumber::doubleValue (*file, "autoMixMasterBpm", autoMix->targetBpm));
        statusBar->setMasterBpm (autoMix->targetBpm);
        statusBar->onMasterBpmChanged = [this] (double bpm) { masterTempoEdited (bpm); };
        // The automatic DJ outlives the panels and may report while they are being replaced, hence
        // the null checks.
        autoMix->onStateChanged = [this] {
            if (statusBar != nullptr)
                statusBar->setAutoMixActive (autoMix->enabled);
            if (mixerPanel != nullptr)
                mixerPanel->setMirrorFromEngine (autoMix->enabled);
        };
        // Set once by hand, since the callback reports only later changes and a rebuild can happen
        // during a running mix.
        mixerPanel->setMirrorFromEngine (autoMix->enabled);
    }

    setDeckViewCount (deckViewCount, false);
    if (libraryOpen && libraryPanel != nullptr)
        libraryPanel->refresh();
    resized();
    repaint();
}

// Dereferences every panel without a check, so all of them must have been built before.
void MainComponent::addPanels()
{
    // Back to front.
    addAndMakeVisible (*statusBar);
    addAndMakeVisible (*waveformStrip);
    for (auto& panel : deckPanels)
        addAndMakeVisible (*panel);
    addAndMakeVisible (*mixerPanel);
    for (auto& rack : fxRacks)
        addAndMakeVisible (*rack);
    addAndMakeVisible (*libraryTabs);
    addAndMakeVisible (*librarySplitter);
    addAndMakeVisible (*footerBar);
    applyPanelLayers();
}

void MainComponent::masterTempoEdited (double bpm)
{
    const bool autoMixDrives = autoMix != nullptr && autoMix->enabled;
    if (autoMix != nullptr)
        autoMix->setTargetBpm (bpm);

    // Without the automatic DJ the master deck follows the tempo itself.
    if (audioEngine != nullptr && ! autoMixDrives)
    {
        auto& master = audioEngine->getDeck (audioEngine->masterDeckIndex.load());
        // A track of 125 BPM at a master tempo of 128 gets the ratio 1.024. An unknown tempo of 0
        // leaves the pitch alone and avoids the division; extreme ratios are held between a
        // quarter and four times the speed.
        if (const double trackBpm = master.trackBpm.load(); trackBpm > 0.0)
            master.setPitchRatio (juce::jlimit (0.25, 4.0, bpm / trackBpm));
    }

    if (auto* file = settings())
        file->setValue ("autoMixMasterBpm", bpm);
}

// Also runs before the first build, where every pointer is still null and nothing happens. The
// footer goes first because its providers read the library panel.
void MainComponent::destroyPanels()
{
    footerBar.reset();
    libraryTabs.reset();
    // Deleted with the tabs above; nulled so that the checks in the callbacks hold until the next
    // build.
    libraryPanel = nullptr;
    browserPanel = nullptr;
    waveformStrip.reset();
    for (auto& panel : deckPanels)
        panel.reset();
    mixerPanel.reset();
    for (auto& rack : fxRacks)
        rack.reset();
    statusBar.reset();
}
