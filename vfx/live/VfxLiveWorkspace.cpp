/*
 * Joins the parts of the live window: shader library, preview with transition controls, monitor
 * tiles, parameter inspector and saved shows. Changes in the inspector run through
 * rebuildLiveParams() to the preview and the engine, while applySelected() sends the same source
 * and values to a monitor as a transition. A timer looks for monitor changes, drives the
 * thumbnails and ticks the show session, which reaches back into the workspace through callbacks
 * set in the constructor. These paths share the selected script, its live source and the selected
 * monitor, all on the message thread.
 */
#include "vfx/live/VfxLiveWorkspace.h"

#include "look/Localization.h"
#include "look/Tokens.h"
#include "look/ZelLookAndFeel.h"
#include "vfx/engine/Isf.h"
#include "vfx/engine/ScriptRepository.h"
#include "vfx/engine/VfxEngine.h"
#include "vfx/engine/VfxOutputManager.h"
#include "vfx/live/ShowParameterInspector.h"
#include "look/WindowPlacement.h"

#include <cstdio>

namespace vfx
{
namespace
{
juce::String tr (const char* german) { return i18n::Localization::get().translate (german); }

void styleHeading (juce::Label& label, const char* german)
{
    label.setText (tr (german), juce::dontSendNotification);
    label.setColour (juce::Label::textColourId, tokens::textSecondary);
    label.setFont (juce::Font (11.0f, juce::Font::bold));
}

void styleAccentButton (juce::TextButton& b)
{
    b.setColour (juce::TextButton::buttonColourId, tokens::accentPrimary.withAlpha (0.22f));
    b.setColour (juce::TextButton::textColourOffId, tokens::accentPrimary);
}

/** Takes up to `amount` from the top of the area, never below 0. */
juce::Rectangle<int> takeTop (juce::Rectangle<int>& area, int amount) { return area.removeFromTop (juce::jlimit (0, area.getHeight(), amount)); }
} // namespace

// The thumbnail store is not given the renderer itself but three callbacks: one loads a source,
// one reports the program's state and one requests a picture file. The shows live in the "shows"
// folder below the repository root.
VfxLiveWorkspace::VfxLiveWorkspace (VfxEngine& e)
    : engine (e),
      outputs (*e.outputManager),
      thumbnails (*e.repository, *e.outputManager,
                  { [this] (const juce::String& source) { thumbnailRenderer.setShaderSource (source); },
                    [this] { return thumbnailProgram(); },
                    [this] (const juce::File& file, int size, std::function<void (bool)> done) {
                        thumbnailRenderer.requestThumbnail (file, size, std::move (done));
                    } }),
      shows (*e.repository, *e.outputManager, e.repository->root.getChildFile ("shows"))
{
    setOpaque (true);

    // These callbacks capture the engine and not the workspace, because the output manager belongs
    // to the engine and keeps them after this window has gone.
    outputs.sceneResolver = [&e] (VisualScene& scene) { e.resolveScene (scene); };
    outputs.snapshotProvider = [&e] { return e.getSnapshot(); };
    snapshotSource = [&e] { return e.getSnapshot(); };
    preview.featureProvider = snapshotSource;
    thumbnailRenderer.featureProvider = snapshotSource;
    addAndMakeVisible (thumbnailRenderer);
    // Library cards are matched by script id, so only those of the changed script repaint. Tiles
    // and the show editor are not matched and repaint whole.
    thumbnails.onPictureChanged = [this] (const juce::String& scriptId) {
        for (auto& card : cards)
            if (card->id == scriptId)
                card->repaint();
        for (auto& tile : tiles)
            tile->repaint();
        if (showEditor != nullptr)
            showEditor->repaint();
    };

    styleHeading (visualsHeading, "VISUALS");
    styleHeading (previewHeading, "VORSCHAU · ÜBERGANG");
    styleHeading (outputsHeading, "AUSGÄNGE · MONITORE");
    styleHeading (liveHeading, "LIVE-EINSTELLUNGEN");
    for (auto* l : { &visualsHeading, &previewHeading, &outputsHeading, &liveHeading })
        addAndMakeVisible (*l);

    searchBox.setTextToShowWhenEmpty (tr ("Suchen …"), ZelLookAndFeel::hintColour());
    searchBox.setColour (juce::TextEditor::backgroundColourId, tokens::insetBox);
    searchBox.setColour (juce::TextEditor::outlineColourId, tokens::borderSubtle);
    searchBox.onTextChange = [this] { rebuildLibrary(); };
    addAndMakeVisible (searchBox);
    libraryViewport.setViewedComponent (&libraryContent, false);
    libraryViewport.setScrollBarsShown (true, false);
    addAndMakeVisible (libraryViewport);
    addAndMakeVisible (preview);

    transitionHeading.setText (tr ("Übergang"), juce::dontSendNotification);
    transitionHeading.setColour (juce::Label::textColourId, tokens::textSecondary);
    addAndMakeVisible (transitionHeading);
    transitionBox.setColour (juce::ComboBox::backgroundColourId, tokens::insetBox);
    transitionBox.addItemList ({ "Cut", "Crossfade", "Dip to Black", "Dip to White", "Wipe" }, 1);
    // Item ids start at 1, as a combo box uses 0 for no selection, so 2 is "Crossfade".
    // applySelected() subtracts 1 and casts to TransitionType, so the order of the items has to
    // follow that enum.
    transitionBox.setSelectedId (2, juce::dontSendNotification);
    addAndMakeVisible (transitionBox);
    durationHeading.setText (tr ("Dauer"), juce::dontSendNotification);
    durationHeading.setColour (juce::Label::textColourId, tokens::textSecondary);
    addAndMakeVisible (durationHeading);
    durationSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    durationSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 62, 20);
    durationSlider.setTextValueSuffix (" ms");
    durationSlider.setRange (0.0, 3000.0, 50.0);
    durationSlider.setValue (800.0, juce::dontSendNotification);
    durationSlider.getProperties().set ("slimSlider", true);
    durationSlider.setScrollWheelEnabled (false);
    durationSlider.setColour (juce::Slider::trackColourId, tokens::accentPrimary);
    durationSlider.setColour (juce::Slider::backgroundColourId, juce::Colour (0xff30353e));
    durationSlider.setColour (juce::Slider::textBoxTextColourId, tokens::textPrimary);
    durationSlider.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    durationSlider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    addAndMakeVisible (durationSlider);
    styleAccentButton (applyButton);
    applyButton.setButtonText (tr ("▶ Übernehmen"));
    applyButton.onClick = [this] { applySelected(); };
    addAndMakeVisible (applyButton);
    messageLabel.setColour (juce::Label::textColourId, tokens::accentPrimary);
    messageLabel.setJustificationType (juce::Justification::centredLeft);
    messageLabel.setFont (juce::Font (11.0f));
    addAndMakeVisible (messageLabel);

    tilesViewport.setViewedComponent (&tilesContent, false);
    tilesViewport.setScrollBarsShown (true, false);
    addAndMakeVisible (tilesViewport);
    detectButton.setColour (juce::TextButton::buttonColourId, tokens::backgroundPanel);
    detectButton.setColour (juce::TextButton::textColourOffId, tokens::textPrimary);
    detectButton.setButtonText (tr ("⟲ Erkennen"));
    detectButton.setTooltip (tr ("Monitore neu erkennen und Display-Nummern auf den echten Bildschirmen anzeigen"));
    // The tiles are rebuilt first, so the numbers go up for the monitors present now.
    detectButton.onClick = [this] {
        rebuildMonitors();
        identifyMonitors();
    };
    addAndMakeVisible (detectButton);
    addAndMakeVisible (inspector);

    // Uniforms and code literals arrive separately, but both end in rebuildLiveParams(), which
    // makes the source and the values anew from the stored state.
    inspector.onUniformsChanged = [this] (std::vector<StaticUniform> list) {
        liveUniforms = std::move (list);
        rebuildLiveParams();
    };
    inspector.onConstantsChanged = [this] (std::vector<double> values) {
        liveConstantValues = std::move (values);
        rebuildLiveParams();
    };
    inspector.onSavePreset = [this] (juce::String name) { savePreset (name); };
    inspector.onPresetSelected = [this] (juce::String id) { loadPreset (id); };
    inspector.onDeletePreset = [this] (juce::String id) { deletePreset (id); };

    meterLabel.setColour (juce::Label::textColourId, tokens::textSecondary);
    meterLabel.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (meterLabel);
    styleAccentButton (showButton);
    showButton.setButtonText (tr ("◉ Show"));
    showButton.setTooltip (tr ("Show-Generator: Shader-Ablauf mit Dauer, Übergängen, Ziel-Monitor und Loop"));
    showButton.onClick = [this] { openShowEditor(); };
    addAndMakeVisible (showButton);

    engine.repository->addChangeListener (this);

    styleHeading (showsHeading, "GESPEICHERTE SHOWS");
    addAndMakeVisible (showsHeading);
    addAndMakeVisible (showsSlot);
    // The session has no reference to the workspace. It asks for the selection and live values,
    // builds scenes and shows messages through these callbacks, which capture this and so must not
    // be called once the workspace has gone.
    shows.makeDisplayLive = [this] (int displayIndex) { return makeOutputLive (displayIndex); };
    shows.buildNodeScene = [this] (const juce::String& scriptId, const juce::var& params, const juce::String& outputId, const juce::String& source) {
        return buildNodeScene (scriptId, params, outputId, source);
    };
    shows.showInPreview = [this] (const juce::String& source, const juce::var& params) { showVisual (preview, source, params); };
    shows.refreshMonitorInfo = [this] { refreshMonitorInfo(); };
    shows.showMessage = [this] (const juce::String& text) { messageLabel.setText (text, juce::dontSendNotification); };
    shows.selectedScriptId = [this] { return selectedScriptId; };
    shows.selectedMonitor = [this] { return selectedMonitor; };
    shows.liveValues = [this] { return inspector.currentValues(); };
    // Returns the source with the changed literals patched in, not the script as stored.
    shows.liveSource = [this] { return liveSource; };
    shows.thumbFor = [this] (const juce::String& scriptId) { return thumbFor (scriptId); };
    shows.makeInspector = [] { return std::unique_ptr<ShowNodeInspector> (std::make_unique<ShowParameterInspector>()); };
    showsList = std::make_unique<ShowsList> (shows);
    showsSlot.addAndMakeVisible (*showsList);

    rebuildLibrary();
    rebuildMonitors();
    // Setting the size runs resized() at once, and that uses showsList without a null check, so
    // the list has to exist before this line.
    setSize (1320, 840);
    // Eight ticks a second put show steps about 125 ms apart, so a node's end is noticed up to
    // that much late.
    startTimerHz (8);
}

VfxLiveWorkspace::~VfxLiveWorkspace()
{
    // The timer and the repository are cut off first, so neither calls into a workspace that is
    // partly taken down.
    stopTimer();
    engine.repository->removeChangeListener (this);
    identifyWindows.clear();
    // This window is held by a plain new and not by a smart pointer, so it has to be deleted here.
    // If it was closed before, the pointer is null and the delete does nothing.
    delete codeEditorWindow.getComponent();
    // The editor's content and the list both refer to the show session, so they go while it is
    // still alive.
    showEditorWindow.reset();
    showsList.reset();
}

void VfxLiveWorkspace::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The thumbnails hear of the change before the cards are made again, so new cards do not start
    // from their old state.
    thumbnails.sourcesChanged();
    rebuildLibrary();
}

juce::String VfxLiveWorkspace::displaySignature() const
{
    // Two displays give, for example, "A1920x1080;B1280x720;". A changed name, size, order or
    // count alters the string; a display that is only moved does not.
    juce::String s;
    for (const auto& d : outputs.displays())
        s << d.name << d.width << "x" << d.height << ";";
    return s;
}

void VfxLiveWorkspace::timerCallback()
{
    // At most one of the two runs per tick. A changed set of displays needs new tiles, while a
    // changed output state needs only their info refreshed.
    if (displaySignature() != monitorSignature)
        rebuildMonitors();
    else if (outputsSignature() != shownOutputs)
        refreshMonitorInfo();
    const auto snapshot = engine.getSnapshot();
    driveThumbnails (juce::Time::getMillisecondCounterHiRes());
    // The counts are signed here and unsigned in the session. A negative count would turn into a
    // huge number in the cast and make a node's length look used up, so it is raised to 0 first.
    shows.tick ((std::uint64_t) std::max<std::int64_t> (0, snapshot.beatCount), (std::uint64_t) std::max<std::int64_t> (0, snapshot.barCount));
    // Tiles with an enabled output repaint on each tick, so they follow the running picture; the
    // others wait for a change.
    for (auto& tile : tiles)
        if (tile->outputEnabled)
            tile->repaint();
    // Read after the tick, so the suffix tells the show's state as this tick left it.
    meterLabel.setText (meterText (snapshot.bpm, snapshot.masterRms, (int) tiles.size(), shows.meterSuffix()),
                        juce::dontSendNotification);
}

juce::String VfxLiveWorkspace::meterText (float bpm, float rms, int monitors, const juce::String& suffix)
{
    char tempo[32];
    // %g drops trailing zeros: 120 prints as "120" and 127.5 as "127.5". It gives at most six
    // significant digits, so the buffer is ample.
    std::snprintf (tempo, sizeof (tempo), "%g", (double) bpm);
    return "BPM " + juce::String (tempo) + "    RMS " + juce::String (rms, 2) + "    " + tr ("Monitore: ") + juce::String (monitors) + suffix;
}

void VfxLiveWorkspace::paint (juce::Graphics& g)
{
    g.fillAll (tokens::backgroundPrimary);
    g.setColour (tokens::borderSubtle);
    const int h = getHeight();
    // The lines at 300 and 600 mark the column edges used in resized() and end where the 34 pixel
    // bar begins: at a height of 840 they run from 6 to 806. The width and height of the columns
    // must be changed in both places.
    g.fillRect (300, 6, 1, std::max (0, h - 34 - 6));
    g.fillRect (600, 6, 1, std::max (0, h - 34 - 6));
    g.fillRect (0, h - 34, getWidth(), 1);
}

void VfxLiveWorkspace::resized()
{
    // The renderer takes a small square in the top left corner, inside the margins, so it covers
    // none of the controls.
    thumbnailRenderer.setBounds (0, 0, 4, 4);
    auto area = getLocalBounds();
    auto bar = area.removeFromBottom (std::min (34, area.getHeight())).reduced (12, 6);
    bar.setWidth (std::max (0, bar.getWidth()));
    auto showArea = bar.removeFromRight (std::min (110, bar.getWidth()));
    showButton.setBounds (showArea.withSizeKeepingCentre (std::min (110, showArea.getWidth()), std::min (24, showArea.getHeight())));
    bar.removeFromRight (std::min (10, bar.getWidth()));
    meterLabel.setBounds (bar);

    area.removeFromTop (std::min (10, area.getHeight()));
    area.removeFromBottom (std::min (10, area.getHeight()));
    // Two columns of 300 come first and the right one gets the rest, 720 at a window width of
    // 1320. In a narrow window the later columns shrink to nothing rather than going negative.
    auto left = area.removeFromLeft (std::min (area.getWidth(), 300));
    auto middle = area.removeFromLeft (std::min (area.getWidth(), 300));
    auto right = area;
    // The right margin is limited to what the left one leaves, so a column narrower than both ends
    // up empty.
    const auto inset = [] (juce::Rectangle<int> r, int l, int rr) {
        return r.withTrimmedLeft (std::min (l, r.getWidth())).withTrimmedRight (std::min (rr, std::max (0, r.getWidth() - l)));
    };
    left = inset (left, 12, 12);
    middle = inset (middle, 12, 12);
    right = inset (right, 12, 18);

    visualsHeading.setBounds (takeTop (left, 16));
    searchBox.setBounds (takeTop (left, 28));
    takeTop (left, 8);
    libraryViewport.setBounds (left);
    layoutLibrary();

    previewHeading.setBounds (takeTop (middle, 16));
    takeTop (middle, 6);
    // The preview gets 42 percent of the remaining height, but at least 140 as long as there is
    // that much. With 764 left it is 320 high; with 200 left it is 140 instead of 84.
    preview.setBounds (takeTop (middle, std::min (middle.getHeight(), std::max ((int) std::floor (0.42 * middle.getHeight()), 140))));
    takeTop (middle, 10);
    applyButton.setBounds (takeTop (middle, 34));
    takeTop (middle, 12);
    auto row = takeTop (middle, 26);
    transitionHeading.setBounds (row.removeFromLeft (std::min (70, row.getWidth())));
    transitionBox.setBounds (row);
    takeTop (middle, 8);
    row = takeTop (middle, 26);
    durationHeading.setBounds (row.removeFromLeft (std::min (70, row.getWidth())));
    durationSlider.setBounds (row);
    takeTop (middle, 8);
    messageLabel.setBounds (takeTop (middle, 20));
    takeTop (middle, 10);
    showsHeading.setBounds (takeTop (middle, 14));
    takeTop (middle, 4);
    // The shows get whatever height is left, so they are the first to shrink in a low window.
    showsSlot.setBounds (middle);
    // The list is a child of the slot, so it needs the slot's local bounds and not its position in
    // the workspace.
    showsList->setBounds (showsSlot.getLocalBounds());

    auto header = takeTop (right, 20);
    auto detect = header.removeFromRight (std::min (108, header.getWidth()));
    detectButton.setBounds (detect.withSizeKeepingCentre (std::min (108, detect.getWidth()), std::min (20, detect.getHeight())));
    outputsHeading.setBounds (header.withTrimmedTop (std::min (2, header.getHeight())).withHeight (std::min (18, std::max (0, header.getHeight() - 2))));
    takeTop (right, 6);
    // Tiles and inspector share the column about equally, with the tiles getting at least 120 if
    // available. From 760 the tiles take 376, and after the gaps and the heading 358 remain for
    // the inspector.
    tilesViewport.setBounds (takeTop (right, std::min (right.getHeight(), std::max (right.getHeight() / 2 - 4, 120))));
    layoutTileGrid();
    takeTop (right, 8);
    liveHeading.setBounds (takeTop (right, 14));
    takeTop (right, 4);
    inspector.setBounds (right);
}

//==============================================================================
void VfxLiveWorkspace::applySelected()
{
    if (selectedScriptId.isEmpty())
    {
        messageLabel.setText (tr ("Erst einen Shader wählen."), juce::dontSendNotification);
        return;
    }
    const auto displays = outputs.displays();
    // The chosen monitor wins. Without one, the first display that is not primary is taken, which
    // spares the screen the operator works on; if there is none, the display of the first tile is
    // used.
    int target = selectedMonitor;
    if (target < 0)
    {
        for (size_t i = 0; i < displays.size() && target < 0; ++i)
            if (! displays[i].isPrimary)
                target = (int) i;
        if (target < 0 && ! tiles.empty())
            target = tiles.front()->displayIndex;
    }
    if (target < 0)
    {
        messageLabel.setText (tr ("Kein Monitor erkannt."), juce::dontSendNotification);
        return;
    }

    juce::String outputId;
    if (auto* config = outputForDisplay (target))
    {
        outputId = config->id;
        if (! config->enabled || config->blackout)
        {
            // The settings are changed on a copy and handed back through updateOutput(), not
            // written through the pointer. An output that is already on and not blacked out is
            // left as it is.
            auto copy = *config;
            copy.enabled = true;
            copy.blackout = false;
            copy.testPattern = false;
            outputs.updateOutput (copy);
        }
    }
    else
        outputId = outputs.addOutput (target);

    // An empty id means no output could be added, and there is then nothing to start a transition
    // on.
    if (outputId.isNotEmpty())
    {
        const double seconds = durationSlider.getValue() / 1000.0;
        // No selection gives 0 - 1 = -1, which the limit turns into 0, the first entry "Cut". The
        // last entry has id 5 and becomes 4.
        const auto type = (TransitionType) juce::jlimit (0, 4, transitionBox.getSelectedId() - 1);
        // The scene is built from the live source and the inspector's values, so the output gets
        // what the preview shows, unsaved changes included.
        outputs.transitionOutputScene (outputId, buildNodeScene (selectedScriptId, inspector.currentValues(), outputId, liveSource), type,
                                       seconds);
    }
    // A target picked automatically is kept as the selection, so the next apply goes to the same
    // monitor.
    selectedMonitor = target;
    refreshMonitorInfo();
    // A tile's index can lie beyond the displays read above; index 2 is then named "Monitor 3".
    const auto name = target < (int) displays.size() ? displays[(size_t) target].name : "Monitor " + juce::String (target + 1);
    messageLabel.setText (tr ("Übernommen: ") + selectedScriptName + juce::String::fromUTF8 ("  →  ") + name, juce::dontSendNotification);
}

//==============================================================================
void VfxLiveWorkspace::rebuildLiveParams()
{
    // The patch starts from baseSource each time and not from the last liveSource, so repeated
    // changes of a literal replace each other instead of piling up. A script without literals is
    // used unchanged.
    liveSource = liveConstants.empty() ? baseSource : constscan::patch (baseSource, liveConstants, liveConstantValues);
    showVisual (preview, liveSource, inspector.currentValues());
    if (selectedScriptId.isNotEmpty())
    {
        // The engine's live state is set before the scenes are pushed, so that the push can pick
        // it up. With no script selected only the preview changes.
        engine.setLiveShaderState (selectedScriptId, liveSource, inspector.currentValues(), {});
        outputs.pushScenes();
    }
}

void VfxLiveWorkspace::savePreset (const juce::String& name)
{
    if (selectedScriptId.isEmpty())
        return;
    // A preset holds the input values only; changed code literals are not stored with it.
    VisualPreset preset;
    preset.name = name;
    preset.params = inspector.currentValues();
    engine.repository->addPreset (selectedScriptId, preset);
    // The list is read back from the repository rather than extended here, so the inspector shows
    // what was really stored.
    inspector.setPresets (engine.repository->listPresets (selectedScriptId));
}

void VfxLiveWorkspace::loadPreset (const juce::String& presetId)
{
    // An id that is not in the list leaves the inspector as it is.
    for (const auto& p : engine.repository->listPresets (selectedScriptId))
        if (p.id == presetId)
        {
            inspector.applyValues (p.params);
            return;
        }
}

void VfxLiveWorkspace::deletePreset (const juce::String& presetId)
{
    engine.repository->deletePreset (selectedScriptId, presetId);
    // With no script selected the inspector gets an empty list instead of a query with an empty
    // id.
    inspector.setPresets (selectedScriptId.isNotEmpty() ? engine.repository->listPresets (selectedScriptId) : std::vector<VisualPreset>());
}

void VfxLiveWorkspace::openCodeEditor (const juce::String& id)
{
    if (codeEditorWindow != nullptr)
    {
        codeEditorWindow->toFront (true);
    }
    else
    {
        auto* window = new VfxStudioWindow (tr ("VFX – Shader bearbeiten"), tokens::backgroundPrimary, juce::DocumentWindow::allButtons);
        window->setUsingNativeTitleBar (false);
        window->setTitleBarHeight (30);
        auto* studio = new VfxStudioComponent (engine);
        codeEditorStudio = studio;
        // From here the window owns the studio component and deletes it along with itself;
        // codeEditorStudio only refers to it.
        window->setContentOwned (studio, true);
        window->setResizable (true, true);
        window->setResizeLimits (900, 560, 10000, 10000);
        windowplacement::centre (*window, 1280, 800, this, windowplacement::Centre::onScreen);
        // Deleted one message later, never inside its own button handler; a late message after
        // the workspace or the window has gone does nothing.
        window->onClose = [weak = juce::WeakReference<VfxLiveWorkspace> (this)] {
            juce::MessageManager::callAsync ([weak] {
                if (auto* workspace = weak.get())
                    if (auto* open = workspace->codeEditorWindow.getComponent())
                    {
                        // The member is cleared before the delete, so code that runs during the
                        // destruction finds no open editor.
                        workspace->codeEditorWindow = nullptr;
                        delete open;
                    }
            });
        };
        window->setVisible (true);
        codeEditorWindow = window;
    }

    // Runs for a new and for a reused window alike, so a second call switches the open editor to
    // another script. An empty id just brings the window up.
    if (id.isNotEmpty() && codeEditorStudio != nullptr)
        codeEditorStudio->editScript (id);
}

void VfxLiveWorkspace::openShowEditor()
{
    if (showEditorWindow != nullptr)
    {
        showEditorWindow->toFront (true);
        return;
    }
    showEditorWindow = std::make_unique<VfxStudioWindow> (tr ("VFX – Show-Generator"), tokens::backgroundPrimary, juce::DocumentWindow::allButtons);
    auto& window = *showEditorWindow;
    window.setUsingNativeTitleBar (false);
    window.setTitleBarHeight (30);
    // The content is held by a smart pointer until release() hands it to the window, which then
    // owns it. showEditor is kept beside it for repaints.
    auto content = std::make_unique<ShowEditorContent> (shows);
    showEditor = content.get();
    window.setContentOwned (content.release(), true);
    window.setResizable (true, true);
    window.setResizeLimits (1040, 460, 10000, 10000);
    windowplacement::centre (window, 1360, 600, this, windowplacement::Centre::onScreen);
    // Deleted one message later, never inside its own button handler.
    window.onClose = [weak = juce::WeakReference<VfxLiveWorkspace> (this)] {
        // A second close click before the first message arrives queues another one, which then
        // resets an empty pointer and does nothing.
        juce::MessageManager::callAsync ([weak] {
            if (auto* workspace = weak.get())
                workspace->showEditorWindow.reset();
        });
    };
    window.setVisible (true);
}

void VfxLiveWorkspace::showVisual (VfxPreviewComponent& target, const juce::String& source, const juce::var& params)
{
    // An unchanged source is not set again, so moving a slider updates the values without
    // reloading the shader.
    if (source != target.getShaderSource())
        target.setShaderSource (source);
    // The inputs are parsed from this very source, so the values are matched to the shader the
    // target now holds.
    target.setParameterOverrides (paramsToUniforms (isf::parse (source), params));
}

juce::Image VfxLiveWorkspace::thumbFor (const juce::String& scriptId) { return thumbnails.thumbFor (scriptId); }

// The time is passed in and not read here, so the caller decides on the clock.
void VfxLiveWorkspace::driveThumbnails (double nowMs) { thumbnails.driveThumbnails (nowMs); }

CardThumbnails::Renderer::Program VfxLiveWorkspace::thumbnailProgram() const
{
    using Program = CardThumbnails::Renderer::Program;
    // A source the renderer refused (no valid header) never runs there.
    if (thumbnailRenderer.getShaderSource() != thumbnails.thumbnailLoadedSource)
        return Program::failed;
    // The state is loaded once, so both comparisons see the same value even if it changes in
    // between: 1 gives running, -1 failed and 0 waiting.
    const auto state = thumbnailRenderer.sourceProgram.load();
    return state > 0 ? Program::running : (state < 0 ? Program::failed : Program::waiting);
}
} // namespace vfx
