#pragma once

#include "ui/settings/SettingsPanel.h"

/** The nine curated designs (render style and preset) as tiles in two columns, 46 pixels a
    row; a click applies one. */
class SettingsPanel::DesignGrid : public juce::Component
{
public:
    explicit DesignGrid (SettingsPanel& owner);
    ~DesignGrid() override;

    /** The height that shows every tile. */
    static constexpr int neededHeight = 230;

    int getHoverIndex() const noexcept { return hover; }

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    SettingsPanel& panel;
    int hover = -1;

    JUCE_DECLARE_NON_COPYABLE (DesignGrid)
};
