/*
 * Checks package archives in both directions: which entry names and extensions pass, what an
 * import refuses, and what an export puts into the archive. The import cases build a zip with
 * ZipWriter or take an exported one, hand it to importPackage with a destination below the rig's
 * root, and compare the exact message and the folders left on disk. A message alone does not mean
 * refusal: an import with hints also returns text, but its folder exists and the out parameter
 * names it.
 */
#include "tests/support/ZipWriter.h"
#include "tests/vfx/engine/RepoRig.h"
#include "vfx/engine/ScriptPackageIo.h"

using namespace vfx::scripts;

namespace
{
// In order: 200 files, 67108864 bytes (64 MiB) for the whole package, 33554432 bytes (32 MiB) for
// a single file. The messages expected below repeat these numbers, so a change here has to be made
// there too.
const security::ImportLimits studioLimits { 200, 67108864, 33554432 };

const char* const validSource = "void main() { gl_FragColor = vec4(1.0); }";
const char* const validStudio = "{\"id\": \"paket\", \"name\": \"Paket\"}";

/** A valid package plus whatever the case adds. */
ZipWriter validPackage()
{
    // Two files come from here, which the case that exceeds the file count relies on.
    ZipWriter zip;
    zip.add ("visual.fs", juce::String (validSource)).add ("studio.json", juce::String (validStudio));
    return zip;
}

// Lists the archive with the external zipinfo tool, so an export is judged by something other than
// the project's own zip code. With -1 it prints one entry name per line, in archive order. If the
// tool cannot start, the text returned in place of the listing shows up in the failed comparison.
juce::StringArray zipListing (const juce::File& archive)
{
    juce::ChildProcess zipinfo;
    if (! zipinfo.start (juce::StringArray { "zipinfo", "-1", archive.getFullPathName() }))
        return { "zipinfo did not start" };
    // Output is read to its end before the wait, so the child cannot block on a full pipe. The
    // trim removes the final newline, which would otherwise count as one more, empty line.
    auto lines = juce::StringArray::fromLines (zipinfo.readAllProcessOutput().trim());
    zipinfo.waitForProcessToFinish (20000);
    return lines;
}

// Counts direct subfolders. A missing folder gives 0, so the check holds whether an import never
// made its destination or tidied up inside it.
int folderCount (const juce::File& folder) { return folder.isDirectory() ? folder.getNumberOfChildFiles (juce::File::findDirectories) : 0; }
} // namespace

TEST (ScriptPackage, ChecksEntryNamesAndExtensions)
{
    // Segments made up of dots alone are refused at other lengths than two as well ("...",
    // "...."), whereas a dot that begins a longer name passes, as in "a.b/.c.fs". A colon is
    // refused both as a drive prefix and inside a name.
    const std::pair<const char*, bool> names[] = {
        { "visual.fs", true }, { "presets/a.json", true }, { "assets/Bild.PNG", true }, { "../x.fs", false }, { "/x.fs", false },
        { "C:x.fs", false },   { "a\\..\\b.fs", false },   { "a//b.fs", false },        { "./x.fs", false },  { "~/x.fs", false },
        { "~x.fs", false },    { "a\tb.fs", false },        { "", false },               { "a/", false },       { "x:y.fs", false },
        { ".../x.fs", false }, { "a/..../b.fs", false },    { "a/.../", false },         { "a.b/.c.fs", true },
    };
    for (const auto& [name, safe] : names)
        EXPECT_EQ (security::isSafeEntryName (name), safe) << name;

    // Case does not matter (.FRAG), and the last extension decides, so "a.fs.bak" counts as bak. A
    // name that is nothing but an extension, such as ".fs", counts as having none.
    const std::pair<const char*, bool> extensions[] = {
        { "a.fs", true }, { "a.FRAG", true }, { "d/a.jpeg", true }, { "a.txt", true }, { "README", false },
        { ".fs", false }, { "d/.json", false }, { "a.fs.bak", false }, { "a.exe", false }, { "a.", false },
    };
    for (const auto& [name, allowed] : extensions)
        EXPECT_EQ (security::isAllowedExtension (name), allowed) << name;
}

// Every case starts from a package that would import, so the refusal can be put down to what the
// case adds.
TEST (ScriptPackage, RefusesHostileArchivesWithTheirMessageAndLeavesNoFolder)
{
    vfxtest::RepoRig rig;
    struct Case
    {
        const char* label;
        std::function<void (ZipWriter&)> add;
        juce::String message;
    };
    const auto unsafe = [] (const char* name) {
        return "Import abgelehnt: Unsicherer Eintragsname (Path Traversal / absoluter Pfad): \"" + juce::String (name) + "\".";
    };
    // The first seven cases share the message for entry names and the rest have their own. The big
    // file has 33554433 bytes, a single byte above the limit per file, which pins the comparison
    // as strictly greater.
    const std::vector<Case> cases = {
        { "parent", [] (ZipWriter& z) { z.add ("../x.fs", juce::String ("x")); }, unsafe ("../x.fs") },
        { "absolute", [] (ZipWriter& z) { z.add ("/x.fs", juce::String ("x")); }, unsafe ("/x.fs") },
        { "drive", [] (ZipWriter& z) { z.add ("C:x.fs", juce::String ("x")); }, unsafe ("C:x.fs") },
        { "control", [] (ZipWriter& z) { z.add ("a\x01.fs", juce::String ("x")); }, unsafe ("a\x01.fs") },
        { "double slash", [] (ZipWriter& z) { z.add ("a//b.fs", juce::String ("x")); }, unsafe ("a//b.fs") },
        { "dot", [] (ZipWriter& z) { z.add ("./x.fs", juce::String ("x")); }, unsafe ("./x.fs") },
        { "home", [] (ZipWriter& z) { z.add ("~/x.fs", juce::String ("x")); }, unsafe ("~/x.fs") },
        { "link", [] (ZipWriter& z) { z.addSymlink ("link.fs", "/etc/passwd"); },
          juce::String::fromUTF8 ("Paket enthält einen symbolischen Link: \"link.fs\".") },
        { "backup", [] (ZipWriter& z) { z.add ("visual.fs.bak", juce::String ("x")); },
          "Import abgelehnt: Nicht erlaubte Dateiendung: \"visual.fs.bak\"." },
        { "201 files",
          [] (ZipWriter& z) {
              // 199 files plus the two from validPackage() make 201, one over the limit.
              for (int i = 0; i < 199; ++i)
                  z.add ("assets/" + juce::String (i) + ".txt", juce::String ("x"));
          },
          juce::String::fromUTF8 ("Import abgelehnt: Paket enthält zu viele Dateien (201 > 200).") },
        { "big file", [] (ZipWriter& z) { z.addZeros ("assets/big.png", 33554433); },
          juce::String::fromUTF8 ("Import abgelehnt: Datei zu groß: \"assets/big.png\" (33554433 > 33554432 Bytes).") },
        { "big total",
          [] (ZipWriter& z) {
              // Each file has 31457280 bytes and stays under the limit per file. Two of them would
              // still fit with 62914560 bytes; the third brings the sum to 94371840, above
              // 67108864.
              for (int i = 0; i < 3; ++i)
                  z.addZeros ("assets/" + juce::String (i) + ".png", 30 * 1024 * 1024);
          },
          juce::String::fromUTF8 ("Import abgelehnt: Paket insgesamt zu groß (> 67108864 Bytes).") },
        { "bomb", [] (ZipWriter& z) { z.addZeros ("assets/bomb.txt", std::int64_t (1) << 30, 1024); },
          juce::String::fromUTF8 ("Extraktion fehlgeschlagen: Beschädigter Eintrag: assets/bomb.txt") },
        { "size lies",
          [] (ZipWriter& z) {
              // The entry announces 100 bytes but holds 5000, so a check of announced sizes lets
              // it through. The expected message is therefore the one from extraction, where the
              // real content comes to light.
              ZipWriter::Options o;
              o.announcedSize = 100;
              z.add ("assets/lies.txt", juce::String::repeatedString ("x", 5000), o);
          },
          juce::String::fromUTF8 ("Extraktion fehlgeschlagen: Beschädigter Eintrag: assets/lies.txt") },
    };

    const auto destination = rig.root.getChildFile ("ImportedScripts");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        auto zip = validPackage();
        c.add (zip);
        const auto archive = rig.temp.file ("hostile.vfxpack");
        ASSERT_TRUE (zip.writeTo (archive));
        juce::File out;
        const auto result = io::importPackage (archive, destination, out, studioLimits);
        EXPECT_EQ (result.getErrorMessage(), c.message);
        // A refused import leaves the out parameter empty, so a caller cannot pick up a half-made
        // package through it.
        EXPECT_EQ (out, juce::File());
        // This matters most for the cases that fail during extraction, when a folder may already
        // have been started.
        EXPECT_EQ (folderCount (destination), 0);
        EXPECT_FALSE (rig.temp.file ("x.fs").exists());
    }
}

// One folder is exported, imported twice and then exported under conditions that must fail. The
// steps build on each other: the second import needs the first one's folder, and the last
// comparison needs the good archive.
TEST (ScriptPackage, ExportImportRoundTripNotesADuplicateAndReplacesTheTargetOnlyWhenComplete)
{
    vfxtest::RepoRig rig;
    auto repo = rig.open();
    const auto id = repo->createFromTemplate ("generator", "Reise").id;
    auto script = *repo->find (id);
    ASSERT_TRUE (repo->save (script).ok); // a revision that stays home
    vfx::VisualPreset preset;
    preset.id = "hell";
    ASSERT_TRUE (repo->addPreset (id, preset).ok);
    const auto folder = script.packageDir;
    folder.getChildFile ("assets/bilder").createDirectory();
    folder.getChildFile ("assets/bilder/stern.png").replaceWithText ("png");
    folder.getChildFile ("assets/notiz.bak").replaceWithText ("nein");
    folder.getChildFile ("mappings.json").replaceWithText ("[]");
    const auto secret = rig.temp.file ("secret.txt");
    secret.replaceWithText ("privat");
    // createSymbolicLink is called on the target and takes the link to create as its argument, so
    // assets/link.txt points at the file outside the package.
    ASSERT_TRUE (secret.createSymbolicLink (folder.getChildFile ("assets/link.txt"), true));
    ASSERT_TRUE (folder.getChildFile ("assets").createSymbolicLink (folder.getChildFile ("assets/bilder/kreis"), true)); // a cycle

    const auto archive = rig.temp.file ("out/Reise.vfxpack");
    archive.getParentDirectory().createDirectory();
    // An archive with this name already exists, so the export has to replace it rather than create
    // a new one.
    archive.replaceWithText ("alt");
    const auto exported = io::exportPackage (folder, archive);
    ASSERT_TRUE (exported.wasOk()) << exported.getErrorMessage();
    // Missing on purpose are the revisions, the .bak file, mappings.json and both links. An export
    // that followed assets/bilder/kreis would arrive at assets again and never finish. The
    // comparison also fixes the order: source, description, presets, assets.
    EXPECT_EQ (zipListing (archive), juce::StringArray ({ "visual.fs", "studio.json", "presets/hell.json", "assets/bilder/stern.png" }));
    EXPECT_FALSE (rig.temp.file ("out/Reise.vfxpack.tmp").exists());

    const auto destination = rig.root.getChildFile ("ImportedScripts");
    juce::File first, second;
    ASSERT_TRUE (io::importPackage (archive, destination, first, studioLimits).wasOk());
    EXPECT_EQ (first, destination.getChildFile ("Reise"));
    EXPECT_EQ (first.getChildFile ("visual.fs").loadFileAsString(), folder.getChildFile ("visual.fs").loadFileAsString());
    EXPECT_TRUE (first.getChildFile ("presets/hell.json").existsAsFile());
    const auto again = io::importPackage (archive, destination, second, studioLimits);
    // The duplicate id is a hint and no refusal: the second package lands on disk next to the
    // first, and both carry the same id.
    EXPECT_EQ (again.getErrorMessage(), "Import erfolgreich, aber mit Hinweisen: id \"" + id + "\" existiert bereits im Ziel (Duplikat)");
    // Imports number a taken folder name as "(1)", unlike the repository, which appends " 2".
    EXPECT_EQ (second, destination.getChildFile ("Reise (1)"));

    // A failed export keeps the old archive.
    const auto before = archive.loadFileAsString();
    EXPECT_FALSE (io::exportPackage (rig.temp.file ("fehlt"), archive).wasOk());
    // A non-empty folder now occupies the name of the temporary archive, so the export fails
    // before it can replace the old file.
    rig.temp.file ("out/Reise.vfxpack.tmp").createDirectory();
    rig.temp.file ("out/Reise.vfxpack.tmp/block").replaceWithText ("x");
    EXPECT_FALSE (io::exportPackage (folder, archive).wasOk());
    EXPECT_EQ (archive.loadFileAsString(), before);
}

TEST (ScriptPackage, ImportedPackagesNeverPoseAsFactoryAndLargeSourcesAreRefused)
{
    vfxtest::RepoRig rig;
    const auto destination = rig.root.getChildFile ("ImportedScripts");
    ZipWriter zip;
    // The description claims to be a built-in, read-only package and names a thumbnail outside its
    // own folder. None of the three claims may survive loading.
    zip.add ("visual.fs", juce::String (validSource))
        .add ("studio.json", juce::String ("{\"id\": \"fake\", \"name\": \"Fake\", \"builtIn\": true, \"readOnly\": true, "
                                           "\"thumbnail\": \"../../secret.png\"}"));
    const auto archive = rig.temp.file ("Fake.vfxpack");
    ASSERT_TRUE (zip.writeTo (archive));
    juce::File out;
    ASSERT_TRUE (io::importPackage (archive, destination, out, studioLimits).wasOk());
    auto repo = rig.open();
    const auto fake = *repo->find ("fake");
    // Both flags come out false although the JSON says true: a package under ImportedScripts
    // cannot grant them to itself.
    EXPECT_FALSE (fake.builtIn || fake.readOnly);
    EXPECT_EQ (fake.thumbnail, "thumbnail.png");
    // Being writable, the package is really moved, so its import folder disappears. A factory
    // package would merely be hidden and stay where it is.
    EXPECT_TRUE (repo->deleteToTrash ("fake").ok);
    EXPECT_FALSE (out.exists());

    ZipWriter large;
    // The 1048576 letters plus 17 characters before them make 1048593 bytes. That is far below the
    // limit per file, so the refusal comes from the separate limit for shader sources.
    large.add ("visual.fs", "void main() {}\n//" + juce::String::repeatedString ("x", 1024 * 1024)).add ("studio.json", juce::String (validStudio));
    ASSERT_TRUE (large.writeTo (archive));
    EXPECT_EQ (io::importPackage (archive, destination, out, studioLimits).getErrorMessage(),
               juce::String::fromUTF8 ("Shaderquelle zu groß (> 1048576 Bytes)."));
    // Relies on the first package having gone to the trash above; otherwise the count would be 1.
    EXPECT_EQ (folderCount (destination), 0);

    ZipWriter notJson;
    notJson.addFolder ("presets").add ("visual.fs", juce::String (validSource)).add ("studio.json", juce::String ("kaputt"));
    ASSERT_TRUE (notJson.writeTo (archive));
    // A description that is not JSON is reported as a hint as well, and the imported folder stays.
    EXPECT_EQ (io::importPackage (archive, destination, out, studioLimits).getErrorMessage(),
               juce::String::fromUTF8 ("Import erfolgreich, aber mit Hinweisen: studio.json ist kein gültiges JSON"));
    EXPECT_TRUE (out.isDirectory());
}
