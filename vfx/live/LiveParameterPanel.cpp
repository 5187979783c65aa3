/*
 * Builds one row of controls per shader input and per code literal, and reports their values
 * through callbacks. A control's change sends the complete set of its group, not just the value
 * that moved. Setting values from code is silent on the controls, so setScript() and applyValues()
 * send a single report at the end instead of one per row. Rows are kept in the order of the inputs
 * or literals they were built from, and layoutRows() places them in a scrolled content component
 * below the preset bar.
 */
#include "vfx/live/LiveParameterPanel.h"

#include "look/Localization.h"
#include "look/Tokens.h"

namespace vfx
{
namespace
{
juce::String tr (const char* german) { return i18n::Localization::get().translate (german); }

constexpr int rowHeight = 24;
constexpr int presetBarHeight = 26;

/** A slider range around a literal: integers step by one, floats by a thousandth of the span. */
void rangeForLiteral (juce::Slider& s, const constscan::CodeConstant& c)
{
    // The range has zero at one end and twice the value at the other, at least 1 wide: 0.5 gives 0
    // to 1 in steps of 0.001, the integer 5 gives 0 to 10, -3.0 gives -6 to 0, and 0 gives 0 to 1.
    const double v = c.value;
    const double span = std::max (1.0, std::abs (v) * 2.0);
    const double lo = v >= 0.0 ? 0.0 : -span, hi = v >= 0.0 ? span : 0.0;
    s.setRange (lo, hi, c.isInt ? 1.0 : span / 1000.0);
}
} // namespace

LiveParameterPanel::LiveParameterPanel()
{
    presetBox.setTextWhenNothingSelected (tr ("Preset …"));
    presetBox.setColour (juce::ComboBox::backgroundColourId, tokens::insetBox);
    presetBox.onChange = [this] {
        // The box is filled in the order of presetList, so its index serves for both; it is -1
        // while nothing is selected.
        const int index = presetBox.getSelectedItemIndex();
        if (index >= 0 && index < (int) presetList.size() && onPresetSelected)
            onPresetSelected (presetList[(size_t) index].id);
    };
    savePresetButton.setButtonText (tr ("Speichern"));
    savePresetButton.onClick = [this] {
        auto* window = new juce::AlertWindow (tr ("Preset speichern"), tr ("Name:"), juce::MessageBoxIconType::NoIcon, nullptr);
        window->addTextEditor ("n", {});
        window->addButton (tr ("Speichern"), 1, juce::KeyPress (juce::KeyPress::returnKey));
        window->addButton (tr ("Abbrechen"), 0, juce::KeyPress (juce::KeyPress::escapeKey));
        // The window is shown without blocking, so the panel may be gone when it closes; the
        // SafePointer covers that. JUCE deletes the window itself (last argument), but only after
        // the callback, so its text can still be read there. Cancelling or a name of blanks only
        // saves nothing.
        window->enterModalState (true,
                                 juce::ModalCallbackFunction::create ([safe = SafePointer<LiveParameterPanel> (this), window] (int result) {
                                     const auto name = window->getTextEditorContents ("n").trim();
                                     if (result == 1 && safe != nullptr && name.isNotEmpty() && safe->onSavePreset)
                                         safe->onSavePreset (name);
                                 }),
                                 true);
    };
    deletePresetButton.setButtonText (tr ("Löschen"));
    deletePresetButton.onClick = [this] {
        const int index = presetBox.getSelectedItemIndex();
        if (index >= 0 && index < (int) presetList.size() && onDeletePreset)
            onDeletePreset (presetList[(size_t) index].id);
    };
    addAndMakeVisible (presetBox);
    addAndMakeVisible (savePresetButton);
    addAndMakeVisible (deletePresetButton);
    // The content is a member of the panel, so the viewport must not delete it (false).
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);
}

LiveParameterPanel::~LiveParameterPanel() = default;

void LiveParameterPanel::setScript (const isf::Metadata& newMeta)
{
    meta = newMeta;
    inputRows.clear();
    for (const auto& in : meta.inputs)
    {
        // Inputs of other types get no row and are therefore missing from currentValues() too.
        if (in.type != isf::InputType::Float && in.type != isf::InputType::Long && in.type != isf::InputType::Bool
            && in.type != isf::InputType::Event)
            continue;
        Row row;
        row.name = in.name;
        row.type = in.type;
        row.label = std::make_unique<juce::Label> (juce::String(), in.label);
        row.label->setColour (juce::Label::textColourId, tokens::textSecondary);
        content.addAndMakeVisible (*row.label);
        if (in.type == isf::InputType::Bool || in.type == isf::InputType::Event)
        {
            row.toggle = std::make_unique<juce::ToggleButton>();
            // Silent, because a report from here would go out with only part of the rows built.
            row.toggle->setToggleState (in.defaultBool, juce::dontSendNotification);
            row.toggle->onClick = [this] { reportUniforms(); };
            content.addAndMakeVisible (*row.toggle);
        }
        else
        {
            row.slider = std::make_unique<juce::Slider> (juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight);
            row.slider->setTextBoxStyle (juce::Slider::TextBoxRight, false, 56, 18);
            row.slider->getProperties().set ("slimSlider", true);
            const bool isLong = in.type == isf::InputType::Long;
            // The upper end is kept above the lower one so that the slider has a range to move in:
            // with minimum and maximum both 3, a Long gets 3 to 4 and a Float 3 to 3.000001.
            const double lo = std::min (in.minValue, in.maxValue), hi = std::max (in.maxValue, lo + (isLong ? 1.0 : 1.0e-6));
            row.slider->setRange (lo, hi, isLong ? 1.0 : 0.0);
            row.slider->setNumDecimalPlacesToDisplay (isLong ? 0 : 3);
            row.slider->setValue (isLong ? (double) in.defaultLong : in.defaultValue, juce::dontSendNotification);
            row.slider->onValueChange = [this] { reportUniforms(); };
            content.addAndMakeVisible (*row.slider);
        }
        inputRows.push_back (std::move (row));
    }
    // New rows have no bounds until they are laid out, and resized() need not follow a change of
    // script.
    layoutRows();
    reportUniforms();
}

void LiveParameterPanel::setCodeConstants (const std::vector<constscan::CodeConstant>& constants)
{
    // The signature joins offset and text of each literal, like "12:0.5;40:3;". If it is
    // unchanged, the rows and the values the user chose stay; one edited or shifted literal
    // rebuilds all rows at the values in the code.
    juce::String signature;
    for (const auto& c : constants)
        signature << c.offset << ':' << c.text << ';';
    if (signature == constantSignature && constantRows.size() == constants.size())
        return;
    constantSignature = signature;
    constantRows.clear();
    for (const auto& c : constants)
    {
        Row row;
        row.name = c.text;
        row.label = std::make_unique<juce::Label> (juce::String(), c.lineText);
        row.label->setColour (juce::Label::textColourId, tokens::textSecondary);
        row.label->setTooltip (juce::String (c.line) + ":" + juce::String (c.column));
        content.addAndMakeVisible (*row.label);
        row.slider = std::make_unique<juce::Slider> (juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight);
        row.slider->setTextBoxStyle (juce::Slider::TextBoxRight, false, 56, 18);
        row.slider->getProperties().set ("slimSlider", true);
        rangeForLiteral (*row.slider, c);
        row.slider->setNumDecimalPlacesToDisplay (c.isInt ? 0 : 4);
        row.slider->setValue (c.value, juce::dontSendNotification);
        row.slider->onValueChange = [this] { reportConstants(); };
        content.addAndMakeVisible (*row.slider);
        constantRows.push_back (std::move (row));
    }
    // Unlike setScript(), a rebuild sends no report; a caller that needs the values reads
    // constantValues().
    layoutRows();
}

void LiveParameterPanel::setPresets (const std::vector<VisualPreset>& presets)
{
    presetList = presets;
    presetBox.clear (juce::dontSendNotification);
    // Item ids start at 1 because a ComboBox reserves 0 for "nothing selected". A preset without a
    // name is shown by its id.
    for (size_t i = 0; i < presetList.size(); ++i)
        presetBox.addItem (presetList[i].name.isNotEmpty() ? presetList[i].name : presetList[i].id, (int) i + 1);
}

// Inputs that the object does not name keep their values, and names without a row are ignored. A
// value that is no object changes nothing but still causes a report.
void LiveParameterPanel::applyValues (const juce::var& params)
{
    if (auto* object = params.getDynamicObject())
        for (auto& row : inputRows)
            if (object->hasProperty (row.name))
            {
                const auto& v = object->getProperty (row.name);
                if (row.toggle != nullptr)
                    row.toggle->setToggleState ((bool) v, juce::dontSendNotification);
                else if (row.slider != nullptr)
                    row.slider->setValue ((double) v, juce::dontSendNotification);
            }
    reportUniforms();
}

// Switches, events included, give a bool, Long inputs a rounded int and the others a double.
// applyValues() accepts the same object back.
juce::var LiveParameterPanel::currentValues() const
{
    auto* object = new juce::DynamicObject();
    for (const auto& row : inputRows)
    {
        if (row.toggle != nullptr)
            object->setProperty (row.name, row.toggle->getToggleState());
        else if (row.type == isf::InputType::Long)
            object->setProperty (row.name, (int) std::lround (row.slider->getValue()));
        else
            object->setProperty (row.name, row.slider->getValue());
    }
    return juce::var (object);
}

// Entry i belongs to literal i of the list last given to setCodeConstants().
std::vector<double> LiveParameterPanel::constantValues() const
{
    std::vector<double> values;
    values.reserve (constantRows.size());
    for (const auto& row : constantRows)
        values.push_back (row.slider->getValue());
    return values;
}

std::vector<StaticUniform> LiveParameterPanel::currentUniforms() const { return paramsToUniforms (meta, currentValues()); }

void LiveParameterPanel::reportUniforms()
{
    if (onUniformsChanged)
        onUniformsChanged (currentUniforms());
}

void LiveParameterPanel::reportConstants()
{
    if (onConstantsChanged)
        onConstantsChanged (constantValues());
}

void LiveParameterPanel::layoutRows()
{
    // Room for the scroll bar is kept even while it is hidden, so the rows do not change width
    // when it appears.
    const int w = std::max (0, viewport.getWidth() - viewport.getScrollBarThickness());
    int y = 0;
    const auto place = [&] (Row& row) {
        // The label takes a third of the width, at most 120: at 300 it gets 100 and the control
        // 200, at 600 it gets 120 and the control 480.
        const int labelW = std::min (120, w / 3);
        row.label->setBounds (0, y, labelW, rowHeight - 2);
        // Each row has either a slider or a toggle. The cast gives both branches of the choice a
        // common type.
        juce::Component* control = row.slider != nullptr ? (juce::Component*) row.slider.get() : row.toggle.get();
        control->setBounds (labelW, y, std::max (0, w - labelW), rowHeight - 2);
        y += rowHeight;
    };
    for (auto& row : inputRows)
        place (row);
    for (auto& row : constantRows)
        place (row);
    content.setSize (w, std::max (y, viewport.getHeight()));
}

void LiveParameterPanel::resized()
{
    auto area = getLocalBounds();
    auto bar = area.removeFromTop (std::min (presetBarHeight, area.getHeight()));
    // The two buttons share half the bar, at most 170: a bar of 400 gives 85 each and leaves 230
    // for the box, a bar of 200 gives 50 each and leaves 100.
    const int buttons = std::min (bar.getWidth() / 2, 170);
    deletePresetButton.setBounds (bar.removeFromRight (buttons / 2).reduced (2, 1));
    savePresetButton.setBounds (bar.removeFromRight (buttons / 2).reduced (2, 1));
    presetBox.setBounds (bar.reduced (0, 1));
    area.removeFromTop (std::min (4, area.getHeight()));
    viewport.setBounds (area);
    // Comes last because the rows take their width from the viewport's new bounds.
    layoutRows();
}

void LiveParameterPanel::paint (juce::Graphics& g)
{
    // The text appears only when there are neither inputs nor literals, and starts below the
    // preset bar.
    if (inputRows.empty() && constantRows.empty())
    {
        g.setColour (tokens::textSecondary);
        g.setFont (12.0f);
        g.drawText (tr ("Keine Parameter"), getLocalBounds().withTrimmedTop (presetBarHeight + 4), juce::Justification::centredTop, true);
    }
}
} // namespace vfx
