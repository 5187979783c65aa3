/*
 * Turns a shader's input list and the number constants found in its code into a scrolling column
 * of controls, and hands their values out through callbacks. The two kinds of row are built
 * separately, and each rebuild first detaches the call-outs that refer to the rows about to go. A
 * user's edit ends in one of three notifications, for uniforms, constants or audio links, and each
 * sends its complete list, not just the change. Code that sets many controls at once sets them
 * silently and then notifies once. Rows live behind pointers, because handlers and call-outs hold
 * references into them.
 */
#include "vfx/studio/VfxParameterInspector.h"

#include "look/Localization.h"
#include "look/Tokens.h"
#include "vfx/studio/VfxAudioPopup.h"
#include "look/WindowPlacement.h"

#include <cmath>

namespace vfx
{
namespace
{
juce::String tr (const char* german) { return i18n::Localization::get().translate (german); }

// These inputs get no control and no uniform, and signatureOf skips them too, so adding or
// removing one does not count as a change of the rows.
bool hasNoRow (isf::InputType t)
{
    return t == isf::InputType::Image || t == isf::InputType::Audio || t == isf::InputType::AudioFFT;
}

// An input of type Other still gets a row, but only its label: it has no control and buildUniforms
// leaves it out.
bool isValued (isf::InputType t) { return t != isf::InputType::Other && ! hasNoRow (t); }

/** A slider over the header's range; a range that is empty or reversed would divide by zero,
    so such an input gets a disabled slider standing at its MIN. */
void setInputRange (juce::Slider& s, double min, double max, double step, double value)
{
    if (min < max)
    {
        // The range goes first because a slider clamps a value to the range it has at that moment.
        s.setRange (min, max, step);
        s.setValue (value, juce::dontSendNotification);
        return;
    }
    // The added 1.0 only gives the slider a valid length: MIN 0.5 and MAX 0.5 give a range of 0.5
    // to 1.5, standing at 0.5. The given value is ignored, and being disabled is what later tells
    // applyValues and the reset to leave the slider at MIN.
    s.setRange (min, min + 1.0, step);
    s.setValue (min, juce::dontSendNotification);
    s.setEnabled (false);
}

// Red, green, blue and alpha from 0 to 1, the order applyValues reads back; opaque red becomes [1,
// 0, 0, 1].
juce::var colourArray (juce::Colour c)
{
    return juce::Array<juce::var> { c.getFloatRed(), c.getFloatGreen(), c.getFloatBlue(), c.getFloatAlpha() };
}

juce::Colour defaultColourOf (const isf::Input& in)
{
    return juce::Colour::fromFloatRGBA ((float) in.defaultColour[0], (float) in.defaultColour[1], (float) in.defaultColour[2],
                                        (float) in.defaultColour[3]);
}

/** A colour row's colour, shown on its button's face. */
void showColour (VfxParameterInspector::Row& r, juce::Colour c)
{
    // The row's own colour is the value that buildUniforms and currentValues read; the button only
    // displays it.
    r.colour = c;
    if (r.colourButton != nullptr)
        r.colourButton->setColour (juce::TextButton::buttonColourId, c);
}

void styleFixedButton (juce::TextButton& b)
{
    b.setColour (juce::TextButton::buttonColourId, tokens::backgroundPanel);
    b.setColour (juce::TextButton::textColourOffId, tokens::textPrimary);
}

void styleHeading (juce::Label& l, const juce::String& text)
{
    l.setText (text, juce::dontSendNotification);
    l.setColour (juce::Label::textColourId, tokens::textSecondary);
}

void setUpSlider (juce::Slider& s, int boxWidth, int boxHeight, juce::Colour boxBackground = juce::Colours::transparentBlack,
                  juce::Colour boxOutline = juce::Colours::transparentBlack)
{
    s.setSliderStyle (juce::Slider::LinearHorizontal);
    s.setTextBoxStyle (juce::Slider::TextBoxRight, false, boxWidth, boxHeight);
    applySlimSlider (s, boxBackground, boxOutline);
}
} // namespace

void applySlimSlider (juce::Slider& slider, juce::Colour boxBackground, juce::Colour boxOutline)
{
    slider.getProperties().set ("slimSlider", true);
    // With its wheel handling off, a slider passes the wheel on to its parents, so scrolling
    // through the list does not change the values under the mouse.
    slider.setScrollWheelEnabled (false);
    slider.setColour (juce::Slider::trackColourId, tokens::accentPrimary);
    slider.setColour (juce::Slider::backgroundColourId, juce::Colour (0xff30353e));
    slider.setColour (juce::Slider::textBoxOutlineColourId, boxOutline);
    slider.setColour (juce::Slider::textBoxBackgroundColourId, boxBackground);
    slider.setColour (juce::Slider::textBoxTextColourId, tokens::textPrimary);
}

VfxParameterInspector::VfxParameterInspector()
{
    styleHeading (presetsHeading, tr ("Presets"));
    presetBox.setTextWhenNothingSelected (tr ("(kein Preset)"));
    presetBox.setColour (juce::ComboBox::backgroundColourId, tokens::backgroundPanel);
    presetBox.setColour (juce::ComboBox::textColourId, tokens::textPrimary);
    saveButton.setButtonText (tr ("Preset speichern"));
    deleteButton.setButtonText (tr ("Preset l\xc3\xb6schen"));
    styleFixedButton (saveButton);
    styleFixedButton (deleteButton);
    styleHeading (parameterHeading, tr ("Parameter"));
    reset.setButtonText (tr ("Zur\xc3\xbc""cksetzen"));
    reset.setName ("Parameter zur\xc3\xbc""cksetzen");
    styleFixedButton (reset);
    literalHeading.setText (tr ("Code-Konstanten"), juce::dontSendNotification);
    literalHeading.setFont (juce::Font (12.0f, juce::Font::bold));
    literalHeading.setColour (juce::Label::textColourId, tokens::textSecondary);

    presetBox.onChange = [this] {
        const int index = presetBox.getSelectedId() - 1; // ids follow the list; nameless presets get no item
        // Id 0 means nothing is selected and gives index -1, which this test drops. Id 3 gives
        // presets[2].
        if (index >= 0 && index < (int) presets.size() && onPresetSelected)
            onPresetSelected (presets[(size_t) index].id);
    };
    saveButton.onClick = [this] { askPresetName(); };
    deleteButton.onClick = [this] {
        const int index = presetBox.getSelectedId() - 1;
        if (index >= 0 && index < (int) presets.size() && onDeletePreset)
            onDeletePreset (presets[(size_t) index].id);
    };
    // Sends two notifications, one for the uniforms and one for the constants. Audio links stay as
    // they are.
    reset.onClick = [this] {
        resetParametersToDefaults();
        resetConstantsToDefaults();
    };

    for (auto* c : std::initializer_list<juce::Component*> { &presetsHeading, &presetBox, &saveButton, &deleteButton,
                                                             &parameterHeading, &reset, &view })
        addAndMakeVisible (c);
    view.setScrollBarsShown (true, false);
    // The false keeps the viewport from deleting the area, which belongs to this object.
    view.setViewedComponent (&area, false);
}

VfxParameterInspector::~VfxParameterInspector()
{
    // Call-outs are windows of their own and can outlive the inspector, so they must let go of the
    // rows while the rows still exist.
    detachCallouts (true, true);
    // Unhooks the area, so that the viewport keeps no pointer to it while the members are
    // destroyed.
    view.setViewedComponent (nullptr, false);
}

// --- call-outs ---------------------------------------------------------------------------

void VfxParameterInspector::detachCallouts (bool parameterRows, bool literalRowsToo)
{
    // A colour selector belongs to a parameter row, so it stays open when only the constant rows
    // are replaced.
    if (parameterRows)
    {
        if (auto* selector = colourSelector.getComponent())
        {
            // The box is dismissed asynchronously and change messages arrive late as well, so the
            // listener goes first; otherwise a last message could still reach this object.
            selector->removeChangeListener (this);
            if (auto* box = selector->findParentComponentOfClass<juce::CallOutBox>())
                box->dismiss();
        }
        colourSelector = nullptr;
        colourRow = nullptr;
    }

    // A popup is matched to its row by the address of the row's audioOn flag. This works only
    // while the rows are alive, so callers must detach before they clear a row list.
    auto boundToRows = [] (const VfxAudioPopup& popup, const auto& rowList) {
        for (auto& r : rowList)
            if (popup.isBoundTo (&r->audioOn))
                return true;
        return false;
    };
    for (auto& p : audioPopups)
        if (auto* popup = p.getComponent())
            if ((parameterRows && boundToRows (*popup, paramRows)) || (literalRowsToo && boundToRows (*popup, literalRows)))
                popup->detach();
    // The list does not own the popups; entries whose popup has been deleted read as null and are
    // dropped here.
    std::erase_if (audioPopups, [] (const auto& p) { return p == nullptr; });
}

// The flag, source and amount are handed over as references into a row, so the row must stay alive
// until detachCallouts has run for it. The call-out box takes over the popup itself.
void VfxParameterInspector::openAudioPopup (juce::Component* anchor, bool& on, int& source, float& amount, std::function<void()> changed)
{
    if (anchor == nullptr)
        return;
    auto popup = std::make_unique<VfxAudioPopup> (on, source, amount, std::move (changed));
    std::erase_if (audioPopups, [] (const auto& p) { return p == nullptr; });
    // Must be noted before the launch below, which moves the pointer away and leaves it empty.
    audioPopups.emplace_back (popup.get());
    juce::CallOutBox::launchAsynchronously (std::move (popup), anchor->getScreenBounds(), nullptr);
}

void VfxParameterInspector::openColourSelector (Row& row)
{
    // This also detaches the audio popups of the parameter rows, while those of the constant rows
    // stay.
    detachCallouts (true, false); // one colour call-out at a time
    if (row.colourButton == nullptr)
        return;
    auto selector = std::make_unique<juce::ColourSelector> (juce::ColourSelector::showColourAtTop | juce::ColourSelector::showSliders
                                                                | juce::ColourSelector::showColourspace,
                                                            4, 7);
    // Listening first: a broadcaster without listeners posts no change message, and the one
    // sent for the row's colour is what shows it (made opaque) on the button as the call-out opens.
    selector->addChangeListener (this);
    selector->setCurrentColour (row.colour, juce::sendNotification);
    selector->setSize (240, 300);
    // Setting these after the notification above is early enough, because the change message is
    // delivered later from the message loop. changeListenerCallback needs both of them to find the
    // row.
    colourSelector = selector.get();
    colourRow = &row;
    juce::CallOutBox::launchAsynchronously (std::move (selector), row.colourButton->getScreenBounds(), nullptr);
}

void VfxParameterInspector::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // Change messages are delivered late, so one may come from a selector that has since been
    // replaced or detached. Only the current selector with a known row may change a colour.
    auto* selector = colourSelector.getComponent();
    if (selector == nullptr || source != selector || colourRow == nullptr)
        return;
    showColour (*colourRow, selector->getCurrentColour());
    rebuildUniformsAndNotify();
}

// Recolours the button and then sends the audio links, even if the state has no button. It runs as
// the popup's change handler and also once while a button is being made. At that point the new row
// is not yet in its list, so that message lacks it; setScript and setCodeConstants send the full
// list when they finish.
void VfxParameterInspector::styleAudioButton (AudioState& state)
{
    if (auto* b = state.audioButton.get())
    {
        b->setColour (juce::TextButton::buttonColourId, state.audioOn ? tokens::statusReady.withAlpha (0.55f) : tokens::backgroundPanel);
        b->setColour (juce::TextButton::textColourOffId, state.audioOn ? tokens::textPrimary : tokens::textSecondary);
    }
    notifyAudioChanged();
}

void VfxParameterInspector::addAudioButton (AudioState& state, const juce::String& tooltip)
{
    state.audioButton = std::make_unique<juce::TextButton> (tr ("AUD"));
    auto* button = state.audioButton.get();
    button->setTooltip (tooltip);
    // The state is part of a row allocated on its own, so this reference stays good when the row
    // list grows. The button belongs to the same state and cannot outlive it.
    button->onClick = [this, &state, button] {
        openAudioPopup (button, state.audioOn, state.audioSource, state.audioAmount, [this, &state] { styleAudioButton (state); });
    };
    styleAudioButton (state);
    area.addAndMakeVisible (button);
}

// Sends every active link, parameters first and then constants. An empty list is sent as well, and
// it is how the receiver learns that the last link was switched off.
void VfxParameterInspector::notifyAudioChanged()
{
    if (! onAudioChanged)
        return;
    std::vector<AudioRequest> requests;
    // Audio links are taken only from Float inputs, the one parameter type that buildRow gives an
    // audio button.
    for (auto& r : paramRows)
        if (r->audioOn && r->input.type == isf::InputType::Float)
        {
            AudioRequest q;
            q.target = r->input.name;
            q.source = r->audioSource;
            q.amount = r->audioAmount;
            q.value = r->slider != nullptr ? r->slider->getValue() : r->input.defaultValue;
            // The lower bound keeps the range above zero when MIN and MAX are equal or reversed.
            // MIN 0 and MAX 2 give 2.
            q.range = juce::jmax (r->input.maxValue - r->input.minValue, 0.000001);
            requests.push_back (q);
        }
    for (size_t i = 0; i < literalRows.size(); ++i)
        if (auto& r = literalRows[i]; r->audioOn)
        {
            AudioRequest q;
            q.isConstant = true;
            // The position in the list given to setCodeConstants, which is also the order of
            // constantValues.
            q.constantIndex = (int) i;
            q.source = r->audioSource;
            q.amount = r->audioAmount;
            q.value = r->slider != nullptr ? r->slider->getValue() : r->constant.value;
            // Twice the size of the number as written in the code, but at least 1: 3.0 gives 6,
            // while 0.2 gives 1 instead of 0.4. For a constant that is not an integer this equals
            // the slider's reach to either side.
            q.range = juce::jmax (2.0 * std::abs (r->constant.value), 1.0);
            requests.push_back (q);
        }
    onAudioChanged (std::move (requests));
}

// --- parameter rows ----------------------------------------------------------------------

void VfxParameterInspector::removeRowComponents (juce::Label& label, std::initializer_list<juce::Component*> controls)
{
    area.removeChildComponent (&label);
    // A row creates only the controls its type needs, so the others are null here. Removing a
    // control from the area does not delete it; the row still owns it.
    for (auto* c : controls)
        if (c != nullptr)
            area.removeChildComponent (c);
}

// Rebuilds all parameter rows at the script's defaults, which also drops their audio links;
// constant rows are left alone. Use updateScriptPreservingValues to keep what the user has set.
void VfxParameterInspector::setScript (const isf::Metadata& meta)
{
    // Must come before the rows are cleared, because open call-outs refer to their fields.
    detachCallouts (true, false);
    for (auto& r : paramRows)
        removeRowComponents (r->label, { r->slider.get(), r->slider2.get(), r->toggle.get(), r->combo.get(),
                                         r->colourButton.get(), r->audioButton.get() });
    paramRows.clear();

    for (const auto& input : meta.inputs)
        if (! hasNoRow (input.type))
            buildRow (input);

    // Kept so that updateScriptPreservingValues can tell whether a later script needs new rows.
    inputSignature = signatureOf (meta);
    layoutRows();
    rebuildUniformsAndNotify();
    notifyAudioChanged();
}

void VfxParameterInspector::buildRow (const isf::Input& input)
{
    using T = isf::InputType;
    auto row = std::make_unique<Row>();
    auto& r = *row;
    // The row keeps its own copy, so that resetParametersToDefaults can find the defaults after
    // the caller's metadata is gone.
    r.input = input;
    r.label.setText (i18n::Localization::get().translate (input.label.isNotEmpty() ? input.label : input.name), juce::dontSendNotification);
    r.label.setColour (juce::Label::textColourId, tokens::textPrimary);
    area.addAndMakeVisible (r.label);

    // Every parameter control shares this handler. It reads all rows afresh, so it need not know
    // which control moved.
    auto changed = [this] { rebuildUniformsAndNotify(); };
    switch (input.type)
    {
        // An Event gets the same toggle as a Bool and stays on until it is clicked again.
        case T::Event:
        case T::Bool:
            r.toggle = std::make_unique<juce::ToggleButton>();
            r.toggle->setToggleState (input.defaultBool, juce::dontSendNotification);
            r.toggle->onClick = changed;
            area.addAndMakeVisible (*r.toggle);
            break;
        case T::Long:
            if (! input.labels.isEmpty())
            {
                r.combo = std::make_unique<juce::ComboBox>();
                for (const auto& text : input.labels)
                    if (text.isNotEmpty()) // a combo box takes no empty item
                        r.combo->addItem (text, r.combo->getNumItems() + 1);
                // The default is clamped to the items: with three items a default of 7 selects the
                // last, index 2. If every label was empty there is no item, and the clamp's upper
                // limit would be -1, so nothing is selected.
                if (const int n = r.combo->getNumItems(); n > 0)
                    r.combo->setSelectedItemIndex ((int) juce::jlimit<std::int64_t> (0, n - 1, input.defaultLong), juce::dontSendNotification);
                r.combo->onChange = changed;
                area.addAndMakeVisible (*r.combo);
            }
            else
            {
                r.slider = std::make_unique<juce::Slider>();
                // The step of 1.0 keeps the slider on whole steps from MIN; Float inputs pass 0.0
                // for a continuous slider.
                setInputRange (*r.slider, input.minValue, input.maxValue, 1.0, (double) input.defaultLong);
                r.slider->onValueChange = changed;
                setUpSlider (*r.slider, 48, 20);
                area.addAndMakeVisible (*r.slider);
            }
            break;
        case T::Float:
            r.slider = std::make_unique<juce::Slider>();
            setInputRange (*r.slider, input.minValue, input.maxValue, 0.0, input.defaultValue);
            r.slider->onValueChange = changed;
            setUpSlider (*r.slider, 58, 20);
            r.slider->setNumDecimalPlacesToDisplay (3);
            area.addAndMakeVisible (*r.slider);
            addAudioButton (r, tr ("Diesen Parameter auf Audio reagieren lassen"));
            break;
        case T::Point2D:
            // The first slider takes element 0 of the point and the second takes element 1. Both
            // run from 0 to 1, so a default of 1.4 stands at 1.
            for (auto* s : { &r.slider, &r.slider2 })
            {
                *s = std::make_unique<juce::Slider>();
                (*s)->setRange (0.0, 1.0);
                (*s)->setValue (input.defaultPoint[s == &r.slider ? 0 : 1], juce::dontSendNotification);
                (*s)->onValueChange = changed;
                setUpSlider (**s, 40, 20);
                (*s)->setNumDecimalPlacesToDisplay (2);
                area.addAndMakeVisible (**s);
            }
            break;
        case T::Color:
            r.colour = defaultColourOf (input);
            r.colourButton = std::make_unique<juce::TextButton> (tr ("Farbe\xe2\x80\xa6"));
            r.colourButton->onClick = [this, &r] { openColourSelector (r); };
            area.addAndMakeVisible (*r.colourButton);
            break;
        // Of these only Other can come from setScript, which filters out the rest; its row then
        // has just a label.
        case T::Image:
        case T::Audio:
        case T::AudioFFT:
        case T::Other:
            break;
    }
    // Only the pointer moves and the row stays where it is, so the references captured by the
    // handlers above remain valid.
    paramRows.push_back (std::move (row));
}

// Joins what decides the shape of the rows: name, type, range to four decimals and number of
// labels, in script order. Changing MAX from 1 to 2 gives a new signature; changing only a default
// or the text of a label does not.
juce::String VfxParameterInspector::signatureOf (const isf::Metadata& meta)
{
    juce::String s;
    for (const auto& in : meta.inputs)
        if (! hasNoRow (in.type))
            s << in.name << ":" << (int) in.type << ":" << juce::String (in.minValue, 4) << ":" << juce::String (in.maxValue, 4)
              << ":" << in.labels.size() << ";";
    return s;
}

void VfxParameterInspector::updateScriptPreservingValues (const isf::Metadata& meta)
{
    // An unchanged signature keeps the rows, their values and any open call-outs. With no rows
    // yet, the script is always set.
    if (! paramRows.empty() && signatureOf (meta) == inputSignature)
        return;
    // The values must be read before setScript destroys the rows. They return by name: a new input
    // keeps its default, and a value of 5 lands on 2 if MAX is now 2. The receiver hears twice,
    // first with the defaults and then with the restored values.
    const auto values = currentValues();
    setScript (meta);
    applyValues (values);
}

// Returns an object keyed by input name, in the form applyValues accepts. If two inputs share a
// name, the later row's value stands.
juce::var VfxParameterInspector::currentValues() const
{
    using T = isf::InputType;
    auto* object = new juce::DynamicObject();
    // The var counts references to the object, so from here on it frees it.
    juce::var result (object);
    for (auto& r : paramRows)
    {
        juce::var v;
        switch (r->input.type)
        {
            case T::Event:
            case T::Bool: v = r->toggle != nullptr && r->toggle->getToggleState(); break;
            case T::Long:
                v = r->combo != nullptr ? r->combo->getSelectedItemIndex() : r->slider != nullptr ? (int) r->slider->getValue() : 0;
                break;
            case T::Float: v = r->slider != nullptr ? r->slider->getValue() : 0.0; break;
            case T::Point2D:
                v = juce::Array<juce::var> { r->slider != nullptr ? r->slider->getValue() : 0.0,
                                             r->slider2 != nullptr ? r->slider2->getValue() : 0.0 };
                break;
            case T::Color: v = colourArray (r->colour); break;
            case T::Image:
            case T::Audio:
            case T::AudioFFT:
            case T::Other: continue;
        }
        if (r->input.name.isNotEmpty()) // a nameless input cannot be keyed
            object->setProperty (r->input.name, v);
    }
    return result;
}

// One entry per row with a value, in row order. Unlike currentValues, this also includes inputs
// without a name.
std::vector<StaticUniform> VfxParameterInspector::buildUniforms() const
{
    using T = isf::InputType;
    std::vector<StaticUniform> out;
    for (auto& r : paramRows)
    {
        if (! isValued (r->input.type))
            continue;
        StaticUniform u;
        u.name = r->input.name;
        switch (r->input.type)
        {
            case T::Event:
            case T::Bool:
                // All values travel as floats, and this flag marks those that stand for whole
                // numbers. A switched-on toggle is sent as 1.
                u.isInt = true;
                u.values[0] = r->toggle != nullptr && r->toggle->getToggleState() ? 1.0f : 0.0f;
                break;
            case T::Long:
                u.isInt = true;
                u.values[0] = r->combo != nullptr    ? (float) r->combo->getSelectedItemIndex()
                              : r->slider != nullptr ? (float) r->slider->getValue()
                                                     : 0.0f;
                break;
            case T::Float: u.values[0] = r->slider != nullptr ? (float) r->slider->getValue() : 0.0f; break;
            case T::Point2D:
                // A point at 0.25 and 0.75 is sent as two components in that order.
                u.components = 2;
                u.values[0] = r->slider != nullptr ? (float) r->slider->getValue() : 0.0f;
                u.values[1] = r->slider2 != nullptr ? (float) r->slider2->getValue() : 0.0f;
                break;
            case T::Color:
                u.components = 4;
                u.values = { r->colour.getFloatRed(), r->colour.getFloatGreen(), r->colour.getFloatBlue(), r->colour.getFloatAlpha() };
                break;
            case T::Image:
            case T::Audio:
            case T::AudioFFT:
            case T::Other: break;
        }
        out.push_back (u);
    }
    return out;
}

void VfxParameterInspector::rebuildUniformsAndNotify()
{
    if (onUniformsChanged)
        onUniformsChanged (buildUniforms());
}

// Sets the rows whose names occur in the object; other rows keep their values and unknown names
// are ignored. The controls are set silently, so the receiver gets one message at the end instead
// of one per row.
void VfxParameterInspector::applyValues (const juce::var& v)
{
    using T = isf::InputType;
    if (v.getDynamicObject() == nullptr) // an array counts as an object to the framework
        return;
    for (auto& r : paramRows)
    {
        if (r->input.name.isEmpty())
            continue;
        const juce::Identifier name (r->input.name);
        if (! v.hasProperty (name))
            continue;
        const auto value = v[name];
        switch (r->input.type)
        {
            case T::Event:
            case T::Bool:
                if (r->toggle != nullptr)
                    r->toggle->setToggleState ((bool) value, juce::dontSendNotification);
                break;
            case T::Long:
            case T::Float:
                // A Float row never has a combo and so goes on to the slider branch, which skips a
                // disabled slider to leave it at its MIN.
                if (r->combo != nullptr)
                {
                    const int index = (int) value;
                    // An index outside the items clears the selection, as id 0 means none: with
                    // three items, index 2 selects the last and index 3 selects nothing.
                    if (index >= 0 && index < r->combo->getNumItems())
                        r->combo->setSelectedItemIndex (index, juce::dontSendNotification);
                    else
                        r->combo->setSelectedId (0, juce::dontSendNotification);
                }
                else if (r->slider != nullptr && r->slider->isEnabled())
                    r->slider->setValue ((double) value, juce::dontSendNotification);
                break;
            case T::Point2D:
                if (auto* a = value.getArray())
                {
                    // A short array sets only what it holds: [0.3] moves the first axis and leaves
                    // the second.
                    if (a->size() > 0 && r->slider != nullptr)
                        r->slider->setValue ((double) (*a)[0], juce::dontSendNotification);
                    if (a->size() > 1 && r->slider2 != nullptr)
                        r->slider2->setValue ((double) (*a)[1], juce::dontSendNotification);
                }
                break;
            case T::Color:
                // Three numbers are enough, and alpha is then 1: [1, 0, 0] is opaque red. A
                // shorter array leaves the colour unchanged.
                if (auto* a = value.getArray(); a != nullptr && a->size() >= 3)
                    showColour (*r, juce::Colour::fromFloatRGBA ((float) (*a)[0], (float) (*a)[1], (float) (*a)[2],
                                                                 a->size() > 3 ? (float) (*a)[3] : 1.0f));
                break;
            case T::Image:
            case T::Audio:
            case T::AudioFFT:
            case T::Other: break;
        }
    }
    rebuildUniformsAndNotify();
}

void VfxParameterInspector::resetParametersToDefaults()
{
    using T = isf::InputType;
    for (auto& r : paramRows)
    {
        const auto& in = r->input;
        switch (in.type)
        {
            case T::Event:
            case T::Bool:
                if (r->toggle != nullptr)
                    r->toggle->setToggleState (in.defaultBool, juce::dontSendNotification);
                break;
            case T::Long:
                // The inner maximum keeps the upper limit from falling to -1, below the lower one,
                // when the combo has no items.
                if (r->combo != nullptr)
                    r->combo->setSelectedItemIndex ((int) juce::jlimit<std::int64_t> (0, juce::jmax (r->combo->getNumItems() - 1, 0), in.defaultLong),
                                                    juce::dontSendNotification);
                else if (r->slider != nullptr && r->slider->isEnabled())
                    r->slider->setValue ((double) in.defaultLong, juce::dontSendNotification);
                break;
            case T::Float:
                // A disabled slider stands at MIN because its range is unusable, so the default is
                // not applied to it.
                if (r->slider != nullptr && r->slider->isEnabled())
                    r->slider->setValue (in.defaultValue, juce::dontSendNotification);
                break;
            case T::Point2D:
                if (r->slider != nullptr)
                    r->slider->setValue (in.defaultPoint[0], juce::dontSendNotification);
                if (r->slider2 != nullptr)
                    r->slider2->setValue (in.defaultPoint[1], juce::dontSendNotification);
                break;
            case T::Color:
                showColour (*r, defaultColourOf (in));
                break;
            case T::Image:
            case T::Audio:
            case T::AudioFFT:
            case T::Other: break;
        }
    }
    rebuildUniformsAndNotify();
}

// --- presets -----------------------------------------------------------------------------

void VfxParameterInspector::setPresets (const std::vector<VisualPreset>& list)
{
    presets = list;
    // Clearing silently keeps a refreshed list from looking like a choice by the user. Afterwards
    // no preset is selected.
    presetBox.clear (juce::dontSendNotification);
    for (size_t i = 0; i < presets.size(); ++i)
        if (presets[i].name.isNotEmpty())
            presetBox.addItem (presets[i].name, (int) i + 1);
}

void VfxParameterInspector::askPresetName()
{
    // Without a receiver for the name, the question would be pointless.
    if (! onSavePreset)
        return;
    auto* window = new juce::AlertWindow (tr ("Preset speichern"), tr ("Name des Presets:"), juce::MessageBoxIconType::NoIcon);
    window->addTextEditor ("name", "Preset");
    window->addButton (tr ("OK"), 1);
    window->addButton (tr ("Abbrechen"), 0);
    // The answer comes later, and the inspector may have been deleted by then; this pointer turns
    // null in that case.
    juce::Component::SafePointer<VfxParameterInspector> self (this);
    windowplacement::showModal (*window, juce::ModalCallbackFunction::create ([self, window] (int result) {
                                    const auto name = window->getTextEditorContents ("name");
                                    // Result 1 is the OK button's value. The callback is tested
                                    // again because it may have been cleared while the window was
                                    // open.
                                    if (result == 1 && name.isNotEmpty() && self != nullptr && self->onSavePreset)
                                        self->onSavePreset (name);
                                }),
                                true, "name");
}

// --- literal rows ------------------------------------------------------------------------

void VfxParameterInspector::setCodeConstants (const std::vector<constscan::CodeConstant>& constants)
{
    // Covers each constant's position and text, such as "12:8:0.5;". A line inserted above a
    // constant therefore rebuilds the rows and puts the sliders back to the numbers in the code,
    // while an unchanged list keeps the sliders where the user left them.
    juce::String signature;
    for (const auto& c : constants)
        signature << c.line << ":" << c.column << ":" << c.text << ";";
    if (! literalRows.empty() && signature == literalSignature)
        return;

    // Detaches only the popups bound to constant rows, before those rows are destroyed below.
    detachCallouts (false, true);
    area.removeChildComponent (&literalHeading);
    for (auto& r : literalRows)
        removeRowComponents (r->label, { r->slider.get(), r->audioButton.get() });
    literalRows.clear();

    for (const auto& c : constants)
    {
        auto row = std::make_unique<ConstRow>();
        auto& r = *row;
        r.constant = c;
        r.label.setText (tr ("Z%1").replace ("%1", juce::String (c.line)) + juce::String::fromUTF8 (" \xc2\xb7 ") + c.text, juce::dontSendNotification);
        r.label.setColour (juce::Label::textColourId, tokens::textPrimary);
        r.label.setFont (juce::Font (12.0f));
        r.label.setTooltip (c.lineText);
        area.addAndMakeVisible (r.label);

        // The slider reaches h to either side of the number, with a minimum so that zero and small
        // numbers can still be moved. 0.2 gives h = 1 and a range of -0.8 to 1.2; the integer 10
        // gives h = 20 and a range of -10 to 30; the integer 1 gives h = 4 and a range of -3 to 5.
        const double h = juce::jmax (c.isInt ? 4.0 : 1.0, 2.0 * std::abs (c.value));
        r.slider = std::make_unique<juce::Slider>();
        r.slider->setRange (c.value - h, c.value + h, c.isInt ? 1.0 : 0.0);
        r.slider->setValue (c.value, juce::dontSendNotification);
        r.slider->onValueChange = [this] { notifyConstantsChanged(); };
        setUpSlider (*r.slider, 60, 18, tokens::insetBox, tokens::borderSubtle);
        if (! c.isInt)
            r.slider->setNumDecimalPlacesToDisplay (3);
        r.slider->setTooltip (c.lineText);
        area.addAndMakeVisible (*r.slider);
        if (c.audioCapable)
            addAudioButton (r, tr ("Diese Zahl auf Audio reagieren lassen"));
        literalRows.push_back (std::move (row));
    }
    // The heading was taken out above and comes back only if there are rows to stand under it.
    if (! constants.empty())
        area.addAndMakeVisible (literalHeading);

    literalSignature = signature;
    layoutRows();
    // Rebuilding drops the audio links of the constants, so the receiver needs the new list. The
    // constant values themselves are not sent here.
    notifyAudioChanged();
}

// One value per constant, in the order given to setCodeConstants, so a receiver can match them by
// index.
std::vector<double> VfxParameterInspector::constantValues() const
{
    std::vector<double> values;
    values.reserve (literalRows.size());
    for (auto& r : literalRows)
        values.push_back (r->slider != nullptr ? r->slider->getValue() : r->constant.value);
    return values;
}

void VfxParameterInspector::notifyConstantsChanged()
{
    if (onConstantsChanged)
        onConstantsChanged (constantValues());
}

void VfxParameterInspector::resetConstantsToDefaults()
{
    // The sliders are set silently, so that one message with all values follows instead of one per
    // constant.
    for (auto& r : literalRows)
        if (r->slider != nullptr)
            r->slider->setValue (r->constant.value, juce::dontSendNotification);
    notifyConstantsChanged();
}

// --- layout ------------------------------------------------------------------------------

void VfxParameterInspector::paint (juce::Graphics& g) { g.fillAll (tokens::backgroundPrimary); }

void VfxParameterInspector::resized()
{
    auto b = getLocalBounds().reduced (6);
    // The strips below are cut from this rectangle, so its size must not be negative however small
    // the panel is.
    b.setSize (juce::jmax (0, b.getWidth()), juce::jmax (0, b.getHeight()));
    presetsHeading.setBounds (b.removeFromTop (16));
    presetBox.setBounds (b.removeFromTop (24));
    b.removeFromTop (4);
    auto buttons = b.removeFromTop (24);
    saveButton.setBounds (buttons.removeFromLeft (buttons.getWidth() / 2).reduced (1, 0));
    deleteButton.setBounds (buttons.reduced (1, 0));
    b.removeFromTop (8);
    auto heading = b.removeFromTop (22);
    // The button takes at most 120 pixels from the right, and the heading gets what is left.
    reset.setBounds (heading.removeFromRight (juce::jmin (120, heading.getWidth())).reduced (1));
    parameterHeading.setBounds (heading);
    b.removeFromTop (2);
    view.setBounds (b);
    // The rows take their widths from the view, so they can be placed only once its bounds are
    // set.
    layoutRows();
}

void VfxParameterInspector::layoutRows()
{
    // The area stays 14 pixels narrower than the view, which leaves a strip on the right for the
    // vertical scroll bar.
    const int W = juce::jmax (10, view.getWidth() - 14);
    const int e = W - 8;
    const int P = (int) paramRows.size(), K = (int) literalRows.size();
    // Each parameter row takes 46 pixels, each constant row 24, and the constants' heading and
    // margins 30. Two parameters and three constants need 4 + 92 + 30 + 72 = 198. A shorter list
    // still fills the view.
    area.setSize (W, juce::jmax (view.getHeight(), 4 + 46 * P + (K > 0 ? 30 + 24 * K : 0)));

    for (int k = 0; k < P; ++k)
    {
        auto& r = *paramRows[(size_t) k];
        const int y = 2 + 46 * k;
        r.label.setBounds (4, y, e, 16);
        const int cy = y + 18;
        int t = e;
        // The button's share comes off the control's width. With W = 300, e is 292 and the button
        // starts at 258, while the control gets t = 252 and ends at 256.
        if (r.audioButton != nullptr)
        {
            const int a = juce::jmin (e, 40);
            r.audioButton->setBounds (W - a - 2, cy, juce::jmax (a - 4, 0), 22);
            t = e - a;
        }
        // The first control present decides the layout. The pair of sliders must be tested before
        // the single one, or a point would have only its first slider placed.
        if (r.toggle != nullptr)
            r.toggle->setBounds (4, cy, t, 22);
        else if (r.combo != nullptr)
            r.combo->setBounds (4, cy, t, 22);
        else if (r.colourButton != nullptr)
            r.colourButton->setBounds (4, cy, juce::jmin (t, 120), 22);
        else if (r.slider != nullptr && r.slider2 != nullptr)
        {
            // With t = 292 each half is 146: the first slider spans 6 to 148 and the second 152 to
            // 294.
            const int h = t / 2;
            r.slider->setBounds (6, cy, juce::jmax (h - 4, 0), 22);
            r.slider2->setBounds (h + 6, cy, juce::jmax (t - h - 4, 0), 22);
        }
        else if (r.slider != nullptr)
            r.slider->setBounds (4, cy, t, 22);
    }

    if (K == 0)
        return;
    // The constants begin right below the last parameter row, whose pitch of 46 must match the one
    // used above and in the area's height.
    const int Y = 2 + 46 * P;
    literalHeading.setBounds (4, Y + 8, e, 16);
    // The label takes 42 percent of the width, kept between 80 and 200 and never more than e. A
    // width of 190 gives 80, 292 gives 122, and 500 gives 200 instead of 210.
    const int L = juce::jmin (e, 42 * e <= 7999 ? 80 : juce::jmin (42 * e / 100, 200));
    for (int j = 0; j < K; ++j)
    {
        auto& r = *literalRows[(size_t) j];
        const int y = Y + 26 + 24 * j;
        r.label.setBounds (4, y, L, 20);
        const int rest = e - L;
        if (r.audioButton != nullptr)
        {
            // With W = 300 and L = 122, rest is 170: the button starts at 260 and the slider spans
            // 130 to 254. The slider needs no null test here, since setCodeConstants makes it for
            // each row before the button.
            const int b = juce::jmin (rest, 38);
            r.audioButton->setBounds (W - b - 2, y, juce::jmax (b - 4, 0), 20);
            r.slider->setBounds (L + 8, y, juce::jmax (rest - b - 8, 0), 20);
        }
        else if (r.slider != nullptr)
            r.slider->setBounds (L + 8, y, juce::jmax (rest - 8, 0), 20);
    }
}
} // namespace vfx
