#pragma once

#include "vfx/editors/VfxOutputRoutingPanel.h"

namespace vfx
{
/** One output's row of the routing panel: on/off, name, display, program or scene, fit,
    blackout, test pattern, borderless window and canvas slice, plus its calibration and
    remove buttons.

    A change writes only the field its control edits over the stored record as it is at
    that moment, so calibration edits made meanwhile survive. The panel builds the rows
    anew on every refresh. Message thread.
*/
class VfxOutputRoutingPanel::OutputRow : public juce::Component
{
public:
    OutputRow (VfxOutputRoutingPanel& panel, OutputConfig config);
    ~OutputRow () override;

    /** Applies the change to the row's copy and, unless the panel is refreshing, to the
        stored record, which the manager then applies and saves. */
    void commit (const std::function<void (OutputConfig&)>& change);
    /** Scene box follows the source, slice controls follow the slice switch. */
    void syncEnabledState ();

    void paint (juce::Graphics&) override;
    void resized () override;

    VfxOutputRoutingPanel& panel;
    OutputConfig config;
    juce::ToggleButton enabledToggle;
    juce::TextEditor nameEditor;
    juce::ComboBox displayBox, sourceBox, sceneBox, fitBox;
    juce::ToggleButton blackoutToggle, testPatternToggle, borderlessToggle, sliceToggle;
    juce::Label sliceLabel;
    juce::Slider sliceXSlider, sliceYSlider, sliceWSlider, sliceHSlider;
    juce::TextButton calibrationButton, removeButton;

private:
    JUCE_DECLARE_NON_COPYABLE (OutputRow)
};
} // namespace vfx
