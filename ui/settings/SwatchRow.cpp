/*
 * Shows one colour value as a swatch and lets the user change it. A left click opens a selector
 * that the row listens to; its changes and the right click's reset both go through store, which
 * writes the value, repaints and then calls onChange, so the callback already reads the new value.
 */
#include "ui/settings/SwatchRow.h"

#include "look/Tokens.h"
#include "ui/settings/ThemeTiles.h"

SettingsPanel::SwatchRow::SwatchRow (SettingsPanel& owner, const juce::String& labelIn, std::atomic<juce::uint32>* valueIn, bool allowAutoIn)
    : panel (owner), label (labelIn), value (valueIn), allowAuto (allowAutoIn)
{
}

SettingsPanel::SwatchRow::~SwatchRow()
{
    // The selector belongs to its call-out and may outlive the row. The safe pointer is null once
    // the selector is gone.
    if (selectorShown != nullptr)
        selectorShown->removeChangeListener (this);
}

void SettingsPanel::SwatchRow::paint (juce::Graphics& g)
{
    const bool enabled = isEnabled();
    g.setColour (tokens::textPrimary.withMultipliedAlpha (enabled ? 1.0f : 0.4f));
    g.setFont (juce::Font (12.0f));
    g.drawText (label, themetiles::labelBox (getWidth(), getHeight()), juce::Justification::centredLeft, true);

    const auto box = themetiles::swatchBox (getWidth(), getHeight());
    const auto argb = value->load();
    g.setColour (tokens::backgroundPrimary);
    g.fillRoundedRectangle (box.toFloat(), 3.0f);
    // Tests for an alpha byte of 0, not just for the value 0; opaque black, 0xff000000, is still
    // drawn as a colour.
    if (allowAuto && argb < 0x01000000u)
    {
        g.setColour (tokens::textSecondary.withMultipliedAlpha (enabled ? 1.0f : 0.4f));
        g.setFont (juce::Font (9.5f));
        g.drawText ("Auto", box, juce::Justification::centred, false);
    }
    else
    {
        g.setColour (juce::Colour (argb).withMultipliedAlpha (enabled ? 1.0f : 0.35f));
        g.fillRoundedRectangle (box.toFloat(), 3.0f);
    }
    themetiles::outlineSwatch (g, box, enabled && hovered);
}

void SettingsPanel::SwatchRow::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void SettingsPanel::SwatchRow::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void SettingsPanel::SwatchRow::store (juce::uint32 argb)
{
    value->exchange (argb);
    repaint();
    if (onChange)
        onChange();
}

std::unique_ptr<juce::ColourSelector> SettingsPanel::SwatchRow::createSelector()
{
    auto selector = std::make_unique<juce::ColourSelector> (juce::ColourSelector::showColourAtTop | juce::ColourSelector::editableColour
                                                                | juce::ColourSelector::showSliders | juce::ColourSelector::showColourspace,
                                                            4, 7);
    selector->setName (label);
    // A stored 0 opens as opaque black. Nothing is stored by opening: the colour is set silently,
    // before the row listens.
    selector->setCurrentColour (juce::Colour (value->load()).withAlpha (1.0f), juce::dontSendNotification);
    selector->setSize (270, 300);
    selector->addChangeListener (this);
    selectorShown = selector.get();
    return selector;
}

void SettingsPanel::SwatchRow::mouseUp (const juce::MouseEvent& e)
{
    // A release outside the row cancels the click.
    if (! isEnabled() || ! getLocalBounds().contains (e.getPosition()))
        return;
    if (e.mods.isRightButtonDown() && allowAuto)
        return store (0);
    // With no parent component given, the call-out takes its target area in screen coordinates.
    panel.colourCallOut = &juce::CallOutBox::launchAsynchronously (createSelector(), getScreenBounds(), nullptr);
}

void SettingsPanel::SwatchRow::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // Full alpha keeps a picked colour from falling into the range that paint shows as "Auto".
    if (auto* selector = dynamic_cast<juce::ColourSelector*> (source))
        store (selector->getCurrentColour().withAlpha (1.0f).getARGB());
}
