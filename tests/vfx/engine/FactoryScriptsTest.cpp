/*
 * Checks the shaders that ship with the engine: their ids, their files on disk and whether they
 * compile. Opening the repository writes the packages, so one test damages the folder and opens it
 * again on the same rig. Ids depend on the name alone, which lets a rewritten package be found
 * under the id it had before.
 */
#include "tests/vfx/engine/Glslang.h"
#include "tests/vfx/engine/RepoRig.h"
#include "vfx/engine/Isf.h"
#include "vfx/engine/ScriptTemplates.h"

using vfx::ScriptRepository;

TEST (FactoryScripts, IdsAreStableVersionFourUuids)
{
    // Pins JUCE's hash, which multiplies by 101 for each character: 97 * 10201 + 98 * 101 + 99 =
    // 999494.
    EXPECT_EQ (juce::String ("abc").hashCode64(), 999494);
    juce::StringArray ids;
    for (const auto& shader : vfx::factory::builtInShaders())
    {
        const auto id = ScriptRepository::factoryUuidForName (shader.name);
        EXPECT_EQ (id, ScriptRepository::factoryUuidForName (shader.name));
        EXPECT_EQ (id.length(), 36);
        // In the dashed form, index 14 holds the version digit and index 19 the variant digit.
        EXPECT_EQ (id[14], '4') << id;
        EXPECT_TRUE (juce::String ("89ab").containsChar (id[19])) << id;
        EXPECT_EQ (id, id.toLowerCase());
        ids.addIfNotAlreadyThere (id);
    }
    // Duplicates are not added, so a count of four also proves that no two names share an id.
    EXPECT_EQ (ids.size(), 4);
}

TEST (FactoryScripts, RewrittenAtEveryStartKeepingPresetsAndSurvivingABrokenCollection)
{
    vfxtest::RepoRig rig;
    auto repo = rig.open();
    const auto id = ScriptRepository::factoryUuidForName ("Feedback Trails");
    ASSERT_TRUE (repo->find (id).has_value());
    EXPECT_EQ (repo->find (id)->categoryPath, juce::StringArray ({ "Audio Reactive", "Feedback" }));
    EXPECT_TRUE (repo->find ("c4e90b7d-21a6-4f58-b3cd-7e15a8d26f94").has_value()); // a bundled visual

    vfx::VisualPreset preset;
    preset.name = "Lang";
    ASSERT_TRUE (repo->addPreset (id, preset).ok);
    const auto folder = repo->find (id)->packageDir;
    // The hand edit must be gone after the next opening, while the preset in the same package
    // stays.
    folder.getChildFile ("visual.fs").replaceWithText ("von Hand");
    repo = rig.open();
    EXPECT_TRUE (repo->find (id)->source.contains ("feedbackBuffer"));
    EXPECT_EQ (repo->listPresets (id).size(), 1u);

    rig.root.getChildFile ("FactoryScripts").deleteRecursively();
    repo = rig.open();
    const auto before = repo->scripts.size();
    // Text that is not JSON, an object in place of the list, and an entry whose contents are
    // empty: each must be passed over without adding a script.
    for (const auto* broken : { "kein json", "{\"folder\": \"x\"}", "[{\"folder\": \"Leer\", \"studio\": \"{}\", \"fs\": \"\"}]" })
        repo->materializeBundledText (broken);
    repo->refresh();
    EXPECT_EQ (repo->scripts.size(), before);
    EXPECT_FALSE (rig.root.getChildFile ("FactoryScripts/Leer").exists());
}

TEST (FactoryScripts, EveryShippedShaderCompilesWithTheReferenceCompiler)
{
    vfxtest::RepoRig rig;
    auto repo = rig.open();
    juce::StringArray sources;
    for (const auto* type : { "generator", "effect", "transition", "raw", "shadertoy" })
        sources.add (ScriptRepository::templateFor (type).first);
    for (const auto& s : repo->scripts)
        sources.add (s.source);
    // Five templates, four built-in shaders and three bundled visuals. A new one has to be counted
    // here too.
    EXPECT_EQ (sources.size(), 5 + 4 + 3);
    for (const auto& source : sources)
    {
        const auto meta = vfx::isf::parse (source);
        EXPECT_TRUE (meta.ok) << meta.error;
        const auto validation = vfxtest::validateFragment (vfx::isf::buildFragmentSource (meta));
        // If the compiler could not run, its verdict means nothing, so the test stops here.
        ASSERT_TRUE (validation.ran) << validation.log;
        EXPECT_TRUE (validation.ok) << source << "\n" << validation.log;
    }
}
