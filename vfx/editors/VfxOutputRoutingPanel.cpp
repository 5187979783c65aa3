/*
 * Shows the detected displays, the virtual canvas settings and one row per output, and writes the
 * user's changes back to the output manager. The manager holds the state: handlers change it, have
 * it refresh its windows and save, and refresh() rebuilds the widgets from it. Changes the manager
 * reports arrive through onOutputsChanged and are gathered into an asynchronous refresh. While
 * refresh() fills the widgets, the refreshing flag keeps the canvas handlers from writing back.
 * The panel also owns the calibration window, whose deletion after a close is put off to the
 * message loop.
 */
#include "vfx/editors/VfxOutputRoutingPanel.h"

#include "look/Tokens.h"
#include "vfx/editors/EditorText.h"
#include "vfx/editors/OutputRow.h"
#include "vfx/editors/VfxCalibrationPanel.h"
#include "look/WindowPlacement.h"

namespace vfx
{
namespace
{
using editortext::tr;

void styleLabel (juce::Label& label, const juce::String& text, float height, bool bold, juce::Colour colour)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (juce::Font (height, bold ? juce::Font::bold : juce::Font::plain));
    label.setColour (juce::Label::textColourId, colour);
}

void styleNumberEditor (juce::TextEditor& editor)
{
    editor.setFont (juce::Font (13.0f));
    editor.setColour (juce::TextEditor::backgroundColourId, tokens::insetBox);
    editor.setColour (juce::TextEditor::textColourId, tokens::textPrimary);
    editor.setColour (juce::TextEditor::outlineColourId, tokens::borderSubtle);
    editor.setColour (juce::TextEditor::focusedOutlineColourId, tokens::accentPrimary);
    // With at most five digits and no sign, the text cannot be negative or overflow an int; 99999
    // is the largest entry.
    editor.setInputRestrictions (5, "0123456789");
    editor.setJustification (juce::Justification::centredRight);
}

/** A typed size, or the old one when the text is not above 0; always within 16..16384. */
int sizeFrom (const juce::String& text, int old)
{
    // An empty field reads as 0 and keeps the old size. With 1920 as the old size, "" gives 1920,
    // "8" gives 16 and "99999" gives 16384.
    const int typed = text.getIntValue ();
    return juce::jlimit (16, 16384, typed > 0 ? typed : old);
}
} // namespace

//==============================================================================
VfxOutputRoutingPanel::RowContainer::RowContainer ()
{
    emptyHint.setText (tr ("Noch keine Ausgänge – oben ein Display wählen und „+ Ausgang“ hinzufügen."),
                       juce::dontSendNotification);
    emptyHint.setFont (juce::Font (12.0f));
    emptyHint.setColour (juce::Label::textColourId, tokens::textSecondary);
    emptyHint.setJustificationType (juce::Justification::centredTop);
}

VfxOutputRoutingPanel::RowContainer::~RowContainer ()
{
    rows.clear ();
}

void VfxOutputRoutingPanel::RowContainer::resized ()
{
    if (rows.empty ())
    {
        emptyHint.setBounds (getLocalBounds ().reduced (12));
        return;
    }
    int y = 0;
    for (auto& row : rows)
    {
        // A row takes 68 pixels, 62 for itself and 3 above and below, so the third one starts at
        // 139. The panel's resized() computes the container height with the same 68; both must
        // change together.
        row->setBounds (0, y + 3, getWidth (), 62);
        y += 68;
    }
}

//==============================================================================
VfxOutputRoutingPanel::VfxOutputRoutingPanel (VfxOutputManager& m) : manager (m)
{
    styleLabel (title, tr ("Ausgänge – Routing"), 15.0f, true, tokens::textPrimary);
    styleLabel (displaysHeader, tr ("Erkannte Displays"), 12.0f, true, tokens::textSecondary);
    styleLabel (displaysText, {}, 12.0f, false, tokens::textPrimary);
    displaysText.setJustificationType (juce::Justification::topLeft);
    styleLabel (canvasHeader, tr ("Virtuelle Leinwand"), 12.0f, true, tokens::textSecondary);
    canvasToggle.setButtonText (tr ("Aktiv"));
    applyThemeToToggle (canvasToggle, tokens::accentPrimary);
    styleLabel (widthLabel, tr ("Breite"), 12.0f, false, tokens::textSecondary);
    styleLabel (heightLabel, tr ("Höhe"), 12.0f, false, tokens::textSecondary);
    for (auto* editor : {&widthEditor, &heightEditor})
    {
        styleNumberEditor (*editor);
        // Return only gives up the focus, and the focus loss then commits. Both ways of finishing
        // an entry thus share one path and save once.
        editor->onReturnKey = [editor] { editor->giveAwayKeyboardFocus (); };
        editor->onFocusLost = [this] { commitCanvasSize (); };
    }
    applyThemeToComboBox (displayBox);
    displayBox.setTextWhenNothingSelected (tr ("Display wählen…"));
    addButton.setButtonText (tr ("+ Ausgang"));
    addButton.setColour (juce::TextButton::buttonColourId, tokens::backgroundPanel);
    addButton.setColour (juce::TextButton::textColourOffId, tokens::accentPrimary);
    viewport.setScrollBarsShown (true, false);
    viewport.getVerticalScrollBar ().setColour (juce::ScrollBar::thumbColourId, tokens::borderSubtle);
    // The false leaves ownership with the panel: the container is a member and must not be deleted
    // by the viewport.
    viewport.setViewedComponent (&rowContainer, false);

    canvasToggle.onClick = [this]
    {
        if (refreshing)
            return;
        // The manager gets the new state first, because both the window refresh and the save work
        // from it.
        manager.canvasEnabled = canvasToggle.getToggleState ();
        manager.refreshWindows ();
        manager.save ();
        widthEditor.setEnabled (manager.canvasEnabled);
        heightEditor.setEnabled (manager.canvasEnabled);
    };
    addButton.onClick = [this] { addOutput (); };

    for (auto* c : std::initializer_list<juce::Component*>{&title, &displaysHeader, &displaysText, &canvasHeader, &canvasToggle,
                                                           &widthLabel, &widthEditor, &heightLabel, &heightEditor, &displayBox,
                                                           &addButton, &viewport})
        addAndMakeVisible (c);

    // Deferred rather than refreshed at once, since refresh() destroys the rows: one whose handler
    // led to the change must not be deleted while that handler is still running. Several changes
    // in a row also collapse into one rebuild.
    manager.onOutputsChanged = [this] { triggerAsyncUpdate (); };
    refresh ();
}

VfxOutputRoutingPanel::~VfxOutputRoutingPanel ()
{
    // The manager outlives the panel, and its callback captures this, so it is unhooked before
    // anything is torn down. The calibration windows go next, then the rows, and last the viewport
    // lets go of the container while both still exist.
    manager.onOutputsChanged = nullptr;
    calibrationWindow.reset ();
    closingWindow.reset ();
    rowContainer.rows.clear ();
    viewport.setViewedComponent (nullptr, false);
}

void VfxOutputRoutingPanel::handleAsyncUpdate ()
{
    refresh ();
}

//==============================================================================
void VfxOutputRoutingPanel::refresh ()
{
    // This rebuild covers whatever a waiting asynchronous update would have shown, so that one is
    // dropped.
    cancelPendingUpdate ();
    refreshing = true;

    // A displaySource, when set, replaces the manager's own list. The result is kept in
    // displayList so that the text and the combo box show the same displays with the same indices.
    displayList = displaySource ? displaySource () : manager.displays ();
    juce::StringArray lines;
    for (size_t i = 0; i < displayList.size (); ++i)
    {
        const auto& d = displayList[i];
        auto line = juce::String ((int) i) + ": " + d.name + "   " + juce::String (d.width) + "x" + juce::String (d.height);
        if (d.isPrimary)
            line << "  (" << tr ("primär") << ")";
        lines.add (line);
    }
    if (displayList.empty ())
    {
        displaysText.setText (tr ("Kein Display erkannt."), juce::dontSendNotification);
        displaysText.setColour (juce::Label::textColourId, tokens::textSecondary);
    }
    else
    {
        displaysText.setText (lines.joinIntoString ("\n"), juce::dontSendNotification);
        displaysText.setColour (juce::Label::textColourId, tokens::textPrimary);
    }

    displayBox.clear (juce::dontSendNotification);
    // Item ids are the display index plus 1, because a combo box uses id 0 for "nothing selected".
    // Display 0 has id 1; addOutput() subtracts the 1 again.
    for (size_t i = 0; i < displayList.size (); ++i)
        displayBox.addItem (juce::String ((int) i) + ": " + displayList[i].name, (int) i + 1);
    // Each rebuild puts the choice back on the first display, also when another one was selected
    // before.
    if (!displayList.empty ())
        displayBox.setSelectedId (1, juce::dontSendNotification);
    displayBox.setEnabled (!displayList.empty ());
    addButton.setEnabled (!displayList.empty ());

    canvasToggle.setToggleState (manager.canvasEnabled, juce::dontSendNotification);
    // The false sets the text without telling listeners, as this is not an entry by the user.
    widthEditor.setText (juce::String (manager.canvasWidth), false);
    heightEditor.setText (juce::String (manager.canvasHeight), false);
    widthEditor.setEnabled (manager.canvasEnabled);
    heightEditor.setEnabled (manager.canvasEnabled);

    // Rows are made anew from the manager's outputs, so no pointer to an OutputRow may be kept
    // across a refresh. The hint is a member of the container and is merely detached by
    // removeAllChildren().
    rowContainer.rows.clear ();
    rowContainer.removeAllChildren ();
    for (const auto& o : manager.outputs)
    {
        rowContainer.rows.push_back (std::make_unique<OutputRow> (*this, o));
        rowContainer.addAndMakeVisible (*rowContainer.rows.back ());
    }
    if (rowContainer.rows.empty ())
        rowContainer.addAndMakeVisible (rowContainer.emptyHint);

    refreshing = false;
    resized ();
    // Needed in addition to the line above: setSize() does not call resized() when the size stays
    // the same, as it does when the number of rows is unchanged. The new rows would then keep
    // empty bounds and stay invisible.
    rowContainer.resized ();
    repaint ();
}

void VfxOutputRoutingPanel::setScenes (const std::vector<std::pair<juce::String, juce::String>>& list)
{
    scenes = list;
    // Remakes the rows, which are handed this panel, after the new list is in place.
    refresh ();
}

void VfxOutputRoutingPanel::commitCanvasSize ()
{
    if (refreshing)
        return;
    // An unusable entry falls back to the manager's current value, separately for width and
    // height.
    manager.canvasWidth = sizeFrom (widthEditor.getText (), manager.canvasWidth);
    manager.canvasHeight = sizeFrom (heightEditor.getText (), manager.canvasHeight);
    manager.refreshWindows ();
    manager.save ();
    // Writes the accepted sizes back, since they may differ from the typed ones: after "8" the
    // field shows 16.
    widthEditor.setText (juce::String (manager.canvasWidth), false);
    heightEditor.setText (juce::String (manager.canvasHeight), false);
}

void VfxOutputRoutingPanel::addOutput ()
{
    const int id = displayBox.getSelectedId ();
    // Turns the item id back into a display index, and falls back to display 0 when nothing is
    // selected.
    manager.addOutput (id > 0 ? id - 1 : 0);
    refresh ();
}

void VfxOutputRoutingPanel::openCalibration (const juce::String& outputId)
{
    // The output may be unknown to the manager; the window then opens with a title that carries no
    // name.
    const auto* config = manager.findConfig (outputId);
    const auto windowTitle = config != nullptr ? tr ("Kalibrierung – ") + config->name : tr ("Kalibrierung");
    auto window = std::make_unique<VfxCalibrationWindow> (windowTitle, tokens::backgroundPrimary);
    window->setUsingNativeTitleBar (true);
    // The window takes ownership of the panel and deletes it with itself. The false keeps the
    // window from adopting the content's size, as it is placed at 420 by 640 below.
    window->setContentOwned (new VfxCalibrationPanel (manager, outputId), false);
    window->setResizable (true, false);
    windowplacement::centre (*window, 420, 640, this, windowplacement::Centre::onScreen);
    window->setVisible (true);

    // The new window is in its slot before the old one is destroyed, so calibrationWindow does not
    // refer to a half-destroyed window meanwhile. At most one calibration window stays open.
    auto previous = std::move (calibrationWindow);
    calibrationWindow = std::move (window);
    previous.reset ();

    // The window is deleted from the message loop: its close button is still on the stack.
    calibrationWindow->onClose = [this]
    {
        // Moving the pointer keeps the window alive while its handler runs and leaves
        // calibrationWindow empty, so another calibration can be opened before the deletion has
        // happened.
        closingWindow = std::move (calibrationWindow);
        closingWindow->setVisible (false);
        juce::MessageManager::callAsync (
            [safe = juce::Component::SafePointer<VfxOutputRoutingPanel> (this)]
            {
                // The panel may be gone by the time this runs. Its destructor has then deleted the
                // window already, and nothing is left to do.
                if (safe != nullptr)
                    safe->closingWindow.reset ();
            });
    };
}

//==============================================================================
void VfxOutputRoutingPanel::applyThemeToComboBox (juce::ComboBox& box)
{
    box.setColour (juce::ComboBox::backgroundColourId, tokens::insetBox);
    box.setColour (juce::ComboBox::textColourId, tokens::textPrimary);
    box.setColour (juce::ComboBox::outlineColourId, tokens::borderSubtle);
    box.setColour (juce::ComboBox::arrowColourId, tokens::textSecondary);
}

void VfxOutputRoutingPanel::applyThemeToSlimSlider (juce::Slider& slider)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.getProperties ().set ("slimSlider", true);
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 40, 16);
    slider.setColour (juce::Slider::textBoxTextColourId, tokens::textPrimary);
    slider.setColour (juce::Slider::textBoxBackgroundColourId, tokens::insetBox);
    slider.setColour (juce::Slider::textBoxOutlineColourId, tokens::borderSubtle);
    slider.setRange (0.0, 1.0, 0.001);
}

void VfxOutputRoutingPanel::applyThemeToToggle (juce::ToggleButton& toggle, juce::Colour tick)
{
    toggle.setColour (juce::ToggleButton::textColourId, tokens::textPrimary);
    toggle.setColour (juce::ToggleButton::tickColourId, tick);
    toggle.setColour (juce::ToggleButton::tickDisabledColourId, tokens::borderSubtle);
}

void VfxOutputRoutingPanel::paint (juce::Graphics& g)
{
    g.fillAll (tokens::backgroundPrimary);
}

void VfxOutputRoutingPanel::resized ()
{
    auto area = getLocalBounds ().reduced (10);
    const int w = area.getWidth ();
    title.setBounds (area.removeFromTop (24));
    area.removeFromTop (8);

    auto block = area.removeFromTop (96);
    // The display list gets 55 percent of the width, at least 240 pixels but never more than there
    // is. A panel 600 wide leaves 580 inside the margin and gives it 319; at 300 wide, 280 remain
    // and it gets 240.
    auto left = block.removeFromLeft (juce::jmin (w, juce::jmax (240, w * 55 / 100)));
    displaysHeader.setBounds (left.removeFromTop (18));
    left.removeFromTop (2);
    displaysText.setBounds (left);
    block.removeFromLeft (12);
    canvasHeader.setBounds (block.removeFromTop (18));
    block.removeFromTop (4);
    canvasToggle.setBounds (block.removeFromTop (24).withWidth (juce::jmin (80, block.getWidth ())));
    block.removeFromTop (4);
    auto sizeLine = block.removeFromTop (24);
    widthLabel.setBounds (sizeLine.removeFromLeft (52));
    widthEditor.setBounds (sizeLine.removeFromLeft (juce::jmin (70, sizeLine.getWidth ())));
    sizeLine.removeFromLeft (12);
    heightLabel.setBounds (sizeLine.removeFromLeft (44));
    heightEditor.setBounds (sizeLine.removeFromLeft (juce::jmin (70, sizeLine.getWidth ())));

    area.removeFromTop (10);
    auto addLine = area.removeFromTop (26);
    // Laid out from the right edge: the button first, then a gap, then the combo box with up to
    // 260 pixels of what is left.
    addButton.setBounds (addLine.removeFromRight (110));
    addLine.removeFromRight (8);
    displayBox.setBounds (addLine.removeFromRight (260));

    area.removeFromTop (8);
    viewport.setBounds (area);
    const auto n = (int) rowContainer.rows.size ();
    // Three rows make the container 204 high, and the viewport scrolls once that exceeds its own
    // height. Without rows it fills the visible area, at least 40 pixels, to leave room for the
    // hint. A changed size makes the container lay out its rows again.
    rowContainer.setSize (viewport.getMaximumVisibleWidth (),
                          n > 0 ? n * 68 : juce::jmax (40, viewport.getMaximumVisibleHeight ()));
}
} // namespace vfx
