/*
 * Runs the studio component against a real engine, script repository and home folder, all held by
 * a WorkbenchRig, and checks the three places an action shows: the panels, the visual the engine
 * plays and the files on disk. Work starts by calling the studio's handlers and the panels'
 * callbacks directly, and timer ticks are counted by calling timerCallback by hand. Dialogs are
 * answered through the rig, except in the last test, which types real keys. The order matters in
 * the recovery tests: the copy must lie in CrashRecovery before the first tick, because that tick
 * raises the question.
 */
#include "tests/support/LogCapture.h"
#include "tests/support/RunTool.h"
#include "tests/support/ZipWriter.h"
#include "tests/vfx/studio/WorkbenchRig.h"
#include "vfx/engine/Isf.h"

using studiotest::levelVisual;
using studiotest::WorkbenchRig;

namespace
{
// The status line's separator, a middle dot with two blanks on either side. It is spelled in bytes
// and goes through fromUTF8 because juce::String's plain char constructor expects ASCII.
juce::String dot() { return juce::String::fromUTF8 ("  \xc2\xb7  "); }

// Asks for the numeric literal with this index to follow audio. The source 7 only has to be
// recognisable later in the mapping; range and amount are multiplied there, so 2.0 and 0.25 give
// an outMax of 0.5.
vfx::VfxParameterInspector::AudioRequest literalRequest (int index, double range, float amount)
{
    vfx::VfxParameterInspector::AudioRequest r;
    r.isConstant = true;
    r.constantIndex = index;
    r.source = 7;
    r.amount = amount;
    r.range = range;
    return r;
}
} // namespace

TEST (Studio, PreselectsAPlasmaInAnyCaseElseTheFirstRow)
{
    struct Case
    {
        std::vector<WorkbenchRig::Script> scripts;
        juce::String expected;
    };
    // In the first case the plasma is the middle row, so taking the first row would fail. In the
    // second, Beta is handed in first but Alpha is expected, as the rows are not in the order
    // given. The third has no rows and so no current id.
    const Case cases[] = {
        { { { "a", "Alpha", {} }, { "p", "my plasma field", {} }, { "z", "Zeta", {} } }, "p" },
        { { { "b", "Beta", {} }, { "a", "Alpha", {} } }, "a" },
        { {}, {} },
    };
    for (const auto& c : cases)
    {
        // With true the rows are exactly the given scripts, which the row count below relies on.
        // The rigs that need factory visuals leave the flag out or pass false.
        WorkbenchRig rig (c.scripts, true);
        auto& studio = rig.open();
        EXPECT_EQ (studio.getCurrentId(), c.expected);
        EXPECT_EQ (studio.getNumRows(), (int) c.scripts.size());
        if (c.expected.isEmpty())
        {
            EXPECT_TRUE (studio.getEditor().getSource().isEmpty());
            EXPECT_FALSE (rig.engine->isLiveActive()); // no visual, no override
        }
        else
        {
            EXPECT_EQ (studio.getEditor().getSource(), rig.stored (c.expected).source);
            EXPECT_TRUE (rig.engine->isLiveActive());
        }
        studio.timerCallback();
        // Only the start is compared: the fields further on include the frame rate and frame time,
        // which depend on the machine.
        EXPECT_TRUE (studio.getStatusLabel().getText().startsWith ("BPM 0.0" + dot() + "RMS 0.00"));
    }

    // The factory visuals are listed too, and their plasma is found.
    WorkbenchRig rig;
    auto& studio = rig.open();
    EXPECT_TRUE (rig.stored (studio.getCurrentId()).name.containsIgnoreCase ("plasma"));
    // The expected row is found by id, so the check holds whatever the sort order is. The -1 is
    // also what a ListBox reports when nothing is selected.
    EXPECT_EQ (studio.getVisualList().getSelectedRow(), [&] {
        for (int i = 0; i < studio.getNumRows(); ++i)
            if (studio.visibleRows()[(size_t) i].id == studio.getCurrentId())
                return i;
        return -1;
    }());
}

TEST (Studio, LatencyIsClampedAndTheStatusLineMarksSlowFrames)
{
    WorkbenchRig rig ({ { "a", "Alpha", {} } }, true);
    auto& studio = rig.open();
    // Values beyond the slider's ends stop there: 900 becomes 500 and -900 becomes -250, while 42
    // passes unchanged. The synchronous notification runs the slider's callbacks before setValue
    // returns, so the preview's value can be read at once.
    for (const auto& [typed, expected] : { std::pair { 900.0, 500.0f }, { -900.0, -250.0f }, { 42.0, 42.0f } })
    {
        studio.getLatencySlider().setValue (typed, juce::sendNotificationSync);
        EXPECT_EQ (studio.getPreview().latencyMs.load(), expected) << typed;
    }

    struct Case
    {
        float frameMs;
        bool slow;
    };
    // The mark starts strictly above 20 ms: 20.0 is still without it, 20.1 has it.
    for (const auto& c : { Case { 20.0f, false }, Case { 20.1f, true }, Case { 3.0f, false } })
        EXPECT_EQ (vfx::VfxStudioComponent::statusText (0, 0, 0, 0, true, 60, c.frameMs, 0).contains ("LANGSAM"), c.slow)
            << c.frameMs;
    // The inputs are chosen to show the rounding: 128.04 gives 128.0 and 0.126 gives 0.13. The
    // expected frame rate is formatted by juce::String too, so the test does not fix how a half
    // such as 59.5 is rounded. The false argument is what yields the shader error text.
    EXPECT_EQ (vfx::VfxStudioComponent::statusText (128.04f, 0.5f, 0.25f, 0.126f, false, 59.5f, 21.0f, 3),
               "BPM 128.0" + dot() + "RMS 0.50" + dot() + "Bass 0.25" + dot() + "Treble 0.13" + dot() + "Shader-Fehler" + dot()
                   + juce::String (59.5f, 0) + " FPS" + dot() + "21.0 ms" + dot() + "LANGSAM" + dot() + "Drops 3");

    // A command's message stays over the next ticks.
    studio.showMessage ("Exportiert");
    studio.timerCallback();
    EXPECT_EQ (studio.getStatusLabel().getText(), "Exportiert");
}

TEST (Studio, LayoutFillsBandsAndNeverGoesNegative)
{
    WorkbenchRig rig ({ { "a", "Alpha", {} } }, true);
    auto& studio = rig.open (1000, 640);
    EXPECT_EQ (studio.getSearchField().getBounds(), juce::Rectangle<int> (8, 42, 280, 26));
    EXPECT_EQ (studio.getStatusLabel().getBounds(), juce::Rectangle<int> (8, 610, 984, 22));
    // From the height go two margins of 8, the top bar of 28, the status line of 22 and a gap of 6
    // next to each of them. The main area therefore starts at 8 + 28 + 6 = 42 and ends at 604, and
    // the status line follows at 610.
    const int mainHeight = 640 - 16 - 28 - 6 - 22 - 6; // 562
    // What is left beside the list of 280 after the margins and a gap of 8. The preview takes 320
    // at the right and another gap 8, so the editor gets 696 - 328 = 368, from 296 to 664.
    const int rest = 1000 - 16 - 280 - 8;               // 696
    EXPECT_EQ (studio.getPreview().getBounds(), juce::Rectangle<int> (992 - 320, 42, 320, mainHeight / 2));
    EXPECT_EQ (studio.getEditor().getBounds(), juce::Rectangle<int> (296, 42, rest - 320 - 8, mainHeight));
    // The buttons share the list's width: 280 / 5 = 56 each, less one pixel on either side, which
    // leaves 54. Button 4 thus starts at 8 + 224 + 1 = 233.
    EXPECT_EQ (studio.commandButton (0).getBounds(), juce::Rectangle<int> (9, 42 + mainHeight - 26, 54, 26));
    EXPECT_EQ (studio.commandButton (4).getBounds(), juce::Rectangle<int> (8 + 4 * 56 + 1, 42 + mainHeight - 26, 54, 26));

    // Too narrow on purpose: 300 - 16 - 280 - 8 is -4 before the preview has taken anything.
    // Widths have to be cut off at 0, and the editor is the one that ends up with none.
    studio.setSize (300, 100);
    for (auto* child : studio.getChildren())
    {
        EXPECT_GE (child->getWidth(), 0);
        EXPECT_GE (child->getHeight(), 0);
        EXPECT_LE (child->getRight(), 300);
    }
    EXPECT_EQ (studio.getEditor().getWidth(), 0);
}

TEST (Studio, AudioLiteralsBecomeUniformsDeclaredAfterTheHeader)
{
    const auto bare = juce::String ("void main() {\n    gl_FragColor = vec4(0.5, 0.0, 0.25, 1.0);\n}\n");
    WorkbenchRig rig ({ { "h", "Header", levelVisual() }, { "n", "No header", bare } }, true);
    auto& studio = rig.open();
    studio.selectById ("h");

    // Literals: 0 0.0, 1 0.25, 2 1.0. The second follows audio.
    studio.getInspector().onAudioChanged ({ literalRequest (1, 2.0, 0.25f) });
    const auto source = studio.previewSource();
    // The uniform's name carries the literal's index, here 1. The inserted text is a line break,
    // the declaration and another line break; the empty line comes from the break that already
    // followed the header.
    EXPECT_TRUE (source.contains ("}*/\nuniform float _ka1;\n\nvoid main()")) << source;
    EXPECT_TRUE (source.contains ("vec4(level, 0.0, _ka1, 1.0)")) << source;

    const auto live = rig.played ("h");
    EXPECT_EQ (live.isfSource, source);
    // The uniform starts from the literal's own value, so the picture is unchanged as long as the
    // audio adds nothing.
    EXPECT_EQ ((double) live.params["_ka1"], 0.25);
    EXPECT_EQ ((double) live.params["level"], 0.5);
    ASSERT_EQ (live.mappings.size(), 1u);
    EXPECT_EQ (live.mappings[0].target, "_ka1");
    EXPECT_EQ (live.mappings[0].source, 7);
    // Range times amount: 2.0 * 0.25 = 0.5.
    EXPECT_FLOAT_EQ (live.mappings[0].outMax, 0.5f);
    EXPECT_EQ (live.mappings[0].mode, 1);

    // Fixed literals take the slider's value; an unchanged one keeps its text.
    studio.getInspector().onAudioChanged ({});
    // One value per literal, in index order. Only index 1 differs from the source, 3.0 instead of
    // 0.25, so it alone is rewritten. The empty audio list before it has already turned the
    // uniform back into a literal.
    studio.getInspector().onConstantsChanged ({ 0.0, 3.0, 1.0 });
    EXPECT_TRUE (studio.previewSource().contains ("vec4(level, 0.0, 3.0, 1.0)")) << studio.previewSource();
    EXPECT_FALSE (studio.previewSource().contains ("_ka"));

    // Without a header the declarations go in front.
    studio.selectById ("n");
    studio.getInspector().onAudioChanged ({ literalRequest (0, 1.0, 1.0f) });
    // The inserted text is the same as with a header, so it begins with a line break here too.
    EXPECT_TRUE (studio.previewSource().startsWith ("\nuniform float _ka0;\nvoid main()")) << studio.previewSource();
}

TEST (Studio, MappingsJsonIsWrittenAsCrLfArraysAndAnythingElseLoadsAsNone)
{
    WorkbenchRig rig ({ { "a", "Alpha", {} } }, true);
    auto& studio = rig.open();
    vfx::Mapping first, second;
    first.target = second.target = "level";
    second.source = 21;
    studio.getMappingPanel().onMappingsEdited ({ first, second });

    const auto file = rig.stored ("a").packageDir.getChildFile ("mappings.json");
    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.contains ("\r\n"));
    // Once the CR LF pairs are taken out no line feed may be left; a single bare one would fail
    // here.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
    const auto parsed = juce::JSON::parse (text);
    ASSERT_TRUE (parsed.isArray());
    ASSERT_EQ (parsed.size(), 2);
    // Counts the properties written per mapping, so a property added to or dropped from the JSON
    // has to be followed here.
    EXPECT_EQ (parsed[0].getDynamicObject()->getProperties().size(), 17);
    // Reading back the second entry shows that the order survives the file.
    EXPECT_EQ (studio.loadMappingsFor ("a").at (1).source, 21);
    EXPECT_EQ (rig.played ("a").mappings.size(), 2u);

    // Valid JSON, but an object where an array is expected: it loads as no mappings, just like an
    // unknown id.
    file.replaceWithText ("{\"source\": 3}");
    EXPECT_TRUE (studio.loadMappingsFor ("a").empty());
    EXPECT_TRUE (studio.loadMappingsFor ("nobody").empty());

    // A failed write leaves a line in the log.
    file.deleteFile();
    // Creating a child makes mappings.json a folder that is not empty, so no file can be written
    // under that name.
    file.getChildFile ("in the way").create();
    LogCapture log;
    studio.getMappingPanel().onMappingsEdited ({ first });
    EXPECT_EQ (log.lines().size(), 1);
    EXPECT_TRUE (log.contains ("mappings.json"));
}

TEST (Studio, SaveBakesSliderValuesAndAFactoryVisualBecomesAUserCopy)
{
    WorkbenchRig rig ({ { "a", "Alpha", {} } }, false);
    auto& studio = rig.open();
    studio.selectById ("a");
    // A copy left for this visual, which a successful save has to remove.
    rig.root.getChildFile ("CrashRecovery/editor.json").replaceWithText ("a\nold");

    // Two kinds of change are pending: an input's value, which goes into the header as its
    // default, and a literal, which is replaced in the code (0.25 by 0.125). The editor's text
    // contains neither; handleSave puts them in.
    studio.getInspector().applyValues (juce::JSON::parse ("{\"level\": 0.75}"));
    studio.getInspector().onConstantsChanged ({ 0.0, 0.125, 1.0 });
    studio.handleSave (studio.getEditor().getSource());

    const auto saved = rig.stored ("a").source;
    EXPECT_EQ (vfx::isf::parse (saved).inputs.at (0).defaultValue, 0.75);
    EXPECT_TRUE (saved.contains ("vec4(level, 0.0, 0.125, 1.0)")) << saved;
    // The editor takes over the text as stored. Otherwise it would differ from the file straight
    // after saving and count as unsaved.
    EXPECT_EQ (studio.getEditor().getSource(), saved);
    EXPECT_EQ (studio.getEditor().getStatus(), vfx::VfxShaderEditor::Status::Saved);
    EXPECT_EQ (studio.getStatusLabel().getText(), "Gespeichert (Reglerwerte in den Code übernommen).");
    EXPECT_FALSE (rig.root.getChildFile ("CrashRecovery/editor.json").exists());

    // A factory visual is stored as a new user visual, which becomes current.
    const auto factory = rig.repo().sorted (vfx::ScriptRepository::SortOrder::Name);
    const auto it = std::find_if (factory.begin(), factory.end(), [] (const auto& s) { return s.readOnly; });
    ASSERT_NE (it, factory.end());
    studio.selectById (it->id);
    studio.handleSave (studio.getEditor().getSource() + "\n// mine\n");
    // The id changes because the factory visual itself stays as it was; the list's selection has
    // to follow to the copy's row.
    EXPECT_NE (studio.getCurrentId(), it->id);
    const auto copy = rig.stored (studio.getCurrentId());
    EXPECT_FALSE (copy.readOnly);
    EXPECT_TRUE (copy.source.contains ("// mine"));
    EXPECT_FALSE (rig.stored (it->id).source.contains ("// mine"));
    const int selected = studio.getVisualList().getSelectedRow();
    ASSERT_GE (selected, 0);
    EXPECT_EQ (studio.visibleRows()[(size_t) selected].id, copy.id);

    // Nothing current: saving says so.
    WorkbenchRig empty ({}, true);
    auto& none = empty.open();
    none.handleSave ("void main() {}");
    EXPECT_EQ (none.getStatusLabel().getText(), juce::String::fromUTF8 ("Kein Visual ausgewählt – erst ein Visual anlegen."));
}

TEST (Studio, DestroyingTheStudioEndsTheLiveOverride)
{
    WorkbenchRig rig ({ { "a", "Alpha", {} } }, true);
    rig.open();
    EXPECT_TRUE (rig.engine->isLiveActive());
    // The engine belongs to the rig and outlives the studio, so it can still be asked. It has to
    // play the stored text again.
    rig.studio.reset();
    EXPECT_FALSE (rig.engine->isLiveActive());
    EXPECT_EQ (rig.played ("a").isfSource, levelVisual());
}

TEST (Studio, ImportShowsTheImportersRefusalAndWritesNothingOutsideItsFolder)
{
    WorkbenchRig rig ({ { "a", "Alpha", {} } }, true);
    auto& studio = rig.open();
    const auto source = juce::String ("void main() { gl_FragColor = vec4(1.0); }");
    const auto description = juce::String ("{\"id\": \"imp\", \"name\": \"Imported\"}");

    struct Case
    {
        const char* what;
        std::function<void (ZipWriter&)> fill;
    };
    // Each filler is added to a complete package of two entries and breaks one rule. 199 assets
    // plus studio.json and visual.fs make 201 entries. The big file is one byte over 32 MiB. Three
    // parts of 22 MiB make 66 MiB in all while each stays below the limit for a single entry.
    const Case cases[] = {
        { "a path out of the package", [] (ZipWriter& z) { z.add ("../evil.txt", juce::String ("x")); } },
        { "201 entries", [] (ZipWriter& z) { for (int i = 0; i < 199; ++i) z.add ("assets/" + juce::String (i) + ".txt", juce::String ("x")); } },
        { "an entry over 32 MiB", [] (ZipWriter& z) { z.addZeros ("assets/big.bin", 32 * 1024 * 1024 + 1); } },
        { "over 64 MiB in all", [] (ZipWriter& z) { for (int i = 0; i < 3; ++i) z.addZeros ("assets/part" + juce::String (i) + ".bin", 22 * 1024 * 1024); } },
    };
    // Everything of the program's folder but the imports' own folder.
    const auto imported = rig.root.getChildFile ("ImportedScripts");
    // Lists the whole home folder, so an entry that climbs out of its package is noticed. Archives
    // are left out because the test writes them there itself. The names are sorted, as the order
    // of a directory search is not fixed. ImportedScripts itself stays in the list, since
    // isAChildOf holds only for what lies below it.
    const auto filesOutsideImports = [&]
    {
        juce::StringArray names;
        for (const auto& f : rig.home.get().findChildFiles (juce::File::findFilesAndDirectories, true))
            if (! f.isAChildOf (imported) && f.getFileExtension() != ".vfxpack")
                names.add (f.getFullPathName());
        names.sort (false);
        return names;
    };
    for (const auto& c : cases)
    {
        ZipWriter zip;
        zip.add ("studio.json", description).add ("visual.fs", source);
        c.fill (zip);
        const auto archive = rig.home.get().getChildFile ("crafted.vfxpack");
        ASSERT_TRUE (zip.writeTo (archive));
        const auto before = filesOutsideImports();
        studio.importPackageFile (archive);
        // The wording of the refusal is left open: there must be a message, and it must not be the
        // one for success.
        EXPECT_NE (studio.getStatusLabel().getText(), "Importiert") << c.what;
        EXPECT_TRUE (studio.getStatusLabel().getText().isNotEmpty()) << c.what;
        EXPECT_FALSE (rig.repo().find ("imp").has_value()) << c.what;
        EXPECT_EQ (filesOutsideImports(), before) << c.what;
    }

    // The same two entries without a filler are accepted, which shows that the fillers caused the
    // refusals above.
    ZipWriter good;
    good.add ("studio.json", description).add ("visual.fs", source);
    const auto archive = rig.home.get().getChildFile ("good.vfxpack");
    ASSERT_TRUE (good.writeTo (archive));
    studio.importPackageFile (archive);
    EXPECT_EQ (studio.getStatusLabel().getText(), "Importiert");
    EXPECT_EQ (studio.getNumRows(), 2);

    // Blanks, slash and backslash each become one underscore, so the blank, slash and blank after
    // Neon give three.
    EXPECT_EQ (vfx::VfxStudioComponent::exportFileName ("Neon / Glow\\2"), "Neon___Glow_2.vfxpack");
    const auto target = rig.home.get().getChildFile ("out.vfxpack");
    studio.exportPackageTo (rig.stored ("a").packageDir, target);
    EXPECT_EQ (studio.getStatusLabel().getText(), "Exportiert");
    EXPECT_TRUE (target.existsAsFile());
}

//==============================================================================
TEST (StudioRecovery, SnapshotsEvery40thTickAndOnlyWhileTextIsUnsaved)
{
    WorkbenchRig rig ({ { "a", "Alpha", {} } }, true);
    auto& studio = rig.open();
    const auto file = rig.root.getChildFile ("CrashRecovery/editor.json");
    // Typed with CR LF on purpose: the copy is expected with bare line feeds.
    studio.getEditor().getCodeEditor().getDocument().insertText (0, "// typed\r\n");

    // The 39 ticks stop one short of the snapshot; the single call after the check is the 40th.
    for (int i = 0; i < 39; ++i)
        studio.timerCallback();
    EXPECT_FALSE (file.exists());
    studio.timerCallback();
    // The copy's format: the visual's id on the first line, then the editor's text.
    EXPECT_EQ (file.loadFileAsString(), "a\n// typed\n" + levelVisual());
    EXPECT_FALSE (file.getSiblingFile ("editor.json.tmp").exists());

    // The temporary file cannot be written: the text still reaches editor.json.
    file.deleteFile();
    // A folder of that name keeps the temporary file from being opened for writing.
    file.getSiblingFile ("editor.json.tmp").createDirectory();
    for (int i = 0; i < 40; ++i)
        studio.timerCallback();
    EXPECT_TRUE (file.loadFileAsString().startsWith ("a\n// typed\n"));
    file.getSiblingFile ("editor.json.tmp").deleteRecursively();

    // Only line ends and trailing blanks differ from the stored text: nothing is unsaved.
    studio.getEditor().setSource (levelVisual().replace ("\n", "\r\n") + "   \n");
    // The copy from the round before is still there, so this round also shows that it goes away
    // once nothing is unsaved.
    for (int i = 0; i < 40; ++i)
        studio.timerCallback();
    EXPECT_FALSE (file.exists());
}

TEST (StudioDialogs, RecoveryOffersRestoresOrDiscards)
{
    struct Case
    {
        const char* what;
        juce::String content;
        int answer; // the button's: 1 "Wiederherstellen", 2 "Verwerfen"; -1: no dialog
        bool restored;
    };
    const auto edited = juce::String ("a\n// unsaved\n") + levelVisual();
    // The first copy has no line that could hold an id, and the second equals the stored text
    // apart from line ends and trailing blanks, so neither is worth a question. The last two share
    // one text and differ only in the button pressed. In all four the file must be gone
    // afterwards.
    const Case cases[] = {
        { "no line feed", "damaged", -1, false },
        { "same after line ends and blanks", "a\n" + levelVisual().replace ("\n", "\r\n") + "  ", -1, false },
        { "discarded", edited, 2, false },
        { "restored", edited, 1, true },
    };
    for (const auto& c : cases)
    {
        WorkbenchRig rig ({ { "a", "Alpha", {} }, { "b", "Beta", {} } }, true);
        const auto file = rig.root.getChildFile ("CrashRecovery/editor.json");
        file.getParentDirectory().createDirectory();
        // The last argument keeps the line feeds bare, as in the snapshots; replaceWithText's
        // default is CR LF.
        file.replaceWithText (c.content, false, false, "\n");
        auto& studio = rig.open();
        // Moving to another visual first makes a restore visible: it has to switch back to the one
        // named in the copy.
        studio.selectById ("b");
        studio.timerCallback();
        if (c.answer >= 0)
            ASSERT_TRUE (rig.answer (c.answer)) << c.what;
        else
            EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0) << c.what;
        EXPECT_FALSE (file.exists()) << c.what;
        EXPECT_EQ (studio.getCurrentId(), c.restored ? "a" : "b") << c.what;
        EXPECT_EQ (studio.getEditor().getSource().startsWith ("// unsaved"), c.restored) << c.what;
    }
}

// A quit closes the open recovery question without an answer: the copy stays, also through
// the snapshots that come while the question is open, and the next studio offers it again.
TEST (StudioDialogs, AQuitWithTheRecoveryQuestionOpenKeepsTheCopyForTheNextStart)
{
    WorkbenchRig rig ({ { "a", "Alpha", {} }, { "b", "Beta", {} } }, true);
    const auto file = rig.root.getChildFile ("CrashRecovery/editor.json");
    const auto copy = juce::String ("a\n// unsaved\n") + levelVisual();
    file.getParentDirectory().createDirectory();
    file.replaceWithText (copy, false, false, "\n");
    {
        auto& studio = rig.open();
        studio.selectById ("b");
        // 81 ticks pass two snapshot points, the 40th and the 80th. The editor shows b unchanged,
        // a state in which a snapshot would otherwise remove the copy.
        for (int i = 0; i < 81; ++i)
            studio.timerCallback();
        ASSERT_NE (modals::waitFor<juce::AlertWindow>(), nullptr);
        EXPECT_EQ (file.loadFileAsString(), copy) << "kept while the question is open";
        // As the window's quit does.
        ASSERT_TRUE (juce::ModalComponentManager::getInstance()->cancelAllModalComponents());
        // The dialog's callback arrives as a posted message after the cancel. It runs here while
        // the studio still exists, and it must not be taken for an answer to discard.
        runPostedMessages();
        rig.studio.reset();
    }
    EXPECT_EQ (file.loadFileAsString(), copy);

    auto& next = rig.open();
    next.timerCallback();
    ASSERT_TRUE (rig.answer (1));
    EXPECT_EQ (next.getCurrentId(), "a");
    EXPECT_TRUE (next.getEditor().getSource().startsWith ("// unsaved"));
    EXPECT_FALSE (file.exists());
}

TEST (StudioDialogs, RecoveredTextOfAVanishedVisualGetsAVisualOfItsOwn)
{
    WorkbenchRig rig ({ { "a", "Alpha", {} } }, true);
    const auto file = rig.root.getChildFile ("CrashRecovery/editor.json");
    file.getParentDirectory().createDirectory();
    // No script has the id gone, so there is nothing to restore into. The text must not land in
    // the only visual there is, and the new one must be stored, not just shown in the editor.
    file.replaceWithText ("gone\n// lost work\n" + levelVisual(), false, false, "\n");
    auto& studio = rig.open();
    studio.timerCallback();
    ASSERT_TRUE (rig.answer (1));

    const auto made = studio.getCurrentId();
    EXPECT_NE (made, "a");
    EXPECT_TRUE (rig.stored (made).source.startsWith ("// lost work"));
    EXPECT_TRUE (studio.getEditor().getSource().startsWith ("// lost work"));
    EXPECT_EQ (rig.stored ("a").source, levelVisual());
    EXPECT_FALSE (file.exists());
}

TEST (StudioDialogs, SaveAsRenameAndDeleteGoThroughTheirDialogs)
{
    WorkbenchRig rig ({ { "a", "Alpha", {} } }, false);
    auto& studio = rig.open();
    studio.selectById ("a");
    // Gives the rig a step that fills the dialog's name field before the button is pressed.
    const auto setName = [] (const juce::String& name) { return [name] (juce::AlertWindow& w) { w.getTextEditor ("name")->setText (name); }; };

    // Save as: the copy holds the editor's text, the original keeps its own.
    studio.getSearchField().setText ("zzz", false);
    // The false in setText suppresses the change message, so the filter is applied by hand.
    // Neither Alpha nor Alpha 2 contains zzz, yet the copy must become current.
    studio.rebuildVisible();
    studio.handleSaveAs ("// edited\n" + levelVisual());
    ASSERT_TRUE (rig.answer (1, setName ("Alpha 2")));
    EXPECT_NE (studio.getCurrentId(), "a");
    EXPECT_EQ (rig.stored (studio.getCurrentId()).name, "Alpha 2");
    EXPECT_TRUE (rig.stored (studio.getCurrentId()).source.startsWith ("// edited"));
    EXPECT_EQ (rig.stored ("a").source, levelVisual());
    EXPECT_EQ (studio.getStatusLabel().getText(), "Als neues Visual gespeichert.");
    studio.getSearchField().setText ({}, false);
    studio.rebuildVisible();

    // Only blanks: nothing happens.
    const auto rows = studio.getNumRows();
    studio.createNew();
    ASSERT_TRUE (rig.answer (1, setName ("   ")));
    EXPECT_EQ (studio.getNumRows(), rows);

    // Renaming a factory visual gives an editable copy in its place.
    const auto list = studio.visibleRows();
    // The iterator points into the local copy of the rows, which the rename leaves alone. The id
    // is kept because the check afterwards looks for it in the new rows.
    const auto factory = std::find_if (list.begin(), list.end(), [] (const auto& s) { return s.readOnly; });
    ASSERT_NE (factory, list.end());
    const auto factoryId = factory->id;
    studio.renameRow ((int) std::distance (list.begin(), factory));
    ASSERT_TRUE (rig.answer (1, setName ("Mein Visual")));
    EXPECT_EQ (studio.getStatusLabel().getText(), "Als editierbare Kopie umbenannt.");
    EXPECT_EQ (rig.stored (studio.getCurrentId()).name, "Mein Visual");
    EXPECT_FALSE (rig.stored (studio.getCurrentId()).readOnly);
    for (const auto& s : studio.visibleRows())
        EXPECT_NE (s.id, factoryId);

    // Deleting the current visual loads the first row.
    studio.selectById ("a");
    studio.deleteCurrent();
    ASSERT_TRUE (rig.answer (1));
    EXPECT_FALSE (rig.repo().find ("a").has_value());
    EXPECT_EQ (studio.getCurrentId(), studio.visibleRows().at (0).id);
    EXPECT_EQ (studio.getEditor().getSource(), studio.visibleRows().at (0).source);
    EXPECT_EQ (studio.getStatusLabel().getText(), "Visual in den Papierkorb verschoben.");
}

TEST (Studio, RowsShowThePackagesOwnThumbnailOnly)
{
    WorkbenchRig rig ({ { "a", "Alpha", {} }, { "b", "Beta", {} } }, true);
    juce::Image red (juce::Image::ARGB, 32, 32, true);
    red.clear (red.getBounds(), juce::Colours::red);
    const auto aDir = rig.stored ("a").packageDir, bDir = rig.stored ("b").packageDir;
    {
        // The block closes the stream, and so flushes the picture to disk, before the repository
        // reads the folder again.
        juce::FileOutputStream out (aDir.getChildFile ("thumbnail.png"));
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (red, out));
    }
    // A description naming a picture outside its own package gets none.
    bDir.getChildFile ("studio.json").replaceWithText (R"({"id": "b", "name": "Beta", "thumbnail": "../a/thumbnail.png"})");
    rig.repo().refresh();
    auto& studio = rig.open();

    // Row 0 is Alpha with its own picture, row 1 is Beta, whose description points at Alpha's
    // file. That file exists, so a missing picture would not explain an empty Beta row.
    for (const auto& [row, expectImage] : { std::pair { 0, true }, { 1, false } })
    {
        juce::Image image (juce::Image::ARGB, 280, 34, true);
        juce::Graphics g (image);
        studio.paintListBoxItem (row, g, 280, 34, false);
        // The pixel lies near the left edge at half of the row's height of 34, inside the
        // thumbnail.
        EXPECT_EQ (image.getPixelAt (10, 17) == juce::Colours::red, expectImage) << row;
    }
}

TEST (StudioDialogs, NewVisualTakesTheNameTypedAtOnce)
{
    // Keys typed on the X server (no window manager gives focus here) land in the name field.
    WorkbenchRig rig ({ { "a", "Alpha", {} } }, true);
    auto& studio = rig.open();
    rig.show();
    studio.createNew();
    auto* window = modals::waitFor<juce::AlertWindow>();
    ASSERT_NE (window, nullptr);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return window->isShowing(); }, 30000));
    pumpMessages (100);
    // Nothing clicks into the field first, so the letters arrive only if the dialog has taken the
    // keyboard focus by itself. They come through the X server asynchronously, hence the wait for
    // the full name.
    ASSERT_EQ (runTool ({ "xdotool", "type", "--delay", "15", "Nachtfahrt" }).exitCode, 0);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return window->getTextEditorContents ("name") == "Nachtfahrt"; }, 30000))
        << window->getTextEditorContents ("name");
    writeScreenshot (window->createComponentSnapshot (window->getLocalBounds()), "studio-new-visual-typed");
    // Return has to trigger the dialog's confirming button, as no button is clicked here.
    ASSERT_EQ (runTool ({ "xdotool", "key", "Return" }).exitCode, 0);
    ASSERT_TRUE (pumpMessagesUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }, 30000));
    runPostedMessages();
    EXPECT_EQ (rig.stored (studio.getCurrentId()).name, "Nachtfahrt");
}
