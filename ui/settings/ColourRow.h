#pragma once

#include "look/ThemeManager.h"
#include "ui/settings/SettingsPanel.h"

#include <juce_gui_extra/juce_gui_extra.h>

/** One colour token: its label and a swatch; a click opens a colour selector (with alpha) in
    a call-out box, whose every change writes the token and restarts the panel's 250 ms
    change timer. */
class SettingsPanel::ColourRow : public juce::Component, public juce::SettableTooltipClient
{
public:
    /** The selector of the call-out box; onColour gets its colour after every change. */
    class TokenColourSelector : public juce::ColourSelector, private juce::ChangeListener
    {
    public:
        TokenColourSelector();
        ~TokenColourSelector() override;

        std::function<void (juce::Colour)> onColour;

    private:
        void changeListenerCallback (juce::ChangeBroadcaster*) override;
    };

    ColourRow (SettingsPanel& owner, const ThemeManager::ColourProperty& property);
    ~ColourRow() override;

    /** Builds the selector a click shows (also what tests drive). */
    std::unique_ptr<TokenColourSelector> createSelector();

    void paint (juce::Graphics&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    SettingsPanel& panel;
    const ThemeManager::ColourProperty& property;
    bool hovered = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ColourRow)
    JUCE_DECLARE_NON_COPYABLE (ColourRow)
};
