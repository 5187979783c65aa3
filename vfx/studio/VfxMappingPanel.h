#pragma once

#include "vfx/engine/Mapping.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace vfx
{
/** Edits the audio mappings of the visual being edited: one card per mapping with its
    target, source, ranges, curve, mode, invert, LFO rate and sync, a live meter, a remove
    button, and "+ Mapping" to append one. Every user edit hands the whole list to
    onMappingsEdited; the setters never do. Writes no file. Message thread only. */
class VfxMappingPanel : public juce::Component
{
public:
    /** One mapping's card. Its handlers find their mapping by index, taken again at every
        rebuild, so removing a card never leaves a handler editing the wrong mapping. */
    struct Row
    {
        struct RowComponent : juce::Component
        {
            void paint (juce::Graphics& g) override;
            const float* level = nullptr;
            const bool* active = nullptr;
        };

        RowComponent component;
        juce::ToggleButton active;
        juce::Label targetLabel, sourceLabel, rangeLabel, curveLabel, modeLabel, lfoLabel;
        juce::ComboBox target, source, curve, mode, lfoSync;
        juce::Slider inMin, inMax, outMin, outMax, lfoRate;
        juce::ToggleButton invert;
        juce::TextButton remove;
        float liveLevel = 0.0f;
    };

    std::function<void (std::vector<Mapping>)> onMappingsEdited;

    VfxMappingPanel();
    ~VfxMappingPanel() override;

    void setAvailableParams (const juce::StringArray& names);
    void setMappings (const std::vector<Mapping>& list);
    std::vector<Mapping> getMappings() const { return mappings; }
    /** The preview's latest modulation values, one per mapping in list order. */
    void setLiveValues (const std::vector<float>& values);

    void addMapping();
    void removeRow (int index);
    void notifyChanged();

    void paint (juce::Graphics& g) override;
    void resized() override;

    const std::vector<std::unique_ptr<Row>>& rows() const noexcept { return rowList; }
    juce::TextButton& addButton() noexcept { return add; }
    juce::Viewport& viewport() noexcept { return view; }

private:
    void rebuildRows();
    void fillTargetCombo (Row& row);
    void wireRow (Row& row, int index);
    void layoutRows();
    void layoutRow (Row& row);
    Mapping* mappingAt (int index);

    juce::StringArray params;
    std::vector<Mapping> mappings;
    std::vector<float> liveValues;
    juce::Label title;
    juce::TextButton add;
    juce::Viewport view;
    juce::Component content;
    std::vector<std::unique_ptr<Row>> rowList;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VfxMappingPanel)
};
} // namespace vfx
