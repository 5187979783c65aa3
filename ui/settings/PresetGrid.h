#pragma once

#include "ui/settings/SettingsPanel.h"
#include "ui/settings/ThemeTiles.h"

/** The 22 theme presets as tiles in two columns, 30 pixels a row; a click applies one. */
class SettingsPanel::PresetGrid : public themetiles::TileGrid
{
public:
    explicit PresetGrid (SettingsPanel& owner);
    ~PresetGrid() override;

    /** The height that shows every tile. */
    static constexpr int neededHeight = 330;

    void paint (juce::Graphics&) override;

private:
    void tileClicked (int index) override;

    SettingsPanel& panel;

    JUCE_DECLARE_NON_COPYABLE (PresetGrid)
};
