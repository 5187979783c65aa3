#pragma once

#include "vfx/engine/ConstScan.h"
#include "vfx/live/ShowNodeInspector.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace vfx
{
class VfxShowSession;

/** The show editor: a top bar (name, Loop, add, play, stop, new, save, load), a palette of
    every shader, the strip of node cards and the inspector of the selected node. It keeps
    no copy of the show: every control changes the session's show, which saves at once.
    Message thread only.
*/
class ShowEditorContent : public juce::Component, public juce::DragAndDropContainer
{
public:
    explicit ShowEditorContent (VfxShowSession& session);
    ~ShowEditorContent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Remakes the palette cards for the search text. */
    void rebuildPalette();
    /** Remakes the node cards after the node list changed; the selection stays (clamped). */
    void rebuild();
    /** Shows node n (or none) in the inspector. */
    void selectNode (int n);
    int getSelectedNode() const noexcept { return selectedNode; }
    /** After a show was loaded or made new: name, Loop and the node cards follow it. */
    void showLoaded();
    /** Current marks of the cards and the play button's text follow playback. */
    void playbackChanged();
    /** The inspector changed the selected node. */
    void applyNode();
    void showLoadMenu();

    /** A card's colour for a name: the hue from the name's hash. */
    static juce::Colour nameColour (const juce::String& name, float brightness);
    /** A German UI text, translated. */
    static juce::String tr (const char* german);

    /** A palette card: one shader, clicked to choose it for "+ Shader", dragged into the strip. */
    class PaletteCard : public juce::Component
    {
    public:
        PaletteCard (ShowEditorContent& owner, juce::String scriptId, juce::String scriptName);
        ~PaletteCard() override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

        ShowEditorContent& owner;
        const juce::String scriptId, scriptName;
    };

    /** The area under the node cards; a shader dropped on it becomes a new last node. */
    class NodeArea : public juce::Component, public juce::DragAndDropTarget
    {
    public:
        explicit NodeArea (ShowEditorContent& owner);
        ~NodeArea() override;
        void paint (juce::Graphics&) override;
        bool isInterestedInDragSource (const SourceDetails&) override;
        void itemDragEnter (const SourceDetails&) override;
        void itemDragExit (const SourceDetails&) override;
        void itemDropped (const SourceDetails&) override;

        ShowEditorContent& owner;
        bool dropHighlight = false;
    };

    /** One node: its length and unit, transition and fade, target monitor, and buttons to
        remove it or move it; a shader dropped on it replaces the node's shader. */
    class NodeCard : public juce::Component, public juce::DragAndDropTarget
    {
    public:
        NodeCard (VfxShowSession& session, int index);
        ~NodeCard() override;
        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        void resized() override;
        bool isInterestedInDragSource (const SourceDetails&) override;
        void itemDragEnter (const SourceDetails&) override;
        void itemDragExit (const SourceDetails&) override;
        void itemDropped (const SourceDetails&) override;

        /** Sets a mark; repaints when it changes. */
        void setMark (bool& mark, bool on);

        VfxShowSession& session;
        const int index;
        bool current = false, dragOver = false, selected = false;
        juce::TextButton removeButton, leftButton, rightButton;
        juce::Label durationLabel, transitionLabel, fadeLabel, monitorLabel;
        juce::Slider durationSlider, fadeSlider;
        juce::ComboBox unitBox, transitionBox, monitorBox;
    };

    VfxShowSession& session;
    juce::TextEditor nameField;
    juce::ToggleButton loopToggle;
    juce::TextButton addButton, playButton, stopButton, newButton, saveButton, loadButton;
    juce::Label shaderLabel;
    juce::TextEditor searchField;
    juce::Viewport paletteViewport;
    juce::Component paletteContent;
    juce::OwnedArray<PaletteCard> paletteCards;
    juce::String selectedPaletteKey;
    juce::Viewport nodeViewport;
    NodeArea nodeArea { *this };
    juce::OwnedArray<NodeCard> nodeCards;
    juce::Array<juce::File> loadList;
    juce::Label parameterLabel;
    std::unique_ptr<ShowNodeInspector> inspector;

    /** Places the node cards and sizes the strip. */
    void layoutStrip();

private:
    void layoutPalette();
    void refreshHeader();

    int selectedNode = -1;
    bool loadingNode = false;
    std::vector<constscan::CodeConstant> nodeConstants;
    std::vector<double> nodeConstantValues;
    juce::String nodeBaseSource;

    JUCE_DECLARE_NON_COPYABLE (ShowEditorContent)
};
} // namespace vfx
