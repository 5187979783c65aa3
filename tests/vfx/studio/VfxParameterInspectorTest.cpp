/*
 * Feeds the parameter inspector script inputs and code literals, then checks the rows it builds
 * and the order and content of its reports. The `Recorder` is attached before a test sets any
 * script, so it also sees the callbacks made while rows are built. Tests change a control silently
 * or with a synchronous notification, then call an inspector method and compare the recorded
 * letters and values. Rebuilding replaces the rows, so a row reference or pointer holds only while
 * the inspector keeps them.
 */
#include "tests/support/ClickButton.h"
#include "tests/vfx/studio/StudioRig.h"
#include "vfx/engine/ConstScan.h"
#include "vfx/studio/VfxParameterInspector.h"

using vfx::VfxParameterInspector;

namespace
{
/** Records every callback of an inspector in order ("U" uniforms, "C" constants, "A" audio). */
struct Recorder
{
    // The callbacks capture this recorder's address, so it must stay where it was built for as
    // long as the inspector may report.
    explicit Recorder (VfxParameterInspector& in)
    {
        // Each payload replaces the one before, while `calls` keeps growing until a test clears
        // it. The letters show how often and in what order reports came, the vectors only the
        // latest state.
        in.onUniformsChanged = [this] (std::vector<vfx::StaticUniform> u) { uniforms = std::move (u); calls += "U"; };
        in.onConstantsChanged = [this] (std::vector<double> v) { constants = std::move (v); calls += "C"; };
        in.onAudioChanged = [this] (std::vector<VfxParameterInspector::AudioRequest> a) { audio = std::move (a); calls += "A"; };
    }

    // The pointer leads into `uniforms` and dangles after the next "U" report, so look the name up
    // again after a change.
    const vfx::StaticUniform* uniform (const juce::String& name) const
    {
        for (auto& u : uniforms)
            if (u.name == name)
                return &u;
        return nullptr;
    }

    juce::String calls;
    std::vector<vfx::StaticUniform> uniforms;
    std::vector<double> constants;
    std::vector<VfxParameterInspector::AudioRequest> audio;
};

// Holds an input of each kind the tests tell apart, including awkward ones: a label default beyond
// the list, a point range that excludes its own default, and a type the inspector does not know.
const juce::String allTypes = R"([
  { "NAME": "flag", "TYPE": "bool", "DEFAULT": true },
  { "NAME": "choice", "TYPE": "long", "LABELS": ["A", "B", "C"], "VALUES": [10, 20, 30], "DEFAULT": 7 },
  { "NAME": "steps", "TYPE": "long", "MIN": 0, "MAX": 10, "DEFAULT": 3 },
  { "NAME": "speed", "TYPE": "float", "MIN": 0, "MAX": 2, "DEFAULT": 0.5, "LABEL": "Tempo" },
  { "NAME": "centre", "TYPE": "point2D", "MIN": [5, 5], "MAX": [9, 9], "DEFAULT": [0.25, 0.75] },
  { "NAME": "tint", "TYPE": "color", "DEFAULT": [1.0, 0.0, 0.0, 1.0] },
  { "NAME": "inputImage", "TYPE": "image" },
  { "NAME": "wave", "TYPE": "audio" },
  { "NAME": "odd", "TYPE": "mystery" }
])";

// Throws on a missing name, so the test fails with that name instead of dereferencing null.
VfxParameterInspector::Row& row (VfxParameterInspector& in, const juce::String& name)
{
    for (auto& r : in.rows())
        if (r->input.name == name)
            return *r;
    throw std::runtime_error ("no row " + name.toStdString());
}

std::vector<vfx::constscan::CodeConstant> literals (const char* code) { return vfx::constscan::scan (code); }
} // namespace

class Inspector : public StudioTest
{
protected:
    Inspector() { inspector.setSize (320, 700); }
    VfxParameterInspector inspector;
    // Declared after `inspector`, because its initialiser needs the inspector already built.
    Recorder rec { inspector };
};

TEST_F (Inspector, EachInputTypeGetsItsControlValueAndUniform)
{
    inspector.setScript (metaWithInputs (allTypes));
    // Nine inputs less the image and the audio one leave seven. The unknown type keeps its row,
    // though it yields no uniform.
    EXPECT_EQ (inspector.rows().size(), 7u) << "image and audio inputs get no row";
    EXPECT_EQ (rec.calls, "AUA") << "the float row's AUD button, then uniforms and audio at the end";

    struct Case { const char* name; int components; bool isInt; std::array<float, 4> values; juce::var current; };
    // A labelled choice reports its position in the list, not its entry in VALUES: the third label
    // gives 2, not 30.
    const Case cases[] = {
        { "flag", 1, true, { 1, 0, 0, 0 }, true },
        { "choice", 1, true, { 2, 0, 0, 0 }, 2 }, // DEFAULT 7 limited to the third label
        { "steps", 1, true, { 3, 0, 0, 0 }, 3 },
        { "speed", 1, false, { 0.5f, 0, 0, 0 }, 0.5 },
        { "centre", 2, false, { 0.25f, 0.75f, 0, 0 }, juce::Array<juce::var> { 0.25, 0.75 } },
        { "tint", 4, false, { 1, 0, 0, 1 }, juce::Array<juce::var> { 1.0, 0.0, 0.0, 1.0 } },
    };
    const auto values = inspector.currentValues();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto* u = rec.uniform (c.name);
        ASSERT_NE (u, nullptr);
        EXPECT_EQ (u->components, c.components);
        EXPECT_EQ (u->isInt, c.isInt);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR (u->values[(size_t) i], c.values[(size_t) i], 0.01f);
        // Comparing JSON text also checks the type of the value, telling true from 1 and 2 from
        // 2.0.
        EXPECT_EQ (juce::JSON::toString (values[c.name], true), juce::JSON::toString (c.current, true));
    }
    EXPECT_EQ (rec.uniforms.size(), 6u) << "the unknown type contributes no uniform";
    EXPECT_FALSE (values.hasProperty ("odd"));
    EXPECT_EQ (row (inspector, "choice").combo->getText(), "C");
    EXPECT_EQ (row (inspector, "speed").label.getText(), "Tempo");
    EXPECT_EQ (row (inspector, "centre").slider->getMaximum(), 1.0) << "point sliders ignore MIN and MAX";
    EXPECT_NE (row (inspector, "speed").audioButton, nullptr);
    EXPECT_EQ (row (inspector, "steps").audioButton, nullptr) << "only float rows follow audio";
    // Seven rows of 46 pixels plus 4 make 326; when the viewport is taller, the row area fills it.
    EXPECT_EQ (inspector.rowArea().getHeight(), juce::jmax (inspector.viewport().getHeight(), 4 + 46 * 7));
}

TEST_F (Inspector, AnEmptyOrReversedRangeGivesADisabledSliderAtMin)
{
    // With MIN equal to MAX, or above it, the value stays at MIN: 2 for "flat" and 9 for "back",
    // whatever the default or an applied value says.
    inspector.setScript (metaWithInputs (R"([{ "NAME": "flat", "TYPE": "float", "MIN": 2, "MAX": 2, "DEFAULT": 5 },
                                             { "NAME": "back", "TYPE": "long", "MIN": 9, "MAX": 1, "DEFAULT": 4 }])"));
    for (const char* name : { "flat", "back" })
    {
        auto& r = row (inspector, name);
        EXPECT_FALSE (r.slider->isEnabled()) << name;
        EXPECT_EQ (rec.uniform (name)->values[0], (float) r.input.minValue) << name;
    }
    inspector.applyValues (juce::JSON::parse (R"({ "flat": 7, "back": 3 })"));
    EXPECT_EQ (rec.uniform ("flat")->values[0], 2.0f);
    EXPECT_EQ (rec.uniform ("back")->values[0], 9.0f);

    // Setting the flag directly reports nothing, so the test asks for the audio report itself.
    row (inspector, "flat").audioOn = true;
    inspector.notifyAudioChanged();
    ASSERT_EQ (rec.audio.size(), 1u);
    // MAX minus MIN is 0 here, and the request carries a tiny positive range in its place.
    EXPECT_DOUBLE_EQ (rec.audio[0].range, 0.000001);
}

TEST_F (Inspector, ApplyValuesSetsRowsByTypeAndReportsOnce)
{
    inspector.setScript (metaWithInputs (allTypes));
    struct Case { const char* json; const char* name; std::array<float, 4> values; };
    // The cases share one inspector and build on each other. The too-short tint must leave the
    // colour of the case before it, and a one-element centre replaces x but keeps y at 0.75. Three
    // colour components leave alpha at 1.
    const Case cases[] = {
        { R"({ "tint": [0.2, 0.4, 0.6] })", "tint", { 0.2f, 0.4f, 0.6f, 1.0f } },
        { R"({ "tint": [0.0, 1.0] })", "tint", { 0.2f, 0.4f, 0.6f, 1.0f } }, // too short: ignored
        { R"({ "choice": 1 })", "choice", { 1, 0, 0, 0 } },
        { R"({ "choice": 5 })", "choice", { -1, 0, 0, 0 } }, // outside the labels: nothing selected
        { R"({ "steps": 4.7, "speed": 9 })", "steps", { 5, 0, 0, 0 } }, // snapped to the step
        { R"({ "centre": [0.1] })", "centre", { 0.1f, 0.75f, 0, 0 } },
        { R"({ "flag": false })", "flag", { 0, 0, 0, 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        rec.calls.clear();
        inspector.applyValues (juce::JSON::parse (c.json));
        // One report per call, even for the case that sets both "steps" and "speed".
        EXPECT_EQ (rec.calls, "U");
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR (rec.uniform (c.name)->values[(size_t) i], c.values[(size_t) i], 0.01f);
    }
    EXPECT_EQ (rec.uniform ("speed")->values[0], 2.0f) << "limited to MAX";

    const auto before = inspector.currentValues();
    // Anything but a JSON object is ignored whole, even an array holding an object that would be
    // valid by itself.
    for (const char* json : { R"("not an object")", R"([0.5, 1])", R"([{ "tint": [1, 1, 1] }])", "3" })
    {
        SCOPED_TRACE (json);
        rec.calls.clear();
        inspector.applyValues (juce::JSON::parse (json));
        EXPECT_EQ (rec.calls, "");
        EXPECT_EQ (juce::JSON::toString (inspector.currentValues()), juce::JSON::toString (before));
    }
}

TEST_F (Inspector, UpdateKeepsRowsUntilAnInputIsRenamed)
{
    const juce::String before = R"([{ "NAME": "speed", "TYPE": "float", "DEFAULT": 0.5 },
                                    { "NAME": "mode", "TYPE": "long", "LABELS": ["a", "b"], "DEFAULT": 0 }])";
    inspector.setScript (metaWithInputs (before));
    // The address is kept to prove identity: an equal pointer later means the row was not rebuilt.
    auto* speedSlider = row (inspector, "speed").slider.get();
    speedSlider->setValue (0.9, juce::dontSendNotification);
    row (inspector, "mode").combo->setSelectedItemIndex (1, juce::dontSendNotification);
    row (inspector, "speed").audioOn = true;

    rec.calls.clear();
    // Names and types stay the same here, so the existing row keeps its value and also its old
    // label text.
    juce::String relabelled = before.replace ("\"DEFAULT\": 0.5", "\"DEFAULT\": 0.1, \"LABEL\": \"Tempo\"");
    inspector.updateScriptPreservingValues (metaWithInputs (relabelled));
    EXPECT_EQ (rec.calls, "") << "a LABEL or DEFAULT change keeps the rows";
    EXPECT_EQ (row (inspector, "speed").slider.get(), speedSlider);
    EXPECT_EQ (row (inspector, "speed").label.getText(), "speed");
    EXPECT_DOUBLE_EQ (speedSlider->getValue(), 0.9);

    // The rename rebuilds all rows, which leaves `speedSlider` dangling, so the slider is looked
    // up afresh. The value 0.9 carries over by name, but the audio switch does not.
    inspector.updateScriptPreservingValues (metaWithInputs (before.replace ("\"mode\"", "\"look\"")));
    EXPECT_DOUBLE_EQ (row (inspector, "speed").slider->getValue(), 0.9) << "values follow the name";
    EXPECT_EQ (row (inspector, "look").combo->getSelectedItemIndex(), 0) << "a renamed input starts at its default";
    EXPECT_FALSE (row (inspector, "speed").audioOn);
    // Just the tail is checked: a uniforms report follows the last audio report.
    EXPECT_TRUE (rec.calls.endsWith ("AU")) << rec.calls;
    EXPECT_TRUE (rec.audio.empty());
}

TEST_F (Inspector, ResetSendsUniformsOnceThenConstantsOnce)
{
    inspector.setScript (metaWithInputs (allTypes));
    inspector.setCodeConstants (literals ("float a = 0.25;\nint n = 3;\n"));
    // The changes are made silently, so the letters recorded below come from the reset alone.
    row (inspector, "speed").slider->setValue (1.5, juce::dontSendNotification);
    row (inspector, "tint").colour = juce::Colours::blue;
    inspector.constRows()[1]->slider->setValue (7.0, juce::dontSendNotification);

    rec.calls.clear();
    ASSERT_TRUE (viewtest::click (inspector.resetButton()));
    EXPECT_EQ (rec.calls, "UC");
    EXPECT_FLOAT_EQ (rec.uniform ("speed")->values[0], 0.5f);
    // Blue has no red part, so 255 shows that the button's colour was reset along with the value.
    EXPECT_EQ (row (inspector, "tint").colourButton->findColour (juce::TextButton::buttonColourId).getRed(), 255);
    EXPECT_EQ (rec.constants, (std::vector<double> { 0.25, 3.0 }));
}

TEST_F (Inspector, PresetCommandsNameTheChosenPreset)
{
    juce::StringArray sent;
    inspector.onPresetSelected = [&] (juce::String id) { sent.add ("select " + id); };
    inspector.onDeletePreset = [&] (juce::String id) { sent.add ("delete " + id); };
    inspector.setPresets ({ { "p1", "Ruhig", {} }, { "p2", "Wild", {} } });

    ASSERT_TRUE (viewtest::click (inspector.deletePresetButton()));
    EXPECT_TRUE (sent.isEmpty()) << "nothing selected";
    // Item ids count from 1 in list order, so 2 picks "p2".
    inspector.presetCombo().setSelectedId (2, juce::sendNotificationSync);
    ASSERT_TRUE (viewtest::click (inspector.deletePresetButton()));
    EXPECT_EQ (sent.joinIntoString ("|"), "select p2|delete p2");

    // The selected preset is missing from the new list, so the selection is cleared. One item
    // shows that the list was replaced, not extended.
    inspector.setPresets ({ { "p1", "Ruhig", {} } });
    EXPECT_EQ (inspector.presetCombo().getSelectedId(), 0);
    EXPECT_EQ (inspector.presetCombo().getNumItems(), 1);
}

// --- literal rows ----------------------------------------------------------------------

TEST_F (Inspector, LiteralSlidersSpanAroundTheLiteral)
{
    struct Case { const char* code; double min, max, interval; };
    // The range reaches twice the literal's size to both sides: 3 gives 3 - 6 = -3 to 3 + 6 = 9.
    // Small literals get a minimum reach, here 4 for the integer 0 and 1 for the float 0.25.
    // Integers move in steps of 1, floats without steps.
    const Case cases[] = {
        { "x = 3;", -3, 9, 1 },        { "x = 0;", -4, 4, 1 },        { "x = 0.25;", -0.75, 1.25, 0 },
        { "x = 100.0;", -100, 300, 0 }, { "x = 0x10;", -16, 48, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.code);
        inspector.setCodeConstants (literals (c.code));
        ASSERT_EQ (inspector.constRows().size(), 1u);
        const auto& s = *inspector.constRows()[0]->slider;
        EXPECT_DOUBLE_EQ (s.getMinimum(), c.min);
        EXPECT_DOUBLE_EQ (s.getMaximum(), c.max);
        EXPECT_DOUBLE_EQ (s.getInterval(), c.interval);
    }
    // The row left from the last case shows the literal as written in the code, 0x10 and not 16.
    EXPECT_EQ (inspector.constRows()[0]->label.getText(), juce::String::fromUTF8 ("Z1 \xc2\xb7 0x10"));
}

TEST_F (Inspector, OnlyFloatLiteralsOffConstLinesGetAud)
{
    inspector.setCodeConstants (literals ("const float k = 0.5;\nfloat a = 0.25 * 3.0 + 2;\n"));
    const auto& rows = inspector.constRows();
    ASSERT_EQ (rows.size(), 4u);
    // In source order: 0.5 is on a const line, 0.25 and 3.0 are plain floats, and 2 is an integer.
    const bool expected[] = { false, true, true, false };
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ (rows[i]->audioButton != nullptr, expected[i]) << rows[i]->constant.text;
    EXPECT_TRUE (rec.calls.endsWith ("AAA")) << "one per AUD button, then the end";
}

TEST_F (Inspector, TheSameLiteralListTwiceKeepsRowsAndSendsNothing)
{
    const char* code = "float a = 0.5;\nfloat b = 2.0 * a;\n";
    inspector.setCodeConstants (literals (code));
    auto* first = inspector.constRows()[0].get();
    // 0.8 lies inside the slider's range of -0.5 to 1.5, so it is not limited.
    first->slider->setValue (0.8, juce::sendNotificationSync);
    first->audioOn = true;
    EXPECT_EQ (rec.constants, (std::vector<double> { 0.8, 2.0 })) << "a moved slider sends every literal";

    rec.calls.clear();
    inspector.setCodeConstants (literals (code));
    EXPECT_EQ (rec.calls, "");
    EXPECT_EQ (inspector.constRows()[0].get(), first);
    EXPECT_DOUBLE_EQ (first->slider->getValue(), 0.8);

    // The value is equal but the spelling differs, and that is enough to rebuild the rows. `first`
    // dangles from here on, and both the moved slider and the audio switch fall back to their
    // initial state.
    inspector.setCodeConstants (literals ("float a = 0.50;\nfloat b = 2.0 * a;\n"));
    EXPECT_DOUBLE_EQ (inspector.constRows()[0]->slider->getValue(), 0.5) << "rewritten literal: rebuilt";
    EXPECT_FALSE (inspector.constRows()[0]->audioOn);
    EXPECT_TRUE (rec.audio.empty());

    inspector.setCodeConstants ({});
    EXPECT_TRUE (inspector.constRows().empty());
    EXPECT_EQ (inspector.rowArea().getNumChildComponents(), 0) << "the heading goes with the last literal";
}

TEST_F (Inspector, AudioRequestsListParametersThenLiterals)
{
    inspector.setScript (metaWithInputs (R"([{ "NAME": "a", "TYPE": "float", "MIN": 0, "MAX": 10, "DEFAULT": 4 },
                                             { "NAME": "b", "TYPE": "float", "MIN": -1, "MAX": 1 }])"));
    inspector.setCodeConstants (literals ("float x = 0.25; float y = 3.0;"));
    // Switched on in reverse to show that requests follow the order of the inputs, not the order
    // of switching.
    row (inspector, "b").audioOn = true;
    row (inspector, "a").audioOn = true;
    row (inspector, "a").audioSource = 0;
    inspector.constRows()[1]->audioOn = true;
    inspector.constRows()[1]->audioAmount = 0.25f;
    inspector.notifyAudioChanged();

    struct Expected { bool isConstant; const char* target; int index; int source; float amount; double value, range; };
    // Parameters carry index -1, while a literal is named by its index. Source 4 and amount 0.5
    // are what a row has until changed. A parameter's range is MAX minus MIN, so "b" gives 2; a
    // literal's is its slider's reach to one side, so 3.0 gives 6.
    const Expected expected[] = { { false, "a", -1, 0, 0.5f, 4.0, 10.0 },
                                  { false, "b", -1, 4, 0.5f, 0.0, 2.0 },
                                  { true, "", 1, 4, 0.25f, 3.0, 6.0 } };
    ASSERT_EQ (rec.audio.size(), std::size (expected));
    for (size_t i = 0; i < rec.audio.size(); ++i)
    {
        const auto& q = rec.audio[i];
        const auto& e = expected[i];
        SCOPED_TRACE (i);
        EXPECT_EQ (q.isConstant, e.isConstant);
        EXPECT_EQ (q.target, e.target);
        EXPECT_EQ (q.constantIndex, e.index);
        EXPECT_EQ (q.source, e.source);
        EXPECT_FLOAT_EQ (q.amount, e.amount);
        EXPECT_DOUBLE_EQ (q.value, e.value);
        EXPECT_DOUBLE_EQ (q.range, e.range);
    }
    // The first literal now comes ahead of the second and takes position 2, after both parameters.
    // Twice 0.25 would be 0.5, which is raised to 1.
    inspector.constRows()[0]->audioOn = true;
    inspector.notifyAudioChanged();
    EXPECT_DOUBLE_EQ (rec.audio[2].range, 1.0) << "0.25 spans at least 1";
}
