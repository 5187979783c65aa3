/*
 * Opens the inspector's call-outs with real clicks and checks what the inspector reports to its
 * owner. The fixture records the latest uniform and audio lists and logs one letter per report, so
 * a test can tell both what was sent and how often. Call-outs are windows of their own that can
 * outlive the row they edit, which makes the order of closing, rebuilding and deleting matter.
 * Controls that report later, through a posted message, are followed by pumping before their
 * result is read.
 */
#include "look/Tokens.h"
#include "tests/support/Callouts.h"
#include "tests/support/ClickButton.h"
#include "tests/support/Modals.h"
#include "tests/support/Screenshot.h"
#include "tests/vfx/studio/StudioRig.h"
#include "vfx/engine/ConstScan.h"
#include "vfx/studio/VfxAudioPopup.h"
#include "vfx/studio/VfxParameterInspector.h"

using vfx::VfxParameterInspector;

namespace
{
// The order fixes the positions in the reported uniforms: "tint" comes third, so the tests read it
// as uniforms[2]. Its alpha of 0.5 is what makes the change to opaque visible.
const juce::String inputs = R"([{ "NAME": "speed", "TYPE": "float", "MIN": 0, "MAX": 4, "DEFAULT": 1, "LABEL": "Tempo" },
                                { "NAME": "zoom", "TYPE": "float", "DEFAULT": 0.5 },
                                { "NAME": "tint", "TYPE": "color", "DEFAULT": [0.2, 0.4, 0.8, 0.5] },
                                { "NAME": "shape", "TYPE": "long", "LABELS": ["Kreis", "Quadrat"], "DEFAULT": 1 },
                                { "NAME": "mirror", "TYPE": "bool", "DEFAULT": true }])";
const char* code = "const float k = 0.5;\nvoid main() {\n  float r = 0.25 * 3.0;\n  int n = 4;\n  gl_FragColor = vec4 (r, 1.5, k, 1.0);\n}\n";

VfxParameterInspector::Row& row (VfxParameterInspector& in, const juce::String& name)
{
    for (auto& r : in.rows())
        if (r->input.name == name)
            return *r;
    // The function returns a reference and so has no value for "not found"; the exception ends the
    // test with the missing name. The reference lasts until the rows are rebuilt.
    throw std::runtime_error ("no row " + name.toStdString());
}
} // namespace

class Callout : public StudioTest
{
protected:
    Callout()
    {
        inspector->setSize (340, 560);
        // The callbacks are set before the script, so reports made while the rows are built are
        // logged too. Tests that count calls clear the log first.
        inspector->onUniformsChanged = [this] (std::vector<vfx::StaticUniform> u) { uniforms = std::move (u); calls += "U"; };
        inspector->onAudioChanged = [this] (std::vector<VfxParameterInspector::AudioRequest> a) { audio = std::move (a); calls += "A"; };
        inspector->setScript (metaWithInputs (inputs));
        inspector->setCodeConstants (vfx::constscan::scan (code));
    }
    ~Callout() override
    {
        // The callbacks write to members declared after the inspector, and those would be
        // destroyed before it. Resetting it here ends it while they are still alive, and shows
        // that any open call-outs close with it.
        inspector.reset();
        EXPECT_TRUE (callouts::allGone());
    }

    /** Clicks the control and hands back the call-out content it opens. */
    template <typename T>
    T* open (juce::Button& b)
    {
        EXPECT_TRUE (viewtest::click (b));
        // The call-out appears only after messages have been pumped. The result can be null, so
        // callers assert it before use.
        return callouts::waitFor<T>();
    }

    // Held by pointer so that a test can delete the inspector while call-outs are still open.
    std::unique_ptr<VfxParameterInspector> inspector = std::make_unique<VfxParameterInspector>();
    juce::String calls;
    std::vector<vfx::StaticUniform> uniforms;
    std::vector<VfxParameterInspector::AudioRequest> audio;
};

TEST_F (Callout, AudioPopupMakesARowAudioReactive)
{
    auto& speed = row (*inspector, "speed");
    auto* popup = open<vfx::VfxAudioPopup> (*speed.audioButton);
    ASSERT_NE (popup, nullptr);
    EXPECT_FALSE (popup->toggle.getToggleState());
    EXPECT_EQ (popup->sourceCombo.getText(), "Bass");
    EXPECT_DOUBLE_EQ (popup->amountSlider.getValue(), 0.5);

    calls.clear();
    ASSERT_TRUE (viewtest::click (popup->toggle));
    EXPECT_EQ (calls, "A") << "one list per toggle click";
    ASSERT_EQ (audio.size(), 1u);
    EXPECT_EQ (audio[0].target, "speed");
    // The source is the combo's id less one: "Bass" reports 4, and the id 1 chosen below reports
    // 0.
    EXPECT_EQ (audio[0].source, 4);
    // The range is the input's MAX less its MIN, here 4 - 0.
    EXPECT_DOUBLE_EQ (audio[0].range, 4.0);
    EXPECT_EQ (speed.audioButton->findColour (juce::TextButton::buttonColourId), tokens::statusReady.withAlpha (0.55f));

    popup->sourceCombo.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (audio[0].source, 0) << "\"—\" while on";
    popup->amountSlider.setValue (0.12345, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (audio[0].amount, 0.123f) << "steps of 0.001";
    popup->sourceCombo.setSelectedId (7, juce::sendNotificationSync);

    auto* box = popup->findParentComponentOfClass<juce::CallOutBox>();
    ASSERT_NE (box, nullptr);
    writeScreenshot (paintToImage (*box, tokens::backgroundPrimary), "studio-callout-audio");

    // A literal made audio-reactive too, for the picture of the whole panel.
    box->dismiss();
    // The search below goes by type, so the first popup must be gone or it would be found again in
    // place of the literal's.
    ASSERT_TRUE (callouts::allGone());
    auto& literal = *inspector->constRows()[1];
    ASSERT_NE (literal.audioButton, nullptr);
    popup = open<vfx::VfxAudioPopup> (*literal.audioButton);
    ASSERT_NE (popup, nullptr);
    ASSERT_TRUE (viewtest::click (popup->toggle));
    // The list holds the inputs first and then the literals, so "speed" stays at index 0 and the
    // literal follows it.
    ASSERT_EQ (audio.size(), 2u);
    EXPECT_TRUE (audio[1].isConstant);
    EXPECT_EQ (audio[1].constantIndex, 1);

    const auto image = paintToImage (*inspector);
    writeScreenshot (image, "studio-parameters");
    // Takes a point 4 pixels inside the button's left edge, clear of the text in its middle. The
    // button's bounds are relative to its row area, so the offsets of row area and viewport are
    // added to reach the inspector's coordinates.
    const auto aud = speed.audioButton->getBoundsInParent().getCentre().withX (speed.audioButton->getX() + 4)
                     + inspector->rowArea().getPosition() + inspector->viewport().getPosition();
    const auto face = image.getPixelAt (aud.x, aud.y);
    EXPECT_GT (face.getGreen(), face.getRed() + 40) << "the AUD button shows green while on: " << face.toDisplayString (true);
}

TEST_F (Callout, ColourSelectorEditsTheColourRow)
{
    auto& tint = row (*inspector, "tint");
    auto* selector = open<juce::ColourSelector> (*tint.colourButton);
    ASSERT_NE (selector, nullptr);
    // The selector reports the row's colour back as it opens: opaque from then on.
    const bool opaque = pumpMessagesUntil ([&] { return ! uniforms.empty() && uniforms[2].values[3] == 1.0f; }, 30000);
    ASSERT_TRUE (opaque) << uniforms.size() << " " << uniforms[2].name << " " << uniforms[2].values[3] << " " << calls;
    EXPECT_NEAR (uniforms[2].values[2], 0.8f, 0.01f);

    selector->setCurrentColour (juce::Colours::orange);
    // The selector sends its change later, so the row is polled and not read straight after the
    // call.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return tint.colour == juce::Colours::orange; }, 30000));
    EXPECT_EQ (tint.colourButton->findColour (juce::TextButton::buttonColourId), juce::Colours::orange);
    EXPECT_NEAR (uniforms[2].values[0], 1.0f, 0.01f);

    auto* box = selector->findParentComponentOfClass<juce::CallOutBox>();
    ASSERT_NE (box, nullptr);
    writeScreenshot (paintToImage (*box, tokens::backgroundPrimary), "studio-callout-colour");
}

// Both call-outs stay open while the rows they edit go away, each with a change still in the
// post (the combo and the selector deliver theirs asynchronously): nothing deleted is touched
// (run under AddressSanitizer) and the inspector hears nothing from them afterwards.
TEST_F (Callout, CalloutsLeftOpenTouchNothingDeleted)
{
    // Three ways to lose the rows: rebuilt with the same inputs, rebuilt with another name and a
    // single literal, and deleted with the inspector. Deletion has to come last, as the passes
    // before it need an inspector.
    const std::function<void()> actions[] = {
        [this] { inspector->setScript (metaWithInputs (inputs)); },
        [this] {
            inspector->setScript (metaWithInputs (inputs.replace ("zoom", "scale")));
            inspector->setCodeConstants (vfx::constscan::scan ("float r = 0.75;"));
        },
        [this] { inspector.reset(); },
    };
    for (size_t i = 0; i < std::size (actions); ++i)
    {
        SCOPED_TRACE (i);
        if (inspector == nullptr)
            break;
        auto* selector = open<juce::ColourSelector> (*row (*inspector, "tint").colourButton);
        ASSERT_NE (selector, nullptr);
        // The second pass opens the popup on literal 1, a row its action then takes away; the
        // others use the "speed" row.
        auto& aud = i == 1 ? *inspector->constRows()[1]->audioButton : *row (*inspector, "speed").audioButton;
        auto* popup = open<vfx::VfxAudioPopup> (aud);
        ASSERT_NE (popup, nullptr);
        ASSERT_EQ (callouts::openCount(), 2);
        ASSERT_TRUE (viewtest::click (popup->toggle));

        selector->setCurrentColour (juce::Colours::red);
        // Without a notification argument the combo posts its change, so it is still waiting when
        // the action removes the row.
        popup->sourceCombo.setSelectedId (9);
        actions[i]();
        // The action may report by itself while it rebuilds, so the log is copied after it. What
        // is added later can only come from a call-out.
        const auto afterAction = calls;
        ASSERT_TRUE (callouts::allGone());
        EXPECT_EQ (calls, afterAction) << "a call-out reported into rows that were gone";
        if (inspector != nullptr)
        {
            // The popup's toggle had put one request in the list, so an empty list shows that the
            // rebuilt rows start with audio off.
            EXPECT_TRUE (audio.empty());
        }
    }
}

TEST_F (Callout, SavePresetSendsTheTypedNameOnlyOnOk)
{
    struct Case { int result; const char* typed; juce::StringArray sent; };
    // Result 1 is OK and 0 is Cancel; a null text leaves the suggested name. Blanks around a name
    // are passed on as typed, while an empty name sends nothing even on OK.
    const Case cases[] = { { 1, nullptr, { "Preset" } }, { 1, " Nacht ", { " Nacht " } }, { 1, "", {} }, { 0, "Tag", {} } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed == nullptr ? "default" : c.typed);
        juce::StringArray sent;
        // Set anew in every pass, because the callback refers to that pass's own list.
        inspector->onSavePreset = [&] (juce::String name) { sent.add (name); };
        ASSERT_TRUE (viewtest::click (inspector->savePresetButton()));
        auto* window = modals::waitFor<juce::AlertWindow>();
        ASSERT_NE (window, nullptr);
        EXPECT_EQ (window->getTextEditorContents ("name"), "Preset");
        if (c.typed != nullptr)
            window->getTextEditor ("name")->setText (c.typed);
        juce::Component::SafePointer<juce::AlertWindow> closing (window);
        window->exitModalState (c.result);
        // exitModalState only ends the modal state; the answer and the deletion follow through
        // messages. The safe pointer turns null once the window is deleted, and by then the name
        // has been sent.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return closing == nullptr; }, 30000)) << "deleted after its answer";
        EXPECT_EQ (sent, c.sent);
    }
}
