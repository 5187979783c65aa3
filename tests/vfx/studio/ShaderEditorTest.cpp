#include "look/Tokens.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TempFolder.h"
#include "vfx/studio/VfxShaderEditor.h"

#include <gtest/gtest.h>

#include <algorithm>

using Status = vfx::VfxShaderEditor::Status;

namespace
{
struct EditorRig
{
    EditorRig ()
    {
        editor.setBounds (0, 0, 760, 420);
        editor.onCompile = [this] (const juce::String& text)
        {
            compiled.add (text);
            compiledAt = juce::Time::getMillisecondCounterHiRes ();
        };
        editor.onSave = [this] (const juce::String& text) { saved.add (text); };
    }

    /** Types one character at the end, as a key press would. */
    void type (const juce::String& text)
    {
        auto& code = editor.getCodeEditor ();
        code.moveCaretToEnd (false);
        code.insertTextAtCaret (text);
    }

    void find (const juce::String& text)
    {
        editor.getSearchField ().setText (text);
        editor.doFindNext ();
    }

    /** A click on a row of the diagnostics list. */
    void clickDiagnostic (int row)
    {
        auto& list = editor.getDiagnosticsList ();
        const juce::MouseEvent click (juce::Desktop::getInstance ().getMainMouseSource (), {}, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                      &list, &list, juce::Time (), {}, juce::Time (), 1, false);
        list.getModel ()->listBoxItemClicked (row, click);
    }

    juce::String selection () { return editor.getCodeEditor ().getTextInRange (editor.getCodeEditor ().getHighlightedRegion ()); }

    vfx::VfxShaderEditor editor;
    juce::StringArray compiled, saved;
    double compiledAt = 0;
};
} // namespace

TEST (ShaderEditor, DebouncesCompilesAndSetSourceCancelsThem)
{
    EditorRig rig;
    rig.editor.setSource ("void main() {}");
    EXPECT_EQ (rig.editor.getStatus (), Status::Saved);

    // Five edits 100 ms apart: every one restarts the countdown. A machine that held this
    // thread past the countdown between two edits rightly compiles in between: then there
    // is nothing to see about the restart, only that the compile waited for the countdown.
    // An edit's countdown starts somewhere within its typing: the times are taken on either
    // side of it, as a busy machine can hold this thread between the keystroke and the clock.
    double lastEdit = 0, longestGap = 0;
    for (int i = 0; i < 5; ++i)
    {
        if (i > 0)
            pumpMessages (100);
        const double typing = juce::Time::getMillisecondCounterHiRes ();
        rig.type ("x");
        const double typed = juce::Time::getMillisecondCounterHiRes ();
        if (i > 0)
            longestGap = std::max (longestGap, typed - lastEdit);
        lastEdit = typing;
        EXPECT_TRUE (rig.editor.isTimerRunning ());
        EXPECT_EQ (rig.editor.getTimerInterval (), 400);
    }
    const bool heldPastTheCountdown = longestGap >= 300.0;
    if (! heldPastTheCountdown)
    {
        EXPECT_EQ (rig.compiled.size (), 0);
    }
    EXPECT_EQ (rig.editor.getStatus (), Status::Unsaved);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return rig.compiled.contains ("void main() {}xxxxx"); }, 30000));
    EXPECT_GE (rig.compiledAt - lastEdit, 300.0); // the framework's timers may run up to one tick early
    if (! heldPastTheCountdown)
    {
        EXPECT_EQ (rig.compiled.size (), 1);
    }
    const int compiles = rig.compiled.size ();
    EXPECT_EQ (rig.editor.statusText (), juce::String::fromUTF8 ("Kompiliert \xe2\x80\xa6"));
    pumpMessages (600);
    EXPECT_EQ (rig.compiled.size (), compiles);

    rig.type ("y");
    rig.editor.setSource ("void main() { }");
    pumpMessages (600);
    EXPECT_EQ (rig.compiled.size (), compiles);
    EXPECT_EQ (rig.editor.getStatus (), Status::Saved);
    EXPECT_FALSE (rig.editor.getCodeEditor ().getDocument ().getUndoManager ().canUndo ());
}

TEST (ShaderEditor, StatusFollowsEditsSavesAndDiagnostics)
{
    EditorRig rig;
    EXPECT_EQ (rig.editor.getStatusLabel ().getText (), "Nur Preview");
    rig.editor.setSource ("a");
    rig.type ("b");
    EXPECT_EQ (rig.editor.getStatusLabel ().getText (), "Ungespeichert");
    // An empty list leaves a status other than a running compile alone.
    rig.editor.setDiagnostics ({});
    EXPECT_EQ (rig.editor.getStatusLabel ().getText (), "Ungespeichert");
    rig.editor.getCodeEditor ().undo ();
    EXPECT_EQ (rig.editor.getStatusLabel ().getText (), "Gespeichert"); // back at the save point
    EXPECT_TRUE (rig.editor.isTimerRunning ());                         // and still compiles

    struct Case
    {
        std::vector<vfx::EditorDiagnostic> list;
        const char* text;
    };
    const Case cases[] = {
        {{{3, 1, "warning: a", false}, {4, 2, "error: b", true}, {5, 1, "warning: c", false}, {6, 1, "warning: d", false}},
         "Compilerfehler"},
        {{{3, 1, "warning: a", false}}, "Warnungen"},
        {{}, "Kompiliert"},
    };
    for (const auto& c : cases)
    {
        rig.editor.requestCompile ();
        rig.editor.setDiagnostics (c.list);
        EXPECT_EQ (rig.editor.getStatusLabel ().getText (), c.text);
    }
    EXPECT_EQ (rig.compiled.size (), 3);

    // The list grows with its entries at once.
    const auto emptyHeight = rig.editor.getDiagnosticsList ().getHeight ();
    rig.editor.setDiagnostics (cases[0].list);
    EXPECT_GT (rig.editor.getDiagnosticsList ().getHeight (), emptyHeight);

    rig.type ("c");
    rig.editor.doSave ();
    EXPECT_EQ (rig.saved, juce::StringArray ({"ac"}));
    EXPECT_EQ (rig.editor.getStatusLabel ().getText (), "Gespeichert");
}

TEST (ShaderEditor, FindsReplacesAndJumpsToDiagnostics)
{
    EditorRig rig;
    rig.editor.setSource ("VEC2 a; vec3 b;");
    rig.find ("vec");
    EXPECT_EQ (rig.selection (), "VEC");
    rig.editor.doFindNext ();
    EXPECT_EQ (rig.selection (), "vec");
    EXPECT_EQ (rig.editor.getCodeEditor ().getCaretPos ().getPosition (), 11);
    rig.editor.doFindNext (); // wraps round
    EXPECT_EQ (rig.selection (), "VEC");
    rig.find ("nowhere");
    EXPECT_EQ (rig.selection (), "VEC");

    // Replace: the selected match is replaced and the next one found.
    rig.editor.getReplaceField ().setText ("ivec");
    rig.find ("vec");
    rig.editor.doReplace ();
    EXPECT_EQ (rig.editor.getSource (), "VEC2 a; ivec3 b;");

    struct Case
    {
        const char* source;
        const char* search;
        const char* replacement;
        const char* result;
    };
    const Case cases[] = {
        {"a a", "a", "aa", "aa aa"},             // replacements are not searched again
        {"Mix mix", "MIX", "lerp", "lerp lerp"}, // case ignored
        {"abc", "x", "y", "abc"},
        {"abc", "", "y", "abc"},
    };
    for (const auto& c : cases)
    {
        rig.editor.setSource (c.source);
        rig.editor.getSearchField ().setText (c.search);
        rig.editor.getReplaceField ().setText (c.replacement);
        rig.editor.doReplaceAll ();
        EXPECT_EQ (rig.editor.getSource (), c.result) << c.source;
        EXPECT_EQ (rig.editor.getStatus (), juce::String (c.source) == c.result ? Status::Saved : Status::Unsaved) << c.source;
    }

    rig.editor.setSource ("line one\nline two\nline three\n");
    rig.editor.setDiagnostics ({{3, 7, "error: x", true}, {0, 0, "warning: y", false}});
    rig.clickDiagnostic (0);
    const auto caret = rig.editor.getCodeEditor ().getCaretPos ();
    EXPECT_EQ (caret.getLineNumber (), 2);
    EXPECT_EQ (caret.getIndexInLine (), 6);
    rig.clickDiagnostic (1);
    rig.clickDiagnostic (5);                                                  // outside the list: ignored
    EXPECT_EQ (rig.editor.getCodeEditor ().getCaretPos ().getPosition (), 0); // line and column below 1 count as 1
}

TEST (ShaderEditor, CtrlSSavesAndOtherKeysPass)
{
    EditorRig rig;
    rig.editor.setSource ("x");
    auto& code = rig.editor.getCodeEditor ();
    struct Case
    {
        juce::KeyPress key;
        bool consumed;
    };
    const Case cases[] = {
        {juce::KeyPress ('s', juce::ModifierKeys::ctrlModifier, 0), true},
        {juce::KeyPress ('S', juce::ModifierKeys::ctrlModifier, 0), true},
        {juce::KeyPress ('s', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier, 0), false},
        {juce::KeyPress ('s', juce::ModifierKeys::altModifier | juce::ModifierKeys::ctrlModifier, 0), false},
        {juce::KeyPress ('s', {}, 's'), false},
        {juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 0), false},
    };
    int expectedSaves = 0;
    for (const auto& c : cases)
    {
        EXPECT_EQ (rig.editor.keyPressed (c.key, &code), c.consumed) << c.key.getTextDescription ();
        expectedSaves += c.consumed ? 1 : 0;
        EXPECT_EQ (rig.saved.size (), expectedSaves);
    }
}

TEST (ShaderEditor, Screenshot)
{
    EditorRig rig;
    rig.editor.setSource (
        juce::String::fromUTF8 ("/*{\n  \"DESCRIPTION\": \"Ringe\",\n  \"INPUTS\": [ { \"NAME\": \"speed\", \"TYPE\": \"float\", "
                                "\"DEFAULT\": 1.5 } ]\n}*/\n"
                                "#define TAU 6.2831853 // Kreis\n"
                                "void main()\n{\n    vec2 uv = isf_FragNormCoord - 0.5;\n"
                                "    float d = length(uv) * 8.0 - TIME * speed + DJ_BASS;\n"
                                "    gl_FragColor = vec4(vec3(0.5 + 0.5 * sin(d * TAU)), 1.0) * undefinedGain;\n}\n"));
    rig.editor.setDiagnostics ({{10, 63, "0:58(63): error: `undefinedGain' undeclared", true},
                                {9, 15, "0:57(15): warning: `d' used before set", false}});
    rig.editor.getCodeEditor ().setHighlightedRegion ({0, 0});
    clickAndWait (rig.editor.getFindToggle ());
    rig.find ("speed");
    pumpMessages (100); // the code editor lays its lines out again asynchronously
    EXPECT_EQ (rig.selection (), "speed");
    const auto image = paintToImage (rig.editor);
    writeScreenshot (image, "studio-editor-errors-find");
    EXPECT_TRUE (rig.editor.getFindBar ().isVisible ());
    // The pill is drawn in the error colour.
    EXPECT_EQ (rig.editor.statusColour (), tokens::accentDanger);
}
