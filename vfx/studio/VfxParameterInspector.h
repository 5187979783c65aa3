#pragma once

#include "vfx/engine/ConstScan.h"
#include "vfx/engine/Isf.h"
#include "vfx/engine/StaticUniform.h"
#include "vfx/engine/VisualPreset.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>
#include <memory>
#include <vector>

namespace vfx
{
class VfxAudioPopup;

/** The slim slider look every parameter and literal slider shares: slim track, no mouse
    wheel, accent track and a text box without background and outline unless given (every
    colour set rebuilds a slider's text box, so literal rows pass theirs here). */
void applySlimSlider (juce::Slider& slider, juce::Colour boxBackground = juce::Colours::transparentBlack,
                      juce::Colour boxOutline = juce::Colours::transparentBlack);

/** The controls of a visual's parameters: a preset bar, one row per ISF input and, under
    "Code-Konstanten", one slider per numeric literal of the code. Float rows and literal
    rows that may follow audio carry an "AUD" button with a call-out that makes the control
    audio-reactive.

    The inspector knows no visual and writes no file: its owner hands it the parsed header,
    the literal list and the presets, and hears back through the on… callbacks (an empty
    one is skipped and its argument not built). Message thread only.

    Rows are rebuilt by setScript and setCodeConstants; a colour call-out or an audio popup
    left open on a row is detached from it first, and from the inspector when it goes. */
class VfxParameterInspector : public juce::Component,
                              public juce::ChangeListener
{
public:
    /** One control whose audio reactivity is on: a float input (target named) or a literal
        (constantIndex from 0). range is the control's span, at least 0.000001 for an input
        and 2·|value| but at least 1 for a literal. */
    struct AudioRequest
    {
        bool isConstant = false;
        juce::String target;
        int constantIndex = -1;
        int source = 4;
        float amount = 0.5f;
        double value = 0.0;
        double range = 1.0;
    };

    /** The audio-reactive state a row keeps while the inspector lives. */
    struct AudioState
    {
        std::unique_ptr<juce::TextButton> audioButton; ///< null where audio does not apply
        bool audioOn = false;
        int audioSource = 4;
        float audioAmount = 0.5f;
    };

    /** One ISF input; only the controls its type uses exist. */
    struct Row : AudioState
    {
        isf::Input input;
        juce::Label label;
        std::unique_ptr<juce::Slider> slider, slider2;
        std::unique_ptr<juce::ToggleButton> toggle;
        std::unique_ptr<juce::ComboBox> combo;
        std::unique_ptr<juce::TextButton> colourButton;
        juce::Colour colour { juce::Colours::white };
    };

    /** One literal of the code. */
    struct ConstRow : AudioState
    {
        constscan::CodeConstant constant;
        juce::Label label;
        std::unique_ptr<juce::Slider> slider;
    };

    std::function<void (std::vector<StaticUniform>)> onUniformsChanged;
    std::function<void (std::vector<double>)> onConstantsChanged;
    std::function<void (std::vector<AudioRequest>)> onAudioChanged;
    std::function<void (juce::String)> onSavePreset;
    std::function<void (juce::String)> onPresetSelected;
    std::function<void (juce::String)> onDeletePreset;

    VfxParameterInspector();
    ~VfxParameterInspector() override;

    /** Rebuilds every parameter row from the header's inputs (image and audio inputs get
        none), then reports uniforms and audio requests. */
    void setScript (const isf::Metadata& meta);
    /** Rebuilds only when the inputs' names, types, ranges or label counts changed, taking
        the values over by input name; audio settings are then lost. */
    void updateScriptPreservingValues (const isf::Metadata& meta);
    static juce::String signatureOf (const isf::Metadata& meta);

    /** Input name → value of every valued row. */
    juce::var currentValues() const;
    /** Sets the rows named in v (an object) without notifying each, then reports once. */
    void applyValues (const juce::var& v);
    std::vector<StaticUniform> buildUniforms() const;
    void rebuildUniformsAndNotify();
    void resetParametersToDefaults();

    void setPresets (const std::vector<VisualPreset>& list);

    /** Literal rows: rebuilt only when a literal was added, removed, moved or rewritten. */
    void setCodeConstants (const std::vector<constscan::CodeConstant>& constants);
    std::vector<double> constantValues() const;
    void notifyConstantsChanged();
    void resetConstantsToDefaults();

    /** Shows the audio call-out beside anchor, bound to the three variables; nothing
        without an anchor. */
    void openAudioPopup (juce::Component* anchor, bool& on, int& source, float& amount, std::function<void()> changed);
    void notifyAudioChanged();

    void openColourSelector (Row& row);
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    void layoutRows();
    void paint (juce::Graphics& g) override;
    void resized() override;

    // What owners and tests reach.
    const std::vector<std::unique_ptr<Row>>& rows() const noexcept { return paramRows; }
    const std::vector<std::unique_ptr<ConstRow>>& constRows() const noexcept { return literalRows; }
    juce::ComboBox& presetCombo() noexcept { return presetBox; }
    juce::TextButton& savePresetButton() noexcept { return saveButton; }
    juce::TextButton& deletePresetButton() noexcept { return deleteButton; }
    juce::TextButton& resetButton() noexcept { return reset; }
    juce::Component& rowArea() noexcept { return area; }
    juce::Viewport& viewport() noexcept { return view; }
    juce::ColourSelector* openSelector() const noexcept { return colourSelector.getComponent(); }

private:
    void styleAudioButton (AudioState& state);
    void addAudioButton (AudioState& state, const juce::String& tooltip);
    void removeRowComponents (juce::Label& label, std::initializer_list<juce::Component*> controls);
    /** Detaches every open call-out bound to a row of the given kind before rows go. */
    void detachCallouts (bool parameterRows, bool literalRows);
    void buildRow (const isf::Input& input);
    void askPresetName();

    juce::Label presetsHeading;
    juce::ComboBox presetBox;
    juce::TextButton saveButton, deleteButton;
    std::vector<VisualPreset> presets;
    juce::Label parameterHeading;
    juce::TextButton reset;
    juce::Viewport view;
    juce::Component area;
    std::vector<std::unique_ptr<Row>> paramRows;
    juce::String inputSignature;
    juce::Label literalHeading;
    std::vector<std::unique_ptr<ConstRow>> literalRows;
    juce::String literalSignature;
    juce::Component::SafePointer<juce::ColourSelector> colourSelector;
    Row* colourRow = nullptr;
    std::vector<juce::Component::SafePointer<VfxAudioPopup>> audioPopups;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VfxParameterInspector)
};
} // namespace vfx
