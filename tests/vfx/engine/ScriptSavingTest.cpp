/*
 * Changes packages through ScriptRepository and compares the files with the repository's list
 * after each step. It covers saving with revisions and backups, renaming, moving, presets, copies
 * and new scripts from templates. Most operations take an id and return ok, error and, for new
 * packages, an id; save() takes the script itself and may rewrite it for the caller. Failures are
 * staged by blocking the .tmp file that a write goes through first, and the list must then still
 * show the old state.
 */
#include "tests/vfx/engine/RepoRig.h"

#include "look/Localization.h"
#include "tests/support/LanguageScope.h"
#include "tests/support/TempFolder.h"

using vfx::ScriptRepository;

namespace
{
// Counts files directly inside the folder and ignores subfolders, so revisions do not mix with a
// package's own files.
int countFiles (const juce::File& folder, const juce::String& pattern = "*")
{
    return folder.getNumberOfChildFiles (juce::File::findFiles, pattern);
}

/** Makes the file name a non-empty folder, so nothing can be written or moved there. */
void block (const juce::File& file)
{
    // An existing file has to go first, since a folder cannot be created under a name that a file
    // holds.
    file.deleteFile();
    file.createDirectory();
    file.getChildFile ("block").replaceWithText ("x");
}
} // namespace

TEST (ScriptSaving, KeepsTwentyRevisionsAndWritesNothingForABlankSource)
{
    vfxtest::RepoRig rig;
    auto repo = rig.open();
    const auto id = repo->createFromTemplate ("raw", "Verlauf").id;
    auto script = *repo->find (id);
    // The new script starts at revision 1 and each save adds one, so 21 saves end at 22.
    for (int i = 1; i <= 21; ++i)
    {
        script.source = "void main() { gl_FragColor = vec4(" + juce::String (i) + ".0 / 21.0); }";
        ASSERT_TRUE (repo->save (script).ok);
    }
    const auto revisions = script.packageDir.getChildFile ("revisions");
    EXPECT_EQ (countFiles (revisions), 20);
    // Each save files the version it replaces: 21 saves file the numbers 1 to 21, and the oldest
    // is dropped to keep twenty. Number 1 was the template's own source, and number 2 is what the
    // save with i = 1 wrote.
    EXPECT_EQ (repo->listRevisions (id).getFirst(), 2);
    EXPECT_EQ (repo->listRevisions (id).getLast(), 21);
    EXPECT_EQ (repo->find (id)->revision, 22);
    EXPECT_EQ (repo->restoreRevision (id, 1).error, "Revision existiert nicht: 1");
    // Backups exist while a save is running and are removed once it has succeeded.
    EXPECT_EQ (countFiles (script.packageDir, "*.bak"), 0);

    ASSERT_TRUE (repo->restoreRevision (id, 2).ok);
    EXPECT_TRUE (repo->find (id)->source.contains ("1.0 / 21.0"));

    const auto before = script.packageDir.getChildFile ("visual.fs").loadFileAsString();
    // White space alone counts as empty. The refusal has to come before the first write, so
    // source, revisions and backups are all compared afterwards.
    script.source = " \n\t ";
    EXPECT_EQ (repo->save (script).error, "Shaderquelle ist leer.");
    EXPECT_EQ (script.packageDir.getChildFile ("visual.fs").loadFileAsString(), before);
    EXPECT_EQ (countFiles (revisions), 20);
    EXPECT_EQ (countFiles (script.packageDir, "*.bak"), 0);
}

// The caller's script is redirected to the copy, so its next save goes to the user package instead
// of making another copy.
TEST (ScriptSaving, SavingAReadOnlyPackageMakesAUserCopyForTheCaller)
{
    vfxtest::RepoRig rig;
    auto repo = rig.open();
    const auto factoryId = ScriptRepository::factoryUuidForName ("Bass Pulse");
    auto script = *repo->find (factoryId);
    // This alters the caller's own copy; the repository's entry is untouched, as the check on the
    // factory source confirms.
    script.source += "\n// geaendert\n";
    const auto result = repo->save (script);
    ASSERT_TRUE (result.ok) << result.error;
    EXPECT_NE (script.id, factoryId);
    EXPECT_EQ (result.id, script.id);
    EXPECT_EQ (script.name, "Bass Pulse");
    EXPECT_EQ (script.revision, 1);
    EXPECT_FALSE (script.readOnly || script.builtIn);
    // The copy may keep the folder name without a number, because the factory package of that name
    // lies under another parent.
    EXPECT_EQ (script.packageDir, rig.root.getChildFile ("UserScripts/Bass Pulse"));
    // A copy starts its own history at revision 1 and brings no older versions along.
    EXPECT_FALSE (script.packageDir.getChildFile ("revisions").exists());
    EXPECT_FALSE (repo->find (factoryId)->source.contains ("geaendert"));
    // Parsing the id and printing it again gives the same text only if it is a UUID in dashed
    // form.
    EXPECT_TRUE (juce::Uuid (script.id).toDashedString() == script.id);
}

TEST (ScriptSaving, AFailedWriteReportsItsMessageKeepsBackupsAndLeavesTheListAlone)
{
    vfxtest::RepoRig rig;
    auto repo = rig.open();
    const auto id = repo->createFromTemplate ("effect", "Block").id;
    auto script = *repo->find (id);
    const auto folder = script.packageDir;
    const auto oldSource = folder.getChildFile ("visual.fs").loadFileAsString();

    // Blocks the temporary source file. The backups are made before it is written, so they exist
    // after the failure and visual.fs itself has not been touched.
    block (folder.getChildFile ("visual.fs.tmp"));
    script.source = "void main() { gl_FragColor = vec4(0.5); }";
    EXPECT_EQ (repo->save (script).error, juce::String::fromUTF8 ("Temporäre Shaderdatei nicht schreibbar."));
    EXPECT_EQ (folder.getChildFile ("visual.fs").loadFileAsString(), oldSource);
    EXPECT_TRUE (folder.getChildFile ("visual.fs.bak").existsAsFile());
    EXPECT_TRUE (folder.getChildFile ("studio.json.bak").existsAsFile());
    EXPECT_EQ (repo->find (id)->revision, 1);
    // Cleared away so that the next failure can only come from the description.
    folder.getChildFile ("visual.fs.tmp").deleteRecursively();

    // Renaming and moving write the description, so this block stops both. The list must not run
    // ahead of the file, hence the checks on the old name and the empty path.
    block (folder.getChildFile ("studio.json.tmp"));
    EXPECT_EQ (repo->rename (id, "Neu").error, juce::String::fromUTF8 ("Temporäre JSON-Datei nicht schreibbar."));
    EXPECT_EQ (repo->find (id)->name, "Block");
    EXPECT_FALSE (repo->moveToCategory (id, { "A" }).ok);
    EXPECT_TRUE (repo->find (id)->categoryPath.isEmpty());
    folder.getChildFile ("studio.json.tmp").deleteRecursively();

    ASSERT_TRUE (repo->rename (id, "  Neu  ").ok);
    // Blank parts of the path are dropped, which leaves two of the four.
    ASSERT_TRUE (repo->moveToCategory (id, { "Effekte", " ", "", "Farbe" }).ok);
    EXPECT_EQ (repo->find (id)->name, "Neu");
    EXPECT_EQ (repo->find (id)->categoryPath, juce::StringArray ({ "Effekte", "Farbe" }));
    // Reads the folder afresh instead of asking the list, which proves that the new name was
    // stored.
    EXPECT_EQ (ScriptRepository::loadPackage (folder)->name, "Neu");
    // Renaming changes the description alone; the folder keeps the name it was created with.
    EXPECT_EQ (folder.getFileName(), "Block");

    EXPECT_EQ (repo->rename (id, "  ").error, "Neuer Name ist leer.");
    const auto factoryId = ScriptRepository::factoryUuidForName ("Plasma Beat");
    EXPECT_EQ (repo->rename (factoryId, "x").error, juce::String::fromUTF8 ("Factory-Script ist schreibgeschützt (bitte duplizieren)."));
    EXPECT_EQ (repo->restoreRevision (factoryId, 1).error, juce::String::fromUTF8 ("Factory-Script ist schreibgeschützt."));
}

TEST (ScriptSaving, TemplatesCopiesAndPresets)
{
    vfxtest::RepoRig rig;
    auto repo = rig.open();
    // Case is ignored but blanks are not trimmed, so " effect" is an unknown word. Unknown words
    // become generator, and ShaderToy scripts are stored as raw.
    const std::pair<const char*, const char*> types[] = {
        { "GLSL", "raw" }, { "ShaderToy", "raw" }, { "EFFECT", "effect" }, { "transition", "transition" },
        { " effect", "generator" }, { "anything", "generator" }, { "rawglsl", "raw" },
    };
    for (const auto& [word, stored] : types)
        EXPECT_EQ (repo->find (repo->createFromTemplate (word, "T").id)->scriptType, stored) << word;
    // All seven scripts are called "T", so the second one needs a numbered folder.
    EXPECT_TRUE (rig.root.getChildFile ("UserScripts/T 2").isDirectory());
    EXPECT_EQ (repo->find (repo->createFromTemplate ("x", "  ").id)->name, "Neues Script");

    const auto id = repo->createFromTemplate ("generator", "Mit Presets").id;
    vfx::VisualPreset preset;
    preset.name = "Hell";
    ASSERT_TRUE (repo->addPreset (id, preset).ok);
    // The preset was passed without an id, and addPreset() filled one in for the caller; the file
    // name below depends on it.
    EXPECT_TRUE (juce::Uuid (preset.id).toDashedString() == preset.id);
    EXPECT_TRUE (repo->find (id)->packageDir.getChildFile ("presets/" + preset.id + ".json").existsAsFile());
    ASSERT_TRUE (repo->duplicatePreset (id, preset.id, {}).ok);
    auto presets = repo->listPresets (id);
    ASSERT_EQ (presets.size(), 2u);
    EXPECT_EQ (repo->duplicatePreset (id, "nope", {}).error, "Preset nicht gefunden: nope");

    // Deleting the default preset clears it in the description.
    auto script = *repo->find (id);
    // Makes the preset the default, so deleting it has to clear the reference in the list and in
    // the stored description.
    script.defaultPresetId = preset.id;
    ASSERT_TRUE (repo->save (script).ok);
    ASSERT_TRUE (repo->deletePreset (id, preset.id).ok);
    EXPECT_TRUE (repo->find (id)->defaultPresetId.isEmpty());
    EXPECT_TRUE (ScriptRepository::loadPackage (script.packageDir)->defaultPresetId.isEmpty());
    EXPECT_EQ (repo->deletePreset (id, preset.id).error, "Preset-Datei nicht gefunden.");

    script.packageDir.getChildFile ("thumbnail.png").replaceWithText ("png");
    // An empty name asks for the original name with "Kopie" appended. The copy takes along the one
    // preset that is left but not the thumbnail.
    const auto copy = repo->duplicate (id, {});
    ASSERT_TRUE (copy.ok);
    EXPECT_EQ (repo->find (copy.id)->name, "Mit Presets Kopie");
    EXPECT_EQ (repo->listPresets (copy.id).size(), 1u);
    EXPECT_FALSE (repo->find (copy.id)->packageDir.getChildFile ("thumbnail.png").exists());
}

// A visual made from a template reads in the interface's language: its description, its
// inputs' labels and its comments (the German template is the one shipped); its header is
// still the JSON the ISF reader takes, whatever the language writes (quotes, other scripts).
TEST (ScriptSaving, TemplatesSpeakTheInterfaceLanguage)
{
    vfxtest::RepoRig rig;
    auto repo = rig.open();
    const auto sourceOf = [&] (const char* type) { return repo->find (repo->createFromTemplate (type, type).id)->source; };
    const auto header = [] (const juce::String& source) {
        return juce::JSON::parse (source.fromFirstOccurrenceOf ("/*", false, false).upToFirstOccurrenceOf ("*/", false, false));
    };

    // Has to be made before the LanguageScope below switches the interface to English.
    const auto german = sourceOf ("generator");
    EXPECT_EQ (header (german)["DESCRIPTION"].toString(), "Neuer Generator");
    EXPECT_EQ (header (german)["INPUTS"][0]["LABEL"].toString(), "Farbe A");

    LanguageScope english (i18n::Lang::en);
    const auto generator = sourceOf ("generator");
    EXPECT_EQ (header (generator)["DESCRIPTION"].toString(), "New generator");
    EXPECT_EQ (header (generator)["INPUTS"][0]["LABEL"].toString(), "Colour A");
    EXPECT_EQ (header (generator)["INPUTS"][1]["LABEL"].toString(), "Colour B");
    EXPECT_EQ (header (generator)["CATEGORIES"][0].toString(), "Generator");
    const auto effect = sourceOf ("effect");
    EXPECT_EQ (header (effect)["INPUTS"][1]["LABEL"].toString(), "Strength");
    EXPECT_TRUE (effect.contains ("    // Beat-coupled chromatic shift.\n")) << effect;
    const auto transition = sourceOf ("transition");
    EXPECT_EQ (header (transition)["INPUTS"][2]["LABEL"].toString(), "Progress");
    EXPECT_TRUE (sourceOf ("raw").startsWith ("// Raw GLSL script (no ISF header). Host uniforms: RENDERSIZE, TIME,\n// isf_FragNormCoord"));
    EXPECT_TRUE (sourceOf ("shadertoy").startsWith ("// This script writes mainImage();"));
    for (const auto* source : { &generator, &effect, &transition })
        for (const char* word : { "Farbe", "Neue", "Eingang", "Verlauf", "Beat-gekoppelte", "Weiche" })
            EXPECT_FALSE (source->contains (word)) << word << " in\n" << *source;

    // Words that would break the header or a comment if written as they stand.
    TempHome home;
    auto& loc = i18n::Localization::get();
    loc.getOverrideFolder().createDirectory();
    // The override tables use the German text as key. The replacements contain quotes, a comment
    // end, a backslash and line breaks, each of which could break the generated source.
    loc.getOverrideFolder().getChildFile ("en.json").replaceWithText (juce::String::fromUTF8 (
        R"({ "Farbe A": "Colour \"A\" */ \\ x", "Neuer Generator": "New\ngenerator",
             "Beat-gekoppelte chromatische Verschiebung.": "Shift\nvoid main() {}" })"));
    // The new table takes effect only once the tables have been loaded again.
    loc.loadTables();
    const auto hostile = sourceOf ("generator");
    EXPECT_EQ (header (hostile)["INPUTS"][0]["LABEL"].toString(), "Colour \"A\" * / \\ x") << hostile;
    EXPECT_EQ (header (hostile)["DESCRIPTION"].toString(), "New generator");
    // The second line gets its own indentation and "//"; without them the translated text would
    // turn into shader code.
    EXPECT_TRUE (sourceOf ("effect").contains ("    // Shift\n    // void main() {}\n"));
    // Deleting the file is not enough, because the loaded table would remain in the shared
    // Localization object; hence the second load.
    loc.getOverrideFolder().deleteRecursively();
    loc.loadTables();
}
