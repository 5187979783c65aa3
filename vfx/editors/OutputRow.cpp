/*
 * Fills the controls of one output from a copy of its record and turns each edit into a small
 * function that sets one field. A handler reads its control, captures the new value and passes
 * that function to commit, which runs it on the row's copy and then on a copy of the stored record
 * bound for the manager. Where an edit also enables or disables other controls, the handler puts
 * the value into config first, because syncEnabledState reads it from there. Calibration and
 * removal bypass commit: they go to the panel and the manager by output id.
 */
#include "vfx/editors/OutputRow.h"

#include "look/Tokens.h"
#include "look/ZelLookAndFeel.h"
#include "vfx/editors/EditorText.h"

namespace vfx
{
namespace
{
using editortext::tr;
} // namespace

// Values are set without notification throughout, so building a row commits nothing. Each handler
// captures this or members of the row, so none may run once the row is gone.
VfxOutputRoutingPanel::OutputRow::OutputRow (VfxOutputRoutingPanel& ownerPanel, OutputConfig record)
    : panel (ownerPanel), config (std::move (record))
{
    enabledToggle.setButtonText (tr ("Aktiv"));
    panel.applyThemeToToggle (enabledToggle, tokens::statusReady);
    enabledToggle.setToggleState (config.enabled, juce::dontSendNotification);
    // The state is read once, at the click, and travels in the function by value. commit calls the
    // function twice, and both calls must set the same value.
    enabledToggle.onClick = [this] { commit ([on = enabledToggle.getToggleState ()] (OutputConfig& o) { o.enabled = on; }); };

    nameEditor.setFont (juce::Font (13.0f));
    nameEditor.setColour (juce::TextEditor::backgroundColourId, tokens::insetBox);
    nameEditor.setColour (juce::TextEditor::textColourId, tokens::textPrimary);
    nameEditor.setColour (juce::TextEditor::outlineColourId, tokens::borderSubtle);
    nameEditor.setColour (juce::TextEditor::focusedOutlineColourId, tokens::accentPrimary);
    nameEditor.setTextToShowWhenEmpty (tr ("Ausgang"), ZelLookAndFeel::hintColour());
    nameEditor.setText (config.name, false);
    // Return does not commit by itself: giving up the focus runs onFocusLost, so both ways of
    // finishing an edit share one path and save once.
    nameEditor.onReturnKey = [this] { nameEditor.giveAwayKeyboardFocus (); };
    nameEditor.onFocusLost = [this]
    {
        // Blank input such as "   " trims to empty and becomes "Ausgang", so this editor cannot
        // store an empty name.
        auto name = nameEditor.getText ().trim ();
        if (name.isEmpty ())
            name = "Ausgang";
        // Puts the trimmed or replaced name back on screen, so the editor shows exactly what is
        // committed.
        nameEditor.setText (name, false);
        commit ([name] (OutputConfig& o) { o.name = name; });
    };

    panel.applyThemeToComboBox (displayBox);
    displayBox.setTextWhenNothingSelected (tr ("Kein Display"));
    const auto& displays = panel.shownDisplays ();
    // Item ids are the display index plus one, since a ComboBox reserves id 0 for "nothing
    // selected". Display 0 has id 1.
    for (size_t i = 0; i < displays.size (); ++i)
        displayBox.addItem (juce::String ((int) i) + ": " + displays[i].name, (int) i + 1);
    // Keeps a stored display that is not in the list visible and selectable. With two displays and
    // index 2, the list holds ids 1 and 2 and this adds id 3. The id cannot clash, because the
    // branch runs just for indices past the end of the list.
    if (config.displayIndex >= (int) displays.size ())
        displayBox.addItem (juce::String (config.displayIndex) + ": " + tr ("(nicht verbunden)"), config.displayIndex + 1);
    // An index of -1 gives id 0, which selects nothing and lets the "Kein Display" text show.
    displayBox.setSelectedId (config.displayIndex + 1, juce::dontSendNotification);
    displayBox.onChange = [this]
    {
        // Id 0 means no selection and must not be stored, as it would turn into index -1.
        const int id = displayBox.getSelectedId ();
        if (id > 0)
            commit ([id] (OutputConfig& o) { o.displayIndex = id - 1; });
    };

    panel.applyThemeToComboBox (sourceBox);
    sourceBox.addItem (tr ("Program"), 1);
    sourceBox.addItem (tr ("Szene"), 2);
    // Source 0 is "Program" and source 1 is "Szene", each one below its item id.
    sourceBox.setSelectedId (config.source + 1, juce::dontSendNotification);
    sourceBox.onChange = [this]
    {
        const int source = sourceBox.getSelectedId () - 1;
        // Has to come before syncEnabledState, which decides from config.source whether the scene
        // box is usable. commit sets the field again, which does no harm.
        config.source = source;
        syncEnabledState ();
        commit ([source] (OutputConfig& o) { o.source = source; });
    };

    panel.applyThemeToComboBox (sceneBox);
    sceneBox.setTextWhenNothingSelected (tr ("Szene wählen…"));
    for (size_t i = 0; i < panel.scenes.size (); ++i)
        sceneBox.addItem (panel.scenes[i].second, (int) i + 1);
    // Items are numbered by position, while the record holds the scene's own id, so the position
    // has to be searched for. If no scene matches, nothing is selected and the placeholder shows;
    // the stored sceneId stays as it is until a scene is picked.
    for (size_t i = 0; i < panel.scenes.size (); ++i)
        if (panel.scenes[i].first == config.sceneId)
        {
            sceneBox.setSelectedId ((int) i + 1, juce::dontSendNotification);
            break;
        }
    sceneBox.onChange = [this]
    {
        // Turns the item position back into a scene id through panel.scenes, so that list must
        // keep the order it had when the box was filled. The range check covers an empty selection
        // and a list that has become shorter.
        const int index = sceneBox.getSelectedItemIndex ();
        if (index < 0 || index >= (int) panel.scenes.size ())
            return;
        commit ([sceneId = panel.scenes[(size_t) index].first] (OutputConfig& o) { o.sceneId = sceneId; });
    };

    panel.applyThemeToComboBox (fitBox);
    fitBox.addItem (tr ("Fit"), 1);
    fitBox.addItem (tr ("Fill"), 2);
    fitBox.addItem (tr ("Stretch"), 3);
    fitBox.setSelectedId (config.fit + 1, juce::dontSendNotification);
    fitBox.onChange = [this]
    {
        if (const int id = fitBox.getSelectedId (); id > 0)
            commit ([id] (OutputConfig& o) { o.fit = id - 1; });
    };

    // One table entry per switch, so that four toggles share one setup and one handler. The member
    // pointer says which flag of the record the toggle edits.
    struct Switch
    {
        juce::ToggleButton& toggle;
        const char* text;
        juce::Colour tick;
        bool OutputConfig::*field;
    };
    for (auto& s : {Switch{blackoutToggle, i18n::mark ("Blackout"), tokens::accentDanger, &OutputConfig::blackout},
                    Switch{testPatternToggle, i18n::mark ("Testbild"), tokens::accentWarning, &OutputConfig::testPattern},
                    Switch{borderlessToggle, i18n::mark ("Randlos"), tokens::accentPrimary, &OutputConfig::borderless},
                    Switch{sliceToggle, i18n::mark ("Ausschnitt"), tokens::accentPrimary, &OutputConfig::useSlice}})
    {
        auto& toggle = s.toggle;
        toggle.setButtonText (tr (s.text));
        panel.applyThemeToToggle (toggle, s.tick);
        toggle.setToggleState (config.*(s.field), juce::dontSendNotification);
        // The entry s ends with the loop, so the handler copies the member pointer out of it. The
        // toggle can be held by reference because it is a member of the row, not of the table.
        toggle.onClick = [this, &toggle, field = s.field]
        {
            const bool on = toggle.getToggleState ();
            // Written ahead of syncEnabledState so that the slice controls follow the new state at
            // once. For the other three switches that call changes nothing.
            config.*field = on;
            syncEnabledState ();
            commit ([on, field] (OutputConfig& o) { o.*field = on; });
        };
    }
    borderlessToggle.setTooltip (
        tr ("Titelleiste ausblenden. Im Ausgabefenster: Doppelklick blendet die Titelleiste wieder ein, Esc schließt."));

    sliceLabel.setText (tr ("X / Y / B / H"), juce::dontSendNotification);
    sliceLabel.setFont (juce::Font (10.0f));
    sliceLabel.setColour (juce::Label::textColourId, tokens::textSecondary);

    // Same pattern as the switches: the handler keeps the slider, a member of the row, and a copy
    // of the member pointer.
    struct SliceSlider
    {
        juce::Slider& slider;
        float OutputConfig::*field;
    };
    for (auto& s : {SliceSlider{sliceXSlider, &OutputConfig::sliceX}, SliceSlider{sliceYSlider, &OutputConfig::sliceY},
                    SliceSlider{sliceWSlider, &OutputConfig::sliceW}, SliceSlider{sliceHSlider, &OutputConfig::sliceH}})
    {
        auto& slider = s.slider;
        panel.applyThemeToSlimSlider (slider);
        slider.setValue (config.*(s.field), juce::dontSendNotification);
        slider.onValueChange = [this, &slider, field = s.field]
        { commit ([value = (float) slider.getValue (), field] (OutputConfig& o) { o.*field = value; }); };
    }

    calibrationButton.setButtonText (tr ("Kalib."));
    calibrationButton.setColour (juce::TextButton::buttonColourId, tokens::backgroundPanel);
    calibrationButton.setColour (juce::TextButton::textColourOffId, tokens::accentPrimary);
    calibrationButton.onClick = [this] { panel.openCalibration (config.id); };

    removeButton.setButtonText (juce::String::fromUTF8 ("×"));
    removeButton.setColour (juce::TextButton::buttonColourId, tokens::backgroundPanel);
    removeButton.setColour (juce::TextButton::textColourOffId, tokens::accentDanger);
    removeButton.onClick = [this]
    {
        // Removing rebuilds the panel, which deletes this row: nothing of it is touched
        // afterwards, and the rebuild waits for the message loop.
        auto& owner = panel;
        const auto id = config.id;
        owner.manager.removeOutput (id);
        owner.triggerAsyncUpdate ();
    };

    for (auto* c : std::initializer_list<juce::Component*>{&enabledToggle, &nameEditor, &displayBox, &sourceBox, &sceneBox,
                                                           &fitBox, &blackoutToggle, &testPatternToggle, &borderlessToggle,
                                                           &calibrationButton, &sliceToggle, &sliceLabel, &sliceXSlider,
                                                           &sliceYSlider, &sliceWSlider, &sliceHSlider, &removeButton})
        addAndMakeVisible (c);
    // Comes last, as it needs config and the final control values; otherwise a row with source 0
    // would open with a usable scene box.
    syncEnabledState ();
}

VfxOutputRoutingPanel::OutputRow::~OutputRow () = default;

// The function may run twice, so it must set values rather than add to them, and must not depend
// on which record it gets. While the panel refreshes, the row's copy alone changes. If the output
// no longer exists, nothing is sent, so a late edit cannot bring it back.
void VfxOutputRoutingPanel::OutputRow::commit (const std::function<void (OutputConfig&)>& change)
{
    change (config);
    if (panel.refreshing)
        return;
    const auto* stored = panel.manager.findConfig (config.id);
    if (stored == nullptr)
        return;
    // findConfig gives read-only access, so the edit is made on a copy. Sending config instead
    // would overwrite fields that were changed elsewhere since this row was built.
    auto fresh = *stored;
    change (fresh);
    panel.manager.updateOutput (fresh);
}

// Reads config, not the controls, so a handler must update config before calling it.
void VfxOutputRoutingPanel::OutputRow::syncEnabledState ()
{
    sceneBox.setEnabled (config.source == 1);
    for (auto* c :
         std::initializer_list<juce::Component*>{&sliceLabel, &sliceXSlider, &sliceYSlider, &sliceWSlider, &sliceHSlider})
        c->setEnabled (config.useSlice);
}

void VfxOutputRoutingPanel::OutputRow::paint (juce::Graphics& g)
{
    // Pulled in by one pixel so that the one-pixel outline is not cut off at the edge of the
    // component.
    const auto r = getLocalBounds ().toFloat ().reduced (1.0f);
    g.setColour (tokens::backgroundPanel);
    g.fillRoundedRectangle (r, tokens::cornerRadius);
    g.setColour (tokens::borderSubtle);
    g.drawRoundedRectangle (r, tokens::cornerRadius, 1.0f);
}

// Two lines of controls, needing 64 pixels of height: margins of 6 at top and bottom, lines of 24
// and 22, and 6 between them. Widths are cut from the left, so in a narrow row the later controls
// shrink first, down to zero.
void VfxOutputRoutingPanel::OutputRow::resized ()
{
    auto area = getLocalBounds ().reduced (8, 6);
    auto take = [] (juce::Rectangle<int>& line, int width) { return line.removeFromLeft (juce::jmin (width, line.getWidth ())); };

    auto first = area.removeFromTop (24);
    enabledToggle.setBounds (take (first, 66));
    take (first, 6);
    removeButton.setBounds (first.removeFromRight (juce::jmin (28, first.getWidth ())));
    first.removeFromRight (juce::jmin (6, first.getWidth ()));
    // Five equal shares after four gaps of 6, at least 60 each. In a row 700 wide, 578 pixels are
    // left here: (578 - 24) / 5 gives 110, the first four controls use 464 with their gaps, and
    // fitBox takes the remaining 114.
    const int b = juce::jmax (60, (first.getWidth () - 24) / 5);
    for (auto* c : std::initializer_list<juce::Component*>{&nameEditor, &displayBox, &sourceBox, &sceneBox})
    {
        c->setBounds (take (first, b));
        take (first, 6);
    }
    fitBox.setBounds (first);

    area.removeFromTop (6);
    auto second = area.removeFromTop (22);
    // Fixed widths from left to right; an entry without a component is a gap. They add up to 476
    // pixels.
    const std::pair<juce::Component*, int> line[] = {
        {&blackoutToggle, 74},    {nullptr, 6}, {&testPatternToggle, 74}, {nullptr, 6}, {&borderlessToggle, 74}, {nullptr, 6},
        {&calibrationButton, 58}, {nullptr, 6}, {&sliceToggle, 88},       {nullptr, 8}, {&sliceLabel, 72},       {nullptr, 4}};
    for (const auto& [c, width] : line)
    {
        const auto r = take (second, width);
        if (c != nullptr)
            c->setBounds (r);
    }
    // Four sliders with three gaps of 4, at least 44 wide each. In a row 700 wide, 208 pixels
    // remain: (208 - 12) / 4 gives 49. The last slider takes what is left, including any rounding
    // remainder.
    const int s = juce::jmax (44, (second.getWidth () - 12) / 4);
    sliceXSlider.setBounds (take (second, s));
    take (second, 4);
    sliceYSlider.setBounds (take (second, s));
    take (second, 4);
    sliceWSlider.setBounds (take (second, s));
    take (second, 4);
    sliceHSlider.setBounds (second);
}
} // namespace vfx
