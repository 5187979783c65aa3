/*
 * Draws one colour token as a label and a swatch, and lets a click edit it in a call-out box. A
 * mouse release builds a selector from the token's present colour; the colours it reports pass
 * through onColour into property.target, which the row's repaint shows while the panel's timer
 * still runs. Panel and property are held by reference, so both must outlive the row.
 */
#include "ui/settings/ColourRow.h"

#include "look/Localization.h"
#include "look/Tokens.h"
#include "ui/settings/ThemeTiles.h"

SettingsPanel::ColourRow::TokenColourSelector::TokenColourSelector()
    : juce::ColourSelector (juce::ColourSelector::showAlphaChannel | juce::ColourSelector::showColourAtTop
                                | juce::ColourSelector::editableColour | juce::ColourSelector::showSliders
                                | juce::ColourSelector::showColourspace,
                            4, 7)
{
    addChangeListener (this);
}

SettingsPanel::ColourRow::TokenColourSelector::~TokenColourSelector() { removeChangeListener (this); }

void SettingsPanel::ColourRow::TokenColourSelector::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Change messages can arrive late and merged, so the colour is read from the selector here.
    // Without a handler the change is dropped.
    if (onColour)
        onColour (getCurrentColour());
}

SettingsPanel::ColourRow::ColourRow (SettingsPanel& owner, const ThemeManager::ColourProperty& propertyIn)
    : panel (owner), property (propertyIn)
{
    setTooltip (property.id);
}

SettingsPanel::ColourRow::~ColourRow() = default;

void SettingsPanel::ColourRow::paint (juce::Graphics& g)
{
    const bool enabled = isEnabled();
    g.setColour (tokens::textPrimary.withMultipliedAlpha (enabled ? 1.0f : 0.4f));
    g.setFont (juce::Font (12.0f));
    g.drawText (i18n::Localization::get().translate (juce::String::fromUTF8 (property.label)),
                themetiles::labelBox (getWidth(), getHeight()), juce::Justification::centredLeft, true);

    const auto box = themetiles::swatchBox (getWidth(), getHeight());
    // The background goes under the token first, so a translucent token shows blended with it.
    g.setColour (tokens::backgroundPrimary);
    g.fillRoundedRectangle (box.toFloat(), 3.0f);
    g.setColour (enabled ? *property.target : property.target->withAlpha (0.35f));
    g.fillRoundedRectangle (box.toFloat(), 3.0f);
    themetiles::outlineSwatch (g, box, enabled && hovered);
}

void SettingsPanel::ColourRow::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void SettingsPanel::ColourRow::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

std::unique_ptr<SettingsPanel::ColourRow::TokenColourSelector> SettingsPanel::ColourRow::createSelector()
{
    auto selector = std::make_unique<TokenColourSelector>();
    selector->setName (i18n::Localization::get().translate (juce::String::fromUTF8 (property.label)));
    // Set before onColour is assigned and without notification, so that opening the selector
    // neither writes the token nor starts the timer.
    selector->setCurrentColour (*property.target, juce::dontSendNotification);
    selector->setSize (270, 300);
    // The box can still be open when the row is gone, hence the weak reference.
    selector->onColour = [row = juce::WeakReference<ColourRow> (this)] (juce::Colour colour) {
        if (row == nullptr)
            return;
        *row->property.target = colour;
        row->repaint();
        row->panel.showSavedStatus();
        // Every change restarts the timer: the owner stores and rebuilds once, after the last.
        row->panel.startTimer (250);
    };
    return selector;
}

void SettingsPanel::ColourRow::mouseUp (const juce::MouseEvent& e)
{
    // The release goes to the row where the button was pressed, so dragging off the row cancels
    // the click.
    if (! isEnabled() || ! getLocalBounds().contains (e.getPosition()))
        return;
    // The box takes over the selector. With no parent component it lies on the desktop, so the
    // bounds are screen coordinates.
    panel.colourCallOut = &juce::CallOutBox::launchAsynchronously (createSelector(), getScreenBounds(), nullptr);
}
