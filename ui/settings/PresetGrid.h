#pragma once

#include "ui/settings/SettingsPanel.h"

/** The 22 theme presets as tiles in two columns, 30 pixels a row; a click applies one. */
class SettingsPanel::PresetGrid : public juce::Component
{
public:
    explicit PresetGrid (SettingsPanel& owner);
    ~PresetGrid() override;

    /** The height that shows every tile. */
    static constexpr int neededHeight = 330;

    int getHoverIndex() const noexcept { return hover; }

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    SettingsPanel& panel;
    int hover = -1;

    JUCE_DECLARE_NON_COPYABLE (PresetGrid)
};
