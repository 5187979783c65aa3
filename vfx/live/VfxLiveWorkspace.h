#pragma once

#include "vfx/engine/ConstScan.h"
#include "vfx/engine/FeatureSnapshot.h"
#include "vfx/engine/StaticUniform.h"
#include "vfx/engine/VisualScene.h"
#include "vfx/live/CardThumbnails.h"
#include "vfx/live/ShowEditorContent.h"
#include "vfx/live/ShowsList.h"
#include "vfx/live/VfxShowSession.h"
#include "vfx/live/VfxStudioWindow.h"
#include "vfx/studio/VfxParameterInspector.h"
#include "vfx/studio/VfxStudioComponent.h"
#include "vfx/studio/VfxPreviewComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace vfx
{
class VfxEngine;
class VfxOutputManager;
struct OutputConfig;

/** The performer's window onto the visuals: a categorised library of shader cards, a
    preview of the selected shader with a transition picker and an apply button, one tile
    per display with its output's state and controls, and the live parameters of the
    selected shader. A bottom bar carries the meter line and the show button.

    The workspace drives the outputs through the output manager (per-output live scenes)
    and through the engine's live-coding override of the selected script. Deferred work
    holds a weak reference and does nothing once the workspace is gone.

    Message thread only.
*/
class VfxLiveWorkspace : public juce::Component,
                         public juce::DragAndDropContainer,
                         public juce::ChangeListener,
                         public juce::Timer
{
public:
    explicit VfxLiveWorkspace (VfxEngine& engine);
    ~VfxLiveWorkspace() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    //==============================================================================
    /** One shader of the library; a click selects it, a drag carries its script id. */
    class Card : public juce::Component
    {
    public:
        Card (VfxLiveWorkspace& owner, const juce::String& scriptId, const juce::String& scriptName);
        ~Card() override;

        void paint (juce::Graphics&) override;
        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

        VfxLiveWorkspace& workspace;
        const juce::String id, name;
        bool selected = false;

    private:
        bool rightPressed = false;
        JUCE_DECLARE_NON_COPYABLE (Card)
    };

    /** The header of one library group; a click collapses or expands the group. */
    class GroupHeader : public juce::Component
    {
    public:
        GroupHeader (VfxLiveWorkspace& owner, const juce::String& key, const juce::String& title, int count, bool withAddButton);
        ~GroupHeader() override;

        void paint (juce::Graphics&) override;
        void resized() override;
        void mouseUp (const juce::MouseEvent&) override;

        VfxLiveWorkspace& workspace;
        const juce::String key, title;
        const int count;
        juce::TextButton addButton;

    private:
        const bool hasAddButton;
        JUCE_DECLARE_NON_COPYABLE (GroupHeader)
    };

    /** One display: its output's state, a picture of its shader and the output's buttons;
        a library card dropped on it goes onto that display. */
    class Tile : public juce::Component, public juce::DragAndDropTarget
    {
    public:
        Tile (VfxLiveWorkspace& owner, int displayIndex);
        ~Tile() override;

        void mouseDown (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        void resized() override;
        bool isInterestedInDragSource (const SourceDetails&) override;
        void itemDragEnter (const SourceDetails&) override;
        void itemDragExit (const SourceDetails&) override;
        void itemDropped (const SourceDetails&) override;

        VfxLiveWorkspace& workspace;
        const int displayIndex;
        bool dragOver = false;
        juce::String displayName, sizeText, scriptName, scriptId;
        int outputState = 0; ///< 0 off, 1 live, 2 blacked out, 3 test pattern
        bool outputEnabled = false;
        juce::TextButton powerButton, blackoutButton, testButton;
        std::unique_ptr<VfxPreviewComponent> livePreview;

    private:
        JUCE_DECLARE_NON_COPYABLE (Tile)
    };

    //==============================================================================
    /** The bounds of n tiles in a viewport of W × H (scroll bar already taken off), and the
        height of the content that holds them. */
    struct TileGrid
    {
        std::vector<juce::Rectangle<int>> bounds;
        int contentHeight = 0;
    };
    static TileGrid layoutTiles (int n, int width, int height);

    /** The meter line: tempo in general number format, RMS with two decimals, the monitor
        count and the show suffix. */
    static juce::String meterText (float bpm, float rms, int monitors, const juce::String& suffix);

    /** A category text as typed ("a / / b ") split into its trimmed, non-empty parts. */
    static juce::StringArray parseCategory (const juce::String& text);

    // Library
    void rebuildLibrary();
    void selectScript (const juce::String& id);
    void showCardMenu (const juce::String& id);
    void runCardCommand (const juce::String& id, int item);
    void categoryShader (const juce::String& id);
    void renameShader (const juce::String& id);
    void createNewShader();
    void layoutLibrary();

    // Live parameters
    void rebuildLiveParams();
    void savePreset (const juce::String& name);
    void loadPreset (const juce::String& presetId);
    void deletePreset (const juce::String& presetId);

    // Tiles and outputs
    void rebuildMonitors();
    void refreshMonitorInfo();
    void layoutTileGrid();
    void identifyMonitors();
    void assignToOutput (const juce::String& key, int displayIndex);
    VisualScene buildNodeScene (const juce::String& scriptId, const juce::var& params, const juce::String& outputId,
                                const juce::String& source) const;
    void togglePower (int displayIndex);
    void toggleBlackout (int displayIndex);
    void toggleTest (int displayIndex);
    void setOutputQuality (int displayIndex, int percent);
    void showTileMenu (int displayIndex);
    void runTileMenuItem (int displayIndex, int item);
    /** Makes the display's first output live (enabled, no blackout, no test pattern) or
        adds one; returns its id (empty when none could be made). */
    juce::String makeOutputLive (int displayIndex);
    /** Passes a changed copy of the display's first output to the manager (nothing without
        one) and refreshes the tiles. */
    void changeOutput (int displayIndex, const std::function<void (OutputConfig&)>& change);
    /** The first output on the display, or null. */
    OutputConfig* outputForDisplay (int displayIndex) const;

    /** The apply button: the selected shader onto the target display with the chosen
        transition. */
    void applySelected();

    /** Shows a source with its parameter values (an object: input name to value) in a
        preview; an unchanged source is not compiled again. */
    static void showVisual (VfxPreviewComponent& target, const juce::String& source, const juce::var& params);

    /** The card picture of a script, or an invalid image while there is none (a missing
        one is queued for rendering). Cheap enough for paint code. */
    juce::Image thumbFor (const juce::String& scriptId);
    /** One step of the card pictures' render pipeline (the timer's, every tick). */
    void driveThumbnails (double nowMs);

    /** Opens the show editor window "VFX – Show-Generator", or brings the open one to the
        front. Closing it later neither stops nor changes playback. */
    void openShowEditor();

    /** Opens the shader studio on a script in the one code-editor window "VFX – Shader
        bearbeiten", creating the window when none is open and raising it otherwise; an empty id
        only shows the window. The card menu's "Bearbeiten (Code) …" calls it. */
    void openCodeEditor (const juce::String& id);

    VfxEngine& engine;
    VfxOutputManager& outputs;

    juce::Label visualsHeading, previewHeading, outputsHeading, liveHeading;
    juce::Label transitionHeading, durationHeading;
    juce::Label meterLabel;
    juce::TextEditor searchBox;
    juce::Viewport libraryViewport;
    juce::Component libraryContent;
    std::vector<std::unique_ptr<Card>> cards;
    std::vector<std::unique_ptr<GroupHeader>> groupHeaders;
    std::vector<std::pair<GroupHeader*, std::vector<Card*>>> groups;
    std::set<juce::String> collapsedGroups;
    VfxPreviewComponent preview;
    juce::ComboBox transitionBox;
    juce::Slider durationSlider;
    juce::TextButton applyButton;
    juce::Label messageLabel;
    juce::String selectedScriptId, selectedScriptName, selectedSource;
    juce::Viewport tilesViewport;
    juce::Component tilesContent;
    std::vector<std::unique_ptr<Tile>> tiles;
    juce::TextButton detectButton;
    std::vector<std::unique_ptr<juce::DocumentWindow>> identifyWindows;
    /** The open code-editor window and the studio in it; both null when it is closed. The
        window owns the studio and is deleted by its close message or by this destructor. */
    juce::Component::SafePointer<VfxStudioWindow> codeEditorWindow;
    juce::Component::SafePointer<VfxStudioComponent> codeEditorStudio;
    juce::String monitorSignature;
    /** What the tiles last showed of the outputs (see outputsSignature). */
    juce::uint64 shownOutputs = 0;
    int selectedMonitor = -1;
    VfxParameterInspector inspector;
    std::vector<constscan::CodeConstant> liveConstants;
    std::vector<double> liveConstantValues;
    std::vector<StaticUniform> liveUniforms;
    juce::String baseSource, liveSource;
    /** Renders the card pictures off-screen; 4 × 4 px in the corner, never meant to be seen. */
    VfxPreviewComponent thumbnailRenderer;
    CardThumbnails thumbnails;
    std::set<int> livePreviewDisplays;
    std::function<FeatureSnapshot()> snapshotSource;
    juce::TextButton showButton;
    juce::Label showsHeading;
    /** Where the saved shows list sits. */
    juce::Component showsSlot;

    /** The shows: the edited show, its file, playback (ticked by the timer) and the saved
        shows list; its hooks reach the rest of the workspace. */
    VfxShowSession shows;
    std::unique_ptr<ShowsList> showsList;
    std::unique_ptr<VfxStudioWindow> showEditorWindow;
    juce::Component::SafePointer<ShowEditorContent> showEditor;

private:
    juce::String displaySignature() const;
    /** A hash of what the tiles show of the outputs: display, switches and the visual of each.
        An output window closed on its own changes it without telling the workspace. */
    juce::uint64 outputsSignature() const;
    CardThumbnails::Renderer::Program thumbnailProgram() const;

    JUCE_DECLARE_WEAK_REFERENCEABLE (VfxLiveWorkspace)
    JUCE_DECLARE_NON_COPYABLE (VfxLiveWorkspace)
};
} // namespace vfx
