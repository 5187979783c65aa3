#pragma once

#include "vfx/engine/ConstScan.h"
#include "vfx/engine/Isf.h"
#include "vfx/engine/StaticUniform.h"
#include "vfx/engine/VisualPreset.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace vfx
{
/** The live parameters of one shader: a slider or switch per ISF input, a slider per
    numeric literal of the code, and a preset bar (choose, save under a name, delete).
    Every change is reported at once through the on… callbacks. Message thread only.
*/
class LiveParameterPanel : public juce::Component
{
public:
    LiveParameterPanel();
    ~LiveParameterPanel() override;

    /** Rebuilds the input rows from the header at their defaults and reports the uniforms. */
    void setScript (const isf::Metadata& meta);
    /** Rebuilds the literal rows; an unchanged set of literals keeps the values chosen. */
    void setCodeConstants (const std::vector<constscan::CodeConstant>& constants);
    void setPresets (const std::vector<VisualPreset>& presets);
    /** Sets the inputs named in the object and reports the uniforms. */
    void applyValues (const juce::var& params);

    /** The inputs' values: an object of input name to value. */
    juce::var currentValues() const;
    std::vector<double> constantValues() const;
    std::vector<StaticUniform> currentUniforms() const;

    std::function<void (std::vector<StaticUniform>)> onUniformsChanged;
    std::function<void (std::vector<double>)> onConstantsChanged;
    std::function<void (juce::String)> onSavePreset;
    std::function<void (juce::String)> onPresetSelected;
    std::function<void (juce::String)> onDeletePreset;

    void resized() override;
    void paint (juce::Graphics&) override;

    struct Row
    {
        juce::String name;
        isf::InputType type = isf::InputType::Float;
        std::unique_ptr<juce::Label> label;
        std::unique_ptr<juce::Slider> slider;
        std::unique_ptr<juce::ToggleButton> toggle;
    };

    /** Input rows, then literal rows (tests drive their controls). */
    std::vector<Row> inputRows, constantRows;
    juce::ComboBox presetBox;
    juce::TextButton savePresetButton, deletePresetButton;

private:
    void layoutRows();
    void reportUniforms();
    void reportConstants();

    isf::Metadata meta;
    juce::String constantSignature;
    std::vector<VisualPreset> presetList;
    juce::Viewport viewport;
    juce::Component content;

    JUCE_DECLARE_NON_COPYABLE (LiveParameterPanel)
};
} // namespace vfx
