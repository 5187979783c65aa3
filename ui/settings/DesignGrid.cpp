/*
 * Paints the curated designs as two columns of tiles and applies the one clicked. Each tile takes
 * its swatches and second name from the theme preset the design points to, while TileGrid supplies
 * the hover index and the clicks. A click first tells the owner, then brings the panel's own
 * controls into line.
 */
#include "ui/settings/DesignGrid.h"

#include "look/Localization.h"
#include "look/ThemeManager.h"
#include "look/Tokens.h"
#include "ui/settings/ThemeTiles.h"

namespace
{
// A tile of 42 pixels with 2 above and below. The header's neededHeight of 230 is five such rows,
// so it has to follow a change here.
constexpr int rowHeight = 46;
}

SettingsPanel::DesignGrid::DesignGrid (SettingsPanel& owner) : TileGrid (rowHeight, ThemeManager::numCuratedDesigns), panel (owner) {}

SettingsPanel::DesignGrid::~DesignGrid() = default;

void SettingsPanel::DesignGrid::paint (juce::Graphics& g)
{
    // At width 300, half is 150 and W is 146: the left tile spans 2 to 148 and the right one
    // starts at 152.
    const int half = getWidth() / 2, W = std::max (0, half - 4);
    for (int i = 0; i < ThemeManager::numCuratedDesigns; ++i)
    {
        const auto& design = ThemeManager::curatedDesigns[i];
        const auto& preset = ThemeManager::themes[juce::jlimit (0, ThemeManager::numThemes - 1, design.presetIndex)];
        const int x = (i % 2) * half, y = (i / 2) * cellHeight;
        const auto tile = juce::Rectangle<int> (x + 2, y + 2, W, 42).toFloat();
        if (i == hover)
            themetiles::fillAndOutline (g, tile, 4.0f, tokens::backgroundPanelActive, tokens::accentPrimary, 1.4f);
        else
            themetiles::fillAndOutline (g, tile, 4.0f, tokens::buttonIdle, tokens::borderSubtle, 1.0f);

        const juce::Colour swatches[3] { juce::Colour (preset.background), juce::Colour (preset.panel), juce::Colour (preset.accent) };
        const int room = std::max (0, W - 16);
        // The result is used as the width still free: with room 130 and left 80, the name starts
        // 55 pixels into the room and gets 75.
        const int left = themetiles::drawSwatches (g, swatches, x + 10, y + 9, room, 14);
        g.setColour (tokens::textPrimary);
        g.setFont (juce::Font (12.0f, juce::Font::bold));
        g.drawText (i18n::Localization::get().translate (design.name), x + 10 + (room - left) + 5, y + 8, std::max (0, left - 5), 16,
                    juce::Justification::centredLeft, true);

        const juce::Rectangle<int> second (x + 10, y + 24, std::max (0, W - 16), 14);
        g.setColour (tokens::textSecondary);
        g.setFont (juce::Font (10.5f));
        g.drawText (preset.name, second, juce::Justification::bottomLeft, true);
        g.drawText (SettingsPanel::renderStyleName (design.renderStyle), second, juce::Justification::bottomRight, true);
    }
}

void SettingsPanel::DesignGrid::tileClicked (int hit)
{
    const auto& design = ThemeManager::curatedDesigns[hit];
    if (panel.onCuratedDesignSelected)
        panel.onCuratedDesignSelected (hit);
    panel.themeIndex = juce::jlimit (0, ThemeManager::numThemes - 1, design.presetIndex);
    // Combo box ids start at 1, as 0 means no selection, so style 5 becomes id 6. No notification
    // is sent, so this is not taken for a choice by the user.
    panel.renderStyleBox.setSelectedId (juce::jlimit (0, 5, design.renderStyle) + 1, juce::dontSendNotification);
    panel.resyncPage();
    const auto& i18n = i18n::Localization::get();
    panel.showStatus (i18n.translate ("Design \"") + i18n.translate (design.name) + i18n.translate ("\" angewendet"), false);
}
