#pragma once

#include "ui/settings/SettingsPanel.h"
#include "ui/settings/ThemeTiles.h"

/** The nine curated designs (render style and preset) as tiles in two columns, 46 pixels a
    row; a click applies one. */
class SettingsPanel::DesignGrid : public themetiles::TileGrid
{
public:
    explicit DesignGrid (SettingsPanel& owner);
    ~DesignGrid() override;

    /** The height that shows every tile. */
    static constexpr int neededHeight = 230;

    void paint (juce::Graphics&) override;

private:
    void tileClicked (int index) override;

    SettingsPanel& panel;

    JUCE_DECLARE_NON_COPYABLE (DesignGrid)
};
