#pragma once

#include "ui/settings/SettingsPanel.h"

/** The navigation list: three headings and 18 categories; a click on a category shows its
    page. The ring text entry is dimmed and deaf to clicks while the deck shows the LCD. */
class SettingsPanel::NavList : public juce::Component
{
public:
    explicit NavList (SettingsPanel& owner);
    ~NavList() override;

    /** The index of the entry at y, or -1 below the last one. */
    int entryAt (int y) const;

    /** The top and height of entry i. */
    juce::Range<int> entrySpan (int index) const;

    const std::vector<NavEntry> entries;
    int hover = -1;

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    SettingsPanel& panel;

    JUCE_DECLARE_NON_COPYABLE (NavList)
};
