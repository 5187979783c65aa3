/*
 * Edits a list of mappings as a scrolling column of cards, one for each mapping. The panel works
 * on its own copy: a control's handler from wireRow changes one mapping in place, and
 * notifyChanged passes the whole list on. Replacing the list or the parameter names, adding and
 * removing go through rebuildRows, which discards the cards and makes new ones. Cards hold their
 * index and a pointer into the mappings vector, so a change to its size must be followed by
 * rebuildRows. Lists set from outside are not reported back.
 */
#include "vfx/studio/VfxMappingPanel.h"

#include "look/Localization.h"
#include "look/Tokens.h"
#include "vfx/studio/AudioSourceList.h"

namespace vfx
{
namespace
{
juce::String tr (const char* german) { return i18n::Localization::get().translate (german); }

// The pitch exceeds the card height by the 5 pixel gap between cards.
constexpr int rowPitch = 112, rowHeight = 107;

void styleToggle (juce::ToggleButton& t, const char* text, bool state)
{
    t.setButtonText (tr (text));
    t.setToggleState (state, juce::dontSendNotification);
    t.setColour (juce::ToggleButton::textColourId, tokens::textPrimary);
    t.setColour (juce::ToggleButton::tickColourId, tokens::accentPrimary);
}

void styleLabel (juce::Label& l, const char* text)
{
    l.setText (tr (text), juce::dontSendNotification);
    l.setFont (juce::Font (10.0f));
    l.setColour (juce::Label::textColourId, tokens::textSecondary);
}

void styleCombo (juce::ComboBox& c)
{
    c.setColour (juce::ComboBox::backgroundColourId, tokens::insetBox);
    c.setColour (juce::ComboBox::textColourId, tokens::textPrimary);
}

void fillTranslated (juce::ComboBox& c, std::initializer_list<const char*> texts, int selectedIndex)
{
    // Ids are the list index plus one, since JUCE uses id 0 for no selection; the handlers in
    // wireRow subtract it again.
    int id = 1;
    for (const char* t : texts)
        c.addItem (tr (t), id++);
    c.setSelectedId (selectedIndex + 1, juce::dontSendNotification); // outside the list: nothing selected
}

void styleSlider (juce::Slider& s, double min, double max, double step, float value)
{
    s.setSliderStyle (juce::Slider::LinearHorizontal);
    s.setTextBoxStyle (juce::Slider::TextBoxRight, false, 38, 17);
    s.setNumDecimalPlacesToDisplay (2);
    s.getProperties().set ("slimSlider", true);
    s.setColour (juce::Slider::backgroundColourId, tokens::insetBox);
    s.setColour (juce::Slider::textBoxBackgroundColourId, tokens::insetBox);
    s.setColour (juce::Slider::trackColourId, tokens::accentPrimary);
    s.setColour (juce::Slider::thumbColourId, tokens::accentPrimary);
    s.setColour (juce::Slider::textBoxTextColourId, tokens::textPrimary);
    s.setColour (juce::Slider::textBoxOutlineColourId, tokens::borderSubtle);
    // The range comes before the value because the slider clamps to it. An outMin of -5 is shown
    // as -4, while the mapping keeps -5 until the slider is moved.
    s.setRange (min, max, step);
    s.setValue (value, juce::dontSendNotification);
}

// Only the controls are greyed out; the mapping keeps its rate and sync, so they are back when an
// LFO is chosen again.
void setLfoEnabled (VfxMappingPanel::Row& r, bool lfo)
{
    r.lfoRate.setEnabled (lfo);
    r.lfoSync.setEnabled (lfo);
    r.lfoLabel.setColour (juce::Label::textColourId, lfo ? tokens::textSecondary : tokens::borderSubtle);
}
} // namespace

void VfxMappingPanel::Row::RowComponent::paint (juce::Graphics& g)
{
    const auto card = getLocalBounds().toFloat().reduced (1.0f);
    g.setColour (tokens::backgroundPanel);
    g.fillRoundedRectangle (card, tokens::cornerRadius);
    g.setColour (tokens::borderSubtle);
    g.drawRoundedRectangle (card, tokens::cornerRadius, 1.0f);

    // The meter lies along the bottom edge, inset by 6 pixels on both sides. A card 412 wide has a
    // 400 pixel track, and a level of 0.5 fills 200 of it.
    const float w = (float) getWidth() - 12.0f, h = (float) juce::jmin (getHeight(), 5);
    const juce::Rectangle<float> track (6.0f, (float) getHeight() - h, w, h);
    g.setColour (tokens::insetBox);
    g.fillRoundedRectangle (track, 2.0f);
    // level must already be within 0..1, which setLiveValues ensures; a larger value would draw
    // past the track.
    if (level != nullptr && *level > 0.001f)
    {
        const bool on = active == nullptr || *active;
        g.setColour (on ? tokens::accentPrimary.withAlpha (0.9f) : tokens::textSecondary.withAlpha (0.4f));
        // A level just above the threshold still gets 2 pixels, so that it can be seen.
        g.fillRoundedRectangle (track.withWidth (juce::jmax (2.0f, *level * w)), 2.0f);
    }
}

VfxMappingPanel::VfxMappingPanel()
{
    title.setText (tr ("Audio-Mapping"), juce::dontSendNotification);
    title.setColour (juce::Label::textColourId, tokens::textSecondary);
    add.setButtonText ("+ Mapping");
    add.setTooltip (tr ("Neues Mapping hinzuf\xc3\xbcgen"));
    add.setColour (juce::TextButton::buttonColourId, tokens::backgroundPanel);
    add.setColour (juce::TextButton::textColourOffId, tokens::accentPrimary);
    add.onClick = [this] { addMapping(); };
    view.setScrollBarsShown (true, false);
    // The false leaves ownership with the panel, because content is a member and must not be
    // deleted by the viewport.
    view.setViewedComponent (&content, false);
    addAndMakeVisible (title);
    addAndMakeVisible (add);
    addAndMakeVisible (view);
}

VfxMappingPanel::~VfxMappingPanel()
{
    // Releases content while both objects still exist, whatever the order in which the members are
    // destroyed.
    view.setViewedComponent (nullptr, false);
}

// A mapping whose target is missing from the new names keeps its text and merely shows no
// selection, so it is selected again once the name returns.
void VfxMappingPanel::setAvailableParams (const juce::StringArray& names)
{
    params = names;
    rebuildRows();
}

void VfxMappingPanel::setMappings (const std::vector<Mapping>& list)
{
    mappings = list;
    rebuildRows();
}

// The callback may run inside a row control's own handler. It must not call setMappings or
// setAvailableParams directly, since rebuilding would delete that control while its handler is
// still running.
void VfxMappingPanel::notifyChanged()
{
    if (onMappingsEdited)
        onMappingsEdited (mappings);
}

// Null for an index outside the list. The pointer is good only until the list changes size, so
// callers use it at once and do not store it.
Mapping* VfxMappingPanel::mappingAt (int index)
{
    return index >= 0 && index < (int) mappings.size() ? &mappings[(size_t) index] : nullptr;
}

void VfxMappingPanel::addMapping()
{
    Mapping m; // source Bass, 0..1 → 0..1, linear, replace, active, 1 Hz
    m.target = params.isEmpty() ? juce::String() : params[0];
    // The vector may move its elements here, leaving the active pointers of the existing cards
    // stale until rebuildRows replaces them.
    mappings.push_back (m);
    rebuildRows();
    notifyChanged();
    // Scrolls to the new card at the end, using the content height that rebuildRows has just set.
    // Five cards make 564 pixels; in a view of 300 the position becomes 264.
    view.setViewPosition (0, juce::jmax (0, content.getHeight() - view.getHeight()));
}

void VfxMappingPanel::removeRow (int index)
{
    // The index comes from a posted click, so it is checked again on arrival.
    if (mappingAt (index) == nullptr)
        return;
    mappings.erase (mappings.begin() + index);
    // The cards behind the gap hold an index that is now one too high, so they are made anew.
    rebuildRows();
    notifyChanged();
}

void VfxMappingPanel::setLiveValues (const std::vector<float>& values)
{
    liveValues = values;
    for (size_t j = 0; j < rowList.size(); ++j)
    {
        auto& r = *rowList[j];
        // Values are matched to cards by position. A card without a value drops to 0, and surplus
        // values are ignored.
        const float level = j < values.size() ? juce::jlimit (0.0f, 1.0f, values[j]) : 0.0f;
        // Repaints only cards whose level moved, which keeps frequent updates cheap.
        if (! juce::approximatelyEqual (level, r.liveLevel))
        {
            r.liveLevel = level;
            r.component.repaint();
        }
    }
}

void VfxMappingPanel::fillTargetCombo (Row& r)
{
    // Ids follow the position in params, so the combo has to be refilled whenever that list
    // changes.
    r.target.clear (juce::dontSendNotification);
    r.target.addItemList (params, 1);
    r.target.setTextWhenNothingSelected (tr ("(kein Ziel)"));
    r.target.setTextWhenNoChoicesAvailable (tr ("(keine Parameter)"));
}

void VfxMappingPanel::rebuildRows()
{
    // Destroys the old cards first, as they hold pointers and indexes for the previous list.
    rowList.clear();
    content.removeAllChildren();
    const auto& sources = audioSourceNames();

    for (int i = 0; i < (int) mappings.size(); ++i)
    {
        const auto& m = mappings[(size_t) i];
        // Each row lives on the heap, so its address survives growth of rowList; the level pointer
        // and the handlers capturing r depend on that.
        auto row = std::make_unique<Row>();
        auto& r = *row;
        r.component.level = &r.liveLevel;

        styleToggle (r.active, "Aktiv", m.active);
        r.remove.setButtonText (juce::String::fromUTF8 ("\xc3\x97"));
        r.remove.setColour (juce::TextButton::buttonColourId, tokens::backgroundPanel);
        r.remove.setColour (juce::TextButton::textColourOffId, tokens::accentDanger);
        r.remove.setTooltip (tr ("Mapping entfernen"));

        styleLabel (r.targetLabel, "Ziel");
        styleLabel (r.sourceLabel, "Quelle");
        styleLabel (r.rangeLabel, "In min / max \xc2\xb7 Out min / max");
        styleLabel (r.curveLabel, "Kurve");
        styleLabel (r.modeLabel, "Modus");
        styleLabel (r.lfoLabel, "LFO-Rate / Sync");

        for (auto* c : { &r.target, &r.source, &r.curve, &r.mode, &r.lfoSync })
            styleCombo (*c);
        fillTargetCombo (r);
        if (const int at = params.indexOf (m.target); at >= 0) // exact, case-sensitive
            r.target.setSelectedId (at + 1, juce::dontSendNotification);
        r.source.addItemList (sources, 1);
        // Clamped for display only: a stored source of 40 appears as the last entry, and the
        // mapping is not altered.
        r.source.setSelectedId (juce::jlimit (0, 26, m.source) + 1, juce::dontSendNotification);

        styleSlider (r.inMin, 0.0, 1.0, 0.001, m.inMin);
        styleSlider (r.inMax, 0.0, 1.0, 0.001, m.inMax);
        styleSlider (r.outMin, -4.0, 4.0, 0.001, m.outMin);
        styleSlider (r.outMax, -4.0, 4.0, 0.001, m.outMax);
        styleSlider (r.lfoRate, 0.01, 40.0, 0.001, m.lfoRateHz);

        fillTranslated (r.curve, { "Linear", "Exponentiell", "Logarithmisch", "S-Kurve" }, m.curve);
        fillTranslated (r.mode, { "Ersetzen", "Addieren", "Multiplizieren" }, m.mode);
        fillTranslated (r.lfoSync, { "Hz", "Beats", "Bars" }, juce::jlimit (0, 2, m.lfoSync));
        styleToggle (r.invert, "Invertieren", m.invert);
        setLfoEnabled (r, isLfoSource (m.source));

        for (juce::Component* c : std::initializer_list<juce::Component*> {
                 &r.active, &r.targetLabel, &r.sourceLabel, &r.rangeLabel, &r.curveLabel, &r.modeLabel, &r.lfoLabel, &r.target,
                 &r.source, &r.curve, &r.mode, &r.lfoSync, &r.inMin, &r.inMax, &r.outMin, &r.outMax, &r.lfoRate, &r.invert, &r.remove })
            r.component.addAndMakeVisible (c);
        // Points into the vector, so the meter follows the toggle without a copy of the flag.
        r.component.active = &mappings[(size_t) i].active;
        // Wired once the controls are filled, so filling them is not taken for an edit.
        wireRow (r, i);
        content.addAndMakeVisible (r.component);
        rowList.push_back (std::move (row));
    }
    layoutRows();
}

void VfxMappingPanel::wireRow (Row& r, int i)
{
    // Each handler edits mapping i when it still exists, then hands the whole list on.
    auto edit = [this, i] (auto&& change) {
        // change is captured by copy because the handler outlives this call. The mapping is looked
        // up by index at each event, not held by pointer.
        return [this, i, change] {
            if (auto* m = mappingAt (i))
                change (*m);
            notifyChanged();
        };
    };
    r.active.onClick = edit ([&r] (Mapping& m) {
        m.active = r.active.getToggleState();
        // The meter's colour depends on the active flag, so the card is redrawn after the flag is
        // written.
        r.component.repaint();
    });
    r.target.onChange = edit ([this, &r] (Mapping& m) {
        const int at = r.target.getSelectedId() - 1;
        // Stores the name and not its position, so the mapping stays correct when the parameter
        // list is reordered. No selection gives -1 and therefore an empty target.
        m.target = at >= 0 && at < params.size() ? params[at] : juce::String();
    });
    r.source.onChange = edit ([&r] (Mapping& m) {
        m.source = r.source.getSelectedId() - 1;
        // Choosing source 21 enables rate and sync; going back to 20 disables them.
        setLfoEnabled (r, isLfoSource (m.source));
    });
    // Each step of a drag is reported, and min and max are not ordered against each other, so a
    // min above max is passed on as it is.
    r.inMin.onValueChange = edit ([&r] (Mapping& m) { m.inMin = (float) r.inMin.getValue(); });
    r.inMax.onValueChange = edit ([&r] (Mapping& m) { m.inMax = (float) r.inMax.getValue(); });
    r.outMin.onValueChange = edit ([&r] (Mapping& m) { m.outMin = (float) r.outMin.getValue(); });
    r.outMax.onValueChange = edit ([&r] (Mapping& m) { m.outMax = (float) r.outMax.getValue(); });
    r.lfoRate.onValueChange = edit ([&r] (Mapping& m) { m.lfoRateHz = (float) r.lfoRate.getValue(); });
    r.curve.onChange = edit ([&r] (Mapping& m) { m.curve = r.curve.getSelectedId() - 1; });
    r.mode.onChange = edit ([&r] (Mapping& m) { m.mode = r.mode.getSelectedId() - 1; });
    r.lfoSync.onChange = edit ([&r] (Mapping& m) { m.lfoSync = r.lfoSync.getSelectedId() - 1; });
    r.invert.onClick = edit ([&r] (Mapping& m) { m.invert = r.invert.getToggleState(); });
    // The click is posted, so the rows it rebuilds are not deleted under their own handler.
    r.remove.onClick = [this, i] {
        // The panel may be gone before the posted call runs; the SafePointer is null in that case.
        juce::Component::SafePointer<VfxMappingPanel> self (this);
        juce::MessageManager::callAsync ([self, i] {
            if (self != nullptr)
                self->removeRow (i);
        });
    };
}

void VfxMappingPanel::paint (juce::Graphics& g) { g.fillAll (tokens::backgroundPrimary); }

void VfxMappingPanel::resized()
{
    auto b = getLocalBounds().reduced (6);
    // The 12 is the margin taken off above and below, so a panel under 36 pixels high gets a lower
    // header.
    auto header = b.removeFromTop (juce::jmin (getHeight() - 12, 24));
    add.setBounds (header.removeFromRight (juce::jmin (100, header.getWidth())));
    header.removeFromRight (6);
    title.setBounds (header);
    b.removeFromTop (6);
    view.setBounds (b);
    // Card widths derive from the viewport, so they are laid out after it has its new bounds.
    layoutRows();
}

void VfxMappingPanel::layoutRows()
{
    const int n = (int) rowList.size();
    // Three cards need 3 * 112 + 4 = 340 pixels. The content is never shorter than the viewport,
    // so its background covers the whole view.
    content.setSize (juce::jmax (view.getWidth() - 16, 10), juce::jmax (rowPitch * n + 4, view.getHeight()));
    for (int i = 0; i < n; ++i)
    {
        auto& r = *rowList[(size_t) i];
        r.component.setBounds (2, 3 + rowPitch * i, content.getWidth() - 4, rowHeight);
        layoutRow (r);
    }
}

// The heights add up exactly: 107 less the margins of 3 and the meter's 5 leaves 96, which is 30 +
// 3 + 11 + 19 + 3 + 11 + 19. A taller band needs a larger rowHeight and rowPitch.
void VfxMappingPanel::layoutRow (Row& r)
{
    auto inner = r.component.getLocalBounds().reduced (6, 3);
    inner.removeFromBottom (5); // the meter
    const int w = inner.getWidth();

    auto band = inner.removeFromTop (30);
    auto removeColumn = band.removeFromRight (28);
    // Set at 14 to line up with the combos, which start below the margin of 3 and the label of 11.
    r.remove.setBounds (removeColumn.getX() + 1, 14, 26, 17);
    r.active.setBounds (band.removeFromLeft (72));
    band.removeFromLeft (6);
    const int half = band.getWidth() / 2;
    auto left = band.removeFromLeft (half);
    r.targetLabel.setBounds (left.removeFromTop (11));
    r.target.setBounds (left.removeFromTop (19));
    r.sourceLabel.setBounds (band.removeFromTop (11));
    r.source.setBounds (band.removeFromTop (19));

    // Four columns share the width less three gaps of 6. A width of 400 gives 95 each, and column
    // 2 starts 202 pixels in; a very narrow card gets 0 instead of a negative width.
    const int colW = juce::jmax (0, (w - 18) / 4);
    auto column = [&] (int c, juce::Rectangle<int> line) { return juce::Rectangle<int> (line.getX() + c * (colW + 6), line.getY(), colW, line.getHeight()); };

    inner.removeFromTop (3);
    r.rangeLabel.setBounds (inner.removeFromTop (11));
    auto sliders = inner.removeFromTop (19);
    r.inMin.setBounds (column (0, sliders));
    r.inMax.setBounds (column (1, sliders));
    r.outMin.setBounds (column (2, sliders));
    r.outMax.setBounds (column (3, sliders));

    inner.removeFromTop (3);
    auto labels = inner.removeFromTop (11);
    r.curveLabel.setBounds (column (0, labels));
    r.modeLabel.setBounds (column (1, labels));
    // Column 2 has no label because the invert toggle there carries its own text.
    r.lfoLabel.setBounds (column (3, labels));
    auto line = inner.removeFromTop (19);
    r.curve.setBounds (column (0, line));
    r.mode.setBounds (column (1, line));
    r.invert.setBounds (column (2, line));
    auto lfo = column (3, line);
    // Sync takes at most half the column, so the rate slider keeps some room: of 95 pixels, 47 go
    // to sync, 4 to the gap and 44 to the slider.
    auto sync = lfo.removeFromRight (juce::jmin (58, lfo.getWidth() / 2));
    r.lfoSync.setBounds (sync);
    lfo.removeFromRight (4);
    r.lfoRate.setBounds (lfo);
}
} // namespace vfx
