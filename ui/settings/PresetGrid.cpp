/*
 * Draws the theme presets as a two-column grid of swatch-and-name tiles and applies the one that
 * is clicked. The panel's themeIndex links the two halves: tileClicked() sets it, and paint()
 * compares each tile with it to choose the highlighted look. The hovered index and the cell height
 * come from the base class.
 */
#include "ui/settings/PresetGrid.h"

#include "look/Localization.h"
#include "look/ThemeManager.h"
#include "look/Tokens.h"
#include "ui/settings/ThemeTiles.h"

namespace
{
constexpr int rowHeight = 30;
}

SettingsPanel::PresetGrid::PresetGrid (SettingsPanel& owner) : TileGrid (rowHeight, ThemeManager::numThemes), panel (owner) {}

SettingsPanel::PresetGrid::~PresetGrid() = default;

void SettingsPanel::PresetGrid::paint (juce::Graphics& g)
{
    const int half = getWidth() / 2, W = std::max (0, half - 4);
    for (int i = 0; i < ThemeManager::numThemes; ++i)
    {
        // Tiles run left to right, then down: index 5 gives x = half and y = 60, the right tile of
        // the third row.
        const int x = (i % 2) * half, y = (i / 2) * cellHeight;
        const bool selected = i == panel.themeIndex;
        const auto tile = juce::Rectangle<int> (x + 2, y + 2, W, 26).toFloat();
        if (selected)
            themetiles::fillAndOutline (g, tile, 4.0f, tokens::accentPrimary.withAlpha (0.18f), tokens::accentPrimary, 1.4f);
        else
            themetiles::fillAndOutline (g, tile, 4.0f, i == hover ? tokens::backgroundPanelActive : tokens::buttonIdle, tokens::borderSubtle,
                                        1.0f);

        const auto& preset = ThemeManager::themes[i];
        const juce::Colour swatches[3] { juce::Colour (preset.background), juce::Colour (preset.panel), juce::Colour (preset.accent) };
        const int room = std::max (0, W - 14);
        const int left = themetiles::drawSwatches (g, swatches, x + 9, y + 8, room, 12);
        // left is the room the swatches did not use; the name starts up to 5 pixels after them and
        // gets the rest.
        const int nameX = x + 9 + (room - left) + std::min (left, 5);
        g.setColour (tokens::textPrimary);
        g.setFont (juce::Font (11.5f, selected ? juce::Font::bold : juce::Font::plain));
        g.drawText (preset.name, nameX, y + 7, std::max (0, left - std::min (left, 5)), 16, juce::Justification::centredLeft, true);
    }
}

void SettingsPanel::PresetGrid::tileClicked (int hit)
{
    // Set before resyncPage(), whose repaint then draws this tile as the selected one.
    panel.themeIndex = hit;
    if (panel.onThemeSelected)
        panel.onThemeSelected (hit);
    panel.resyncPage();
    const auto& i18n = i18n::Localization::get();
    panel.showStatus (i18n.translate ("Preset \"") + ThemeManager::themes[hit].name + i18n.translate ("\" angewendet"), false);
}
