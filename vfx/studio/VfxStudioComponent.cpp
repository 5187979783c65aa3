/*
 * Builds the shader studio out of its list, editor, preview and tabs, wires them to one another,
 * lays them out and runs the periodic update. The child components report through callbacks; the
 * studio keeps what they send in its own state and rebuilds the preview from it. Data flows the
 * other way on the timer, which carries diagnostics, live mapping values and status figures from
 * preview and engine into the panels. Engine and repository are held by reference and must outlive
 * the studio, whose destructor detaches from both before its members go.
 */
#include "vfx/studio/VfxStudioComponent.h"

#include "look/Localization.h"
#include "look/Tokens.h"
#include "look/ZelLookAndFeel.h"
#include "vfx/engine/VfxEngine.h"

namespace vfx
{
namespace
{
// The German text is itself what gets looked up, so rewording it at a call site changes the lookup
// too.
juce::String tr (const char* germanUtf8) { return i18n::Localization::get().translate (germanUtf8); }

// One tick lasts 125 ms, so a step taken on every 40th tick runs about every five seconds. A new
// rate shifts that interval as well.
constexpr int timerHz = 8;
constexpr juce::uint32 messageHoldMs = 4000;
// Shared by the slider's range and the clamp in its callback, so the two cannot drift apart.
constexpr float minLatencyMs = -250.0f, maxLatencyMs = 500.0f;
constexpr float slowFrameMs = 20.0f;
} // namespace

// Dereferences the engine's repository pointer at once, so it must be set before a studio is made.
VfxStudioComponent::VfxStudioComponent (VfxEngine& e)
    : engine (e), repository (*e.repository)
{
    titleLabel.setText ("VFX STUDIO", juce::dontSendNotification);
    titleLabel.setFont (juce::Font (18.0f, juce::Font::bold));
    titleLabel.setColour (juce::Label::textColourId, tokens::textPrimary);

    latencyLabel.setText (tr ("A/V-Latenz (ms)"), juce::dontSendNotification);
    latencyLabel.setColour (juce::Label::textColourId, tokens::textSecondary);
    latencyLabel.setJustificationType (juce::Justification::centredRight);

    latencySlider.setRange (minLatencyMs, maxLatencyMs, 1.0);
    latencySlider.setValue (0.0, juce::dontSendNotification);
    latencySlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 56, 20);
    latencySlider.onValueChange = [this]
    {
        // The preview reads the delay on its render thread.
        preview.latencyMs.store (juce::jlimit (minLatencyMs, maxLatencyMs, (float) latencySlider.getValue()));
    };

    searchField.setTextToShowWhenEmpty (tr ("Suchen…"), ZelLookAndFeel::hintColour());
    searchField.setColour (juce::TextEditor::backgroundColourId, tokens::backgroundPanel);
    searchField.setColour (juce::TextEditor::textColourId, tokens::textPrimary);
    searchField.onTextChange = [this] { rebuildVisible(); };

    visualList.setModel (this);
    visualList.setColour (juce::ListBox::backgroundColourId, tokens::backgroundPanel);
    visualList.setRowHeight (34);

    const std::pair<juce::TextButton*, const char*> commands[] = {
        { &newButton, "Neu" }, { &duplicateButton, "Duplizieren" }, { &deleteButton, "Löschen" },
        { &importButton, "Import" }, { &exportButton, "Export" }
    };
    for (const auto& [button, text] : commands)
    {
        styleButton (*button);
        button->setButtonText (tr (text));
    }
    newButton.onClick = [this] { createNew(); };
    duplicateButton.onClick = [this] { duplicateCurrent(); };
    deleteButton.onClick = [this] { deleteCurrent(); };
    importButton.onClick = [this] { doImport(); };
    exportButton.onClick = [this] { doExport(); };

    editor.onCompile = [this] (const juce::String& text) { handleCompile (text); };
    editor.onSave = [this] (const juce::String& text) { handleSave (text); };
    editor.onSaveAs = [this] (const juce::String& text) { handleSaveAs (text); };

    // Captures the engine and not the studio, so the provider depends on the engine's lifetime
    // alone.
    preview.featureProvider = [&e] { return e.getSnapshot(); };

    // The inspector callbacks deliver complete lists that replace the stored ones. The member has
    // to be set before the rebuild, which takes no arguments and works from the studio's state.
    inspector.onUniformsChanged = [this] (std::vector<StaticUniform> list)
    {
        uniforms = std::move (list);
        rebuildPreview();
    };
    inspector.onConstantsChanged = [this] (std::vector<double> list)
    {
        constantValues = std::move (list);
        rebuildPreview();
    };
    inspector.onAudioChanged = [this] (std::vector<VfxParameterInspector::AudioRequest> list)
    {
        audioRequests = std::move (list);
        rebuildPreview();
    };
    inspector.onSavePreset = [this] (juce::String name)
    {
        // Presets belong to a visual, so without a current one there is nothing to file them
        // under.
        if (currentId.isEmpty())
            return;
        VisualPreset preset { {}, name, inspector.currentValues() };
        repository.addPreset (currentId, preset);
        refreshPresets();
    };
    inspector.onPresetSelected = [this] (juce::String presetId)
    {
        // Looks the preset up afresh by id; an id that is no longer stored leaves the inspector's
        // values as they are.
        for (const auto& preset : repository.listPresets (currentId))
            if (preset.id == presetId)
            {
                inspector.applyValues (preset.params);
                return;
            }
    };
    inspector.onDeletePreset = [this] (juce::String presetId)
    {
        repository.deletePreset (currentId, presetId);
        refreshPresets();
    };
    mappingPanel.onMappingsEdited = [this] (std::vector<Mapping> list)
    {
        // Copied, not moved, because the same list is still needed for saving on the next line.
        mappings = list;
        saveMappings (list);
        rebuildPreview();
    };

    tabs.setColour (juce::TabbedComponent::backgroundColourId, tokens::backgroundPrimary);
    tabs.setOutline (0);
    // The final false keeps the tabs from deleting their pages: both are members of the studio,
    // and a second delete would corrupt memory.
    tabs.addTab (tr ("Parameter"), tokens::backgroundPrimary, &inspector, false);
    tabs.addTab (tr ("Audio-Mapping"), tokens::backgroundPrimary, &mappingPanel, false);

    styleButton (thumbnailButton);
    thumbnailButton.setButtonText (tr ("Thumbnail übernehmen"));
    thumbnailButton.onClick = [this] { captureThumbnail(); };

    statusLabel.setColour (juce::Label::textColourId, tokens::textSecondary);
    statusLabel.setJustificationType (juce::Justification::centredLeft);

    // Inspector and mapping panel are left out on purpose, as the tabs parent them.
    for (auto* child : std::initializer_list<juce::Component*> { &titleLabel, &latencyLabel, &latencySlider, &searchField,
                                                                  &visualList, &newButton, &duplicateButton, &deleteButton,
                                                                  &importButton, &exportButton, &editor, &preview, &tabs,
                                                                  &thumbnailButton, &statusLabel })
        addAndMakeVisible (child);

    // A folder that cannot be made now is made again by the first recovery write.
    crashRecoveryDir = std::make_unique<juce::File> (ScriptRepository::dir (repository.root, "CrashRecovery"));
    crashRecoveryDir->createDirectory();

    repository.addChangeListener (this);
    // Nothing has been broadcast yet, so the rows are filled by hand; the preselection below needs
    // them.
    rebuildVisible();

    // Takes the first row whose name contains "plasma" in any case, else row 0, else -1 for an
    // empty list. With "Aurora", "Neon Plasma" and "Plasma 2" the result is 1.
    int preselected = rows.empty() ? -1 : 0;
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].name.containsIgnoreCase ("plasma"))
        {
            preselected = (int) i;
            break;
        }
    if (preselected >= 0)
        setCurrentRow (preselected);

    // The first tick also offers the recovery copy, so that question comes up after construction
    // has finished.
    startTimerHz (timerHz);
}

VfxStudioComponent::~VfxStudioComponent()
{
    // Ticks and repository changes call back into the studio, so both sources are cut off before
    // anything is taken apart.
    stopTimer();
    repository.removeChangeListener (this);
    engine.clearLiveShaderState();

    // The children go after this body; nothing they report may reach a half-gone studio.
    inspector.onUniformsChanged = nullptr;
    inspector.onConstantsChanged = nullptr;
    inspector.onAudioChanged = nullptr;
    mappingPanel.onMappingsEdited = nullptr;
    editor.onCompile = editor.onSave = editor.onSaveAs = nullptr;
    // Members die in reverse order, so the rows are gone before the list box. Without this, a late
    // query from the list would read destroyed rows.
    visualList.setModel (nullptr);
}

void VfxStudioComponent::styleButton (juce::TextButton& button)
{
    button.setColour (juce::TextButton::buttonColourId, tokens::backgroundPanel);
    button.setColour (juce::TextButton::textColourOffId, tokens::textPrimary);
}

juce::Component& VfxStudioComponent::commandButton (int index) noexcept
{
    // Same order as the buttons on screen. An index out of range is clamped: -1 gives the first
    // button, 9 the last.
    juce::TextButton* buttons[] = { &newButton, &duplicateButton, &deleteButton, &importButton, &exportButton };
    return *buttons[juce::jlimit (0, 4, index)];
}

//==============================================================================
void VfxStudioComponent::paint (juce::Graphics& g)
{
    g.fillAll (tokens::backgroundPrimary);
}

void VfxStudioComponent::resized()
{
    // Every band takes at most what is left, so a small studio gets empty bands, never
    // negative ones.
    auto area = getLocalBounds();
    area = area.withSizeKeepingCentre (juce::jmax (0, area.getWidth() - 16), juce::jmax (0, area.getHeight() - 16));

    auto top = area.removeFromTop (28);
    titleLabel.setBounds (top.removeFromLeft (150));
    latencySlider.setBounds (top.removeFromRight (220));
    latencyLabel.setBounds (top.removeFromRight (110));
    area.removeFromTop (6);

    statusLabel.setBounds (area.removeFromBottom (22));
    area.removeFromBottom (6);
    const int mainHeight = area.getHeight();

    auto left = area.removeFromLeft (280);
    searchField.setBounds (left.removeFromTop (26));
    left.removeFromTop (4);
    auto buttonRow = left.removeFromBottom (26);
    left.removeFromBottom (4);
    visualList.setBounds (left);
    // At the full 280 pixels each slot is 56 wide, 54 after the one-pixel inset on both sides. The
    // inset shrinks to 0 for slots under two pixels, so a width never turns negative.
    const int slot = left.getWidth() / 5;
    for (auto* b : { &newButton, &duplicateButton, &deleteButton, &importButton })
        b->setBounds (buttonRow.removeFromLeft (slot).reduced (juce::jmin (1, slot / 2), 0));
    // Takes whatever is left of the row, including the division's remainder: a width of 203 gives
    // four slots of 40 and 43 here.
    exportButton.setBounds (buttonRow.reduced (juce::jmin (1, buttonRow.getWidth() / 2), 0));

    area.removeFromLeft (8);
    const int width = area.getWidth();
    // Four tenths of the width, but at least 320 and at most all of it: 1000 gives 400, 600 gives
    // 320, and 200 gives 200, which leaves the editor empty.
    auto right = area.removeFromRight (juce::jmin (width, juce::jmax (320, width * 4 / 10)));
    preview.setBounds (right.removeFromTop (juce::roundToInt (mainHeight * 0.5)));
    right.removeFromTop (4);
    thumbnailButton.setBounds (right.removeFromTop (24));
    right.removeFromTop (4);
    tabs.setBounds (right);

    area.removeFromRight (8);
    editor.setBounds (area);
}

void VfxStudioComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Refreshes the rows and reloads no source, so unsaved text in the editor survives a
    // repository change.
    rebuildVisible();
}

//==============================================================================
void VfxStudioComponent::timerCallback()
{
    // Stays ahead of the early return below, so diagnostics keep arriving while a message holds
    // the status line.
    pushDiagnosticsToEditor();

    if (! recoveryOffered)
    {
        // Raised before the call, so a tick that arrives while the question is still open cannot
        // ask again.
        recoveryOffered = true;
        offerRecovery();
    }

    if (crashRecoveryDir != nullptr && currentId.isNotEmpty())
        recoverySnapshot();

    mappingPanel.setLiveValues (preview.getLiveModValues());

    if (juce::Time::getMillisecondCounter() < messageUntilMs)
        return;
    // Clearing the deadline matters because the millisecond counter wraps round after about 49
    // days; an old deadline would then lie in the future again and freeze the status line.
    messageUntilMs = 0;
    const auto s = engine.getSnapshot();
    statusLabel.setText (statusText (s.bpm, s.masterRms, s.bass, s.treble, lastCompileOk(), preview.fps.load(),
                                     preview.frameMs.load(), engine.getDroppedBlocks()),
                         juce::dontSendNotification);
}

// Depends on its arguments alone. The slow mark compares the unrounded time and needs more than 20
// ms: 20.0 gets none, while 20.04 reads "20.0 ms" and is still marked.
juce::String VfxStudioComponent::statusText (float bpm, float rms, float bass, float treble, bool shaderOk, float fps,
                                             float frameMs, int drops)
{
    // The middle dot is given as UTF-8 bytes and needs fromUTF8, since JUCE's plain char
    // constructor expects ASCII.
    const auto dot = juce::String::fromUTF8 ("  \xc2\xb7  ");
    return "BPM " + juce::String (bpm, 1) + dot + "RMS " + juce::String (rms, 2) + dot + "Bass " + juce::String (bass, 2) + dot
         + "Treble " + juce::String (treble, 2) + dot + (shaderOk ? juce::String ("Shader OK") : tr ("Shader-Fehler")) + dot + juce::String (fps, 0)
         + " FPS" + dot + juce::String (frameMs, 1) + " ms" + (frameMs > slowFrameMs ? dot + tr ("LANGSAM") : juce::String())
         + dot + "Drops " + juce::String (drops);
}

void VfxStudioComponent::showMessage (const juce::String& text)
{
    statusLabel.setText (text, juce::dontSendNotification);
    // Set at counter 10000, the text stays until the first tick at or after 14000. Since 0 stands
    // for no message, a sum that wraps to exactly 0 is stored as 1.
    messageUntilMs = juce::jmax (1u, juce::Time::getMillisecondCounter() + messageHoldMs);
}
} // namespace vfx
