#pragma once

#include "ui/settings/SettingsPanel.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <atomic>

/** One colour option of an option store: its label and a swatch. A click opens a colour
    selector (always opaque); where "Auto" is allowed, the value 0 means the default colour,
    shown as "Auto", and a right click sets it. */
class SettingsPanel::SwatchRow : public juce::Component, private juce::ChangeListener
{
public:
    /** label is shown as given (already translated); value is the option's ARGB value. */
    SwatchRow (SettingsPanel& owner, const juce::String& label, std::atomic<juce::uint32>* value, bool allowAuto);
    ~SwatchRow() override;

    /** Called after every change of the value. */
    std::function<void()> onChange;

    /** The label, as shown. */
    const juce::String& getLabel() const { return label; }

    /** Builds the selector a left click shows (also what tests drive); the row listens to it. */
    std::unique_ptr<juce::ColourSelector> createSelector();

    void paint (juce::Graphics&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void store (juce::uint32 argb);

    SettingsPanel& panel;
    juce::String label;
    std::atomic<juce::uint32>* value;
    bool allowAuto;
    bool hovered = false;
    juce::Component::SafePointer<juce::ColourSelector> selectorShown;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SwatchRow)
    JUCE_DECLARE_NON_COPYABLE (SwatchRow)
};
