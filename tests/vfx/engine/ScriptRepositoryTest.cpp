/*
 * Runs ScriptRepository on real folders and checks how it merges the factory, user and imported
 * packages into one list, how hidden.json and the trash change that list, and how descriptions are
 * read and written. The repository holds scripts, trash and hiddenIds in memory beside the files,
 * so several tests look at both. Files are mostly laid out before open(), and a second open() on
 * the same root separates what was stored from what was merely remembered.
 */
#include "tests/vfx/engine/RepoRig.h"

#include <cstdlib>
#include <ctime>

using vfx::ScriptRepository;
using vfxtest::namesOf;

// Id x exists as factory and user package, y as user and imported, z as imported alone, so each
// rank is compared with the one below it.
TEST (ScriptRepository, FactoryWinsOverUserOverImportedAndHiddenIdsActEverywhere)
{
    vfxtest::RepoRig rig;
    rig.writePackage ("FactoryScripts", "X", "x", "Factory X");
    rig.writePackage ("UserScripts", "X", "x", "User X");
    rig.writePackage ("UserScripts", "Y", "y", "User Y");
    rig.writePackage ("ImportedScripts", "Y", "y", "Imported Y");
    rig.writePackage ("ImportedScripts", "Z", "z", "Imported Z", ", \"builtIn\": false");
    auto repo = rig.open();
    EXPECT_EQ (repo->find ("x")->name, "Factory X");
    // Neither flag is in the written description; both follow from the package lying under
    // FactoryScripts.
    EXPECT_TRUE (repo->find ("x")->readOnly && repo->find ("x")->builtIn);
    EXPECT_EQ (repo->find ("y")->name, "User Y");
    EXPECT_FALSE (repo->find ("y")->readOnly);
    EXPECT_EQ (repo->find ("z")->name, "Imported Z");

    // The repeated "y" is dropped on reading, which leaves two ids.
    rig.root.getChildFile ("hidden.json").replaceWithText ("[\"y\", \"z\", \"y\"]");
    repo = rig.open();
    EXPECT_EQ (repo->hiddenIds.size(), 2);
    // Hiding works on the id, not on one package: the imported Y does not appear in place of the
    // hidden user Y.
    EXPECT_FALSE (repo->find ("y").has_value());
    EXPECT_FALSE (repo->find ("z").has_value());
    // This empties the whole list, so the user and imported packages return too. The file is kept
    // and holds an empty array.
    EXPECT_TRUE (repo->unhideAllFactory().ok);
    EXPECT_TRUE (repo->find ("y").has_value() && repo->find ("z").has_value());
    EXPECT_EQ (rig.root.getChildFile ("hidden.json").loadFileAsString(), "[]");
}

// Damaged or odd packages must not stop the others from loading. Unusable fields fall back to
// defaults, while a package without source, without id or with unreadable JSON is left out.
TEST (ScriptRepository, ReadsPackagesAndTheirDescriptionsLeniently)
{
    vfxtest::RepoRig rig;
    // There is no visual.fs here, so the source has to come from visual.frag.
    rig.writePackage ("UserScripts", "frag", "frag", "Frag only", {}, "visual.frag", "void main() {}");
    rig.writePackage ("UserScripts", "none", "none", "No source", {}, {});
    rig.writePackage ("UserScripts", "noid", "", "No id");
    rig.writePackage ("UserScripts", "odd", "odd", "Odd",
                      ", \"revision\": 0, \"thumbnail\": \"\", \"createdAt\": \"gestern\", \"createdAtIso\": \"2026-07-19T18:15:44.898+03:00\","
                      " \"modifiedAt\": \"x\", \"categoryPath\": \"no array\", \"tags\": [\"a\", 2]");
    rig.root.getChildFile ("UserScripts/broken").createDirectory();
    rig.root.getChildFile ("UserScripts/broken/studio.json").replaceWithText ("{not json");
    rig.root.getChildFile ("UserScripts/broken/visual.fs").replaceWithText ("void main() {}");

    auto repo = rig.open();
    EXPECT_EQ (repo->find ("frag")->source, "void main() {}");
    EXPECT_FALSE (repo->find ("none").has_value());
    // The packages written above name no script type, so this also shows that a missing type
    // counts as generator.
    EXPECT_EQ (repo->filterByType ("generator").size(), repo->scripts.size());
    const auto odd = *repo->find ("odd");
    EXPECT_EQ (odd.revision, 1);
    EXPECT_EQ (odd.thumbnail, "thumbnail.png");
    // The text in createdAt is no usable time, so createdAtIso takes over: 18:15:44.898 at +03:00
    // is 15:15:44.898 in UTC. modifiedAt has no such partner and becomes 0.
    EXPECT_EQ (odd.createdAt, juce::Time::fromISO8601 ("2026-07-19T15:15:44.898Z").toMilliseconds());
    EXPECT_EQ (odd.modifiedAt, 0);
    EXPECT_TRUE (odd.categoryPath.isEmpty());
    // A number among the tags is kept as text.
    EXPECT_EQ (odd.tags, juce::StringArray ({ "a", "2" }));
    EXPECT_EQ (repo->scripts.size(), 4u + 3u + 2u); // built-ins, bundled, "frag" and "odd"
}

// Compares the raw bytes, since line ends, a byte order mark and the order of the members would be
// lost in a parsed comparison.
TEST (ScriptRepository, WritesStudioJsonAsOneLineWithLocalIsoTimesAndSourcesWithCrlf)
{
    const char* oldTz = std::getenv ("TZ");
    // Copied into a string at once, because setenv below may invalidate the pointer getenv
    // returned.
    const juce::String savedTz = oldTz != nullptr ? oldTz : "";
    // A POSIX TZ value states what to add to local time to reach UTC, so the sign looks reversed:
    // UTC-3 means +03:00.
    setenv ("TZ", "UTC-3", 1); // three hours east of UTC
    tzset();

    vfxtest::RepoRig rig;
    auto repo = rig.open();
    const auto created = repo->createFromTemplate ("generator", "Neu");
    ASSERT_TRUE (created.ok) << created.error;
    const auto folder = repo->find (created.id)->packageDir;
    juce::MemoryBlock json, source;
    folder.getChildFile ("studio.json").loadFileAsData (json);
    folder.getChildFile ("visual.fs").loadFileAsData (source);
    const auto jsonText = json.toString(), sourceText = source.toString();

    EXPECT_FALSE (jsonText.startsWith (juce::String::fromUTF8 ("\xef\xbb\xbf")));
    EXPECT_FALSE (jsonText.containsChar ('\n'));
    // Fixes the order of the first members as well as the blank after each colon and comma.
    EXPECT_TRUE (jsonText.startsWith ("{\"schemaVersion\": 1, \"id\": \"" + created.id + "\", \"name\": \"Neu\", \"scriptType\": \"generator\""))
        << jsonText;
    EXPECT_TRUE (juce::JSON::parse (jsonText)["createdAtIso"].toString().endsWith ("+03:00")) << jsonText;
    EXPECT_TRUE (jsonText.contains ("\"revision\": 1, \"defaultPresetId\": \"\", \"thumbnail\": \"thumbnail.png\"}"));
    EXPECT_TRUE (sourceText.contains ("\r\n"));
    // With every CRLF pair removed, a line feed that remains would be one written without its
    // carriage return.
    EXPECT_EQ (sourceText.replace ("\r\n", "").indexOfChar ('\n'), -1);

    // An unset TZ is not the same as an empty one, so the null pointer decides between writing the
    // old value back and removing the variable.
    if (oldTz != nullptr)
        setenv ("TZ", savedTz.toRawUTF8(), 1);
    else
        unsetenv ("TZ");
    tzset();
}

// Follows one package through trash, restore and purge, with a name clash on the way in and
// another on the way out. The factory package in between takes the hiding route.
TEST (ScriptRepository, TrashNamesRestoresHidesReadOnlyAndPurgesWithoutFollowingLinks)
{
    vfxtest::RepoRig rig;
    rig.writePackage ("UserScripts", "A", "a", "A");
    rig.root.getChildFile ("Trash/A").createDirectory(); // taken already
    auto repo = rig.open();

    ASSERT_TRUE (repo->deleteToTrash ("a").ok);
    EXPECT_TRUE (rig.root.getChildFile ("Trash/A 2/studio.json").existsAsFile());
    EXPECT_FALSE (repo->find ("a").has_value());
    // The bare Trash/A folder holds no package and is not counted; the entry is the one moved to
    // "A 2".
    ASSERT_EQ (repo->trash.size(), 1u);

    // Occupies UserScripts/A with a different id, so the restored package has to take the next
    // free name.
    rig.writePackage ("UserScripts", "A", "other", "Other A");
    ASSERT_TRUE (repo->restoreFromTrash ("a").ok);
    EXPECT_EQ (repo->find ("a")->packageDir, rig.root.getChildFile ("UserScripts/A 2"));
    EXPECT_EQ (repo->restoreFromTrash ("a").error, "Script nicht im Papierkorb: a");
    EXPECT_EQ (repo->deleteToTrash ("nope").error, "Script nicht gefunden: nope");

    // A factory package is hidden, not moved, and never enters the trash.
    const auto bassPulse = ScriptRepository::factoryUuidForName ("Bass Pulse");
    // Succeeds although the package is read-only: its id is added to the hidden ids and its files
    // stay put.
    ASSERT_TRUE (repo->deleteToTrash (bassPulse).ok);
    EXPECT_FALSE (repo->find (bassPulse).has_value());
    EXPECT_TRUE (rig.root.getChildFile ("FactoryScripts/Bass Pulse/visual.fs").existsAsFile());
    EXPECT_TRUE (rig.root.getChildFile ("hidden.json").loadFileAsString().contains (bassPulse));
    EXPECT_FALSE (rig.open()->find (bassPulse).has_value()); // still hidden at the next start

    // Purging a package with a link to an outside folder deletes the link, not what it points at.
    const auto outside = rig.temp.file ("outside");
    outside.createDirectory();
    outside.getChildFile ("keep.txt").replaceWithText ("keep");
    ASSERT_TRUE (repo->deleteToTrash ("a").ok);
    // Taken as a copy before the purge, which removes the entry from the trash list. The front
    // entry is "a", because the hidden factory package never got in there.
    const auto trashed = repo->trash.front().packageDir;
    // The link is made inside the trashed package and points to the outside folder. A recursive
    // delete that followed it would take keep.txt along.
    ASSERT_TRUE (outside.createSymbolicLink (trashed.getChildFile ("link"), true));
    ASSERT_TRUE (repo->purge ("a").ok);
    EXPECT_FALSE (trashed.exists());
    EXPECT_TRUE (outside.getChildFile ("keep.txt").existsAsFile());
    EXPECT_EQ (repo->purge ("a").error, "Script nicht im Papierkorb: a");
}

TEST (ScriptRepository, ReportsFailuresThatWouldOtherwiseLookLikeSuccess)
{
    vfxtest::RepoRig rig;
    rig.writePackage ("UserScripts", "A", "a", "A");
    auto repo = rig.open();

    // A package that no longer loads is restored on disk but reported.
    ASSERT_TRUE (repo->deleteToTrash ("a").ok);
    // The description is spoilt behind the repository's back: its trash list still knows the id,
    // so the restore finds the package and fails when loading it again.
    repo->trash.front().packageDir.getChildFile ("studio.json").replaceWithText ("kaputt");
    const auto restored = repo->restoreFromTrash ("a");
    EXPECT_FALSE (restored.ok);
    EXPECT_EQ (restored.error, juce::String::fromUTF8 ("Wiederhergestelltes Paket ist nicht lesbar."));

    // Hiding a factory package without being able to write the hidden ids keeps it listed.
    rig.root.getChildFile ("hidden.json").createDirectory();
    // A folder with something in it cannot be overwritten by a file, so storing the hidden ids
    // fails.
    rig.root.getChildFile ("hidden.json/block").replaceWithText ("x");
    const auto id = ScriptRepository::factoryUuidForName ("Plasma Beat");
    const auto hidden = repo->deleteToTrash (id);
    EXPECT_FALSE (hidden.ok);
    EXPECT_TRUE (repo->find (id).has_value());
    // The id must not linger in memory either, or the list and hidden.json would disagree.
    EXPECT_FALSE (repo->hiddenIds.contains (id));
}

TEST (ScriptRepository, SanitizesFolderNames)
{
    // Blanks and dots are stripped from the front in any mixture, so " . name " gives "name",
    // while the blank inside "Bass Pulse" stays. Forbidden characters vanish without a substitute:
    // the last input keeps nothing but x and y. If nothing is left, the name becomes "Script".
    const std::pair<const char*, const char*> cases[] = {
        { "Bass Pulse", "Bass Pulse" }, { "  ..versteckt", "versteckt" }, { "a/b:c", "abc" },
        { "...", "Script" },            { "", "Script" },                 { " . name ", "name" },
        { "x\"#@,;<>*^|?\\y", "xy" },
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ (ScriptRepository::sanitizeFolderName (in), out) << in;
    // Long names are cut at 120 characters.
    EXPECT_EQ (ScriptRepository::sanitizeFolderName (juce::String::repeatedString ("n", 200)).length(), 120);
}

TEST (ScriptRepository, SearchesSortsAndFilters)
{
    vfxtest::RepoRig rig;
    rig.root.getChildFile ("hidden.json").replaceWithText ("[]");
    auto repo = rig.open();
    // Drops the built-in and bundled scripts, so the expected lists hold just the four added
    // below.
    repo->scripts.clear();
    const auto add = [&] (const char* name, const char* author, juce::StringArray tags, juce::StringArray path, bool favourite, int time) {
        vfx::VisualScript s;
        s.id = name;
        s.name = name;
        s.author = author;
        s.tags = tags;
        s.categoryPath = path;
        s.favorite = favourite;
        s.createdAt = time;
        // Runs opposite to createdAt: 1 to 4 become 99 to 96, so the two time orders cannot be
        // mistaken for each other.
        s.modifiedAt = 100 - time;
        repo->scripts.push_back (s);
    };
    add ("bass pulse", "", {}, { "Audio Reactive", "Bass" }, false, 1);
    add ("Aurora", "Kavro", { "Nordlicht" }, { "Audio Reactive" }, true, 2);
    add ("Zebra", "", { "streifen" }, { "audio reactive" }, true, 3);
    add ("Circles", "", {}, {}, false, 4);

    // Name, author and tags are searched without regard to case, and a blank query returns
    // everything sorted by name. Categories are not searched: "r" misses "bass pulse" although its
    // path contains "Audio Reactive".
    const std::pair<const char*, juce::StringArray> searches[] = {
        { "   ", { "Aurora", "bass pulse", "Circles", "Zebra" } },
        { "BASS", { "bass pulse" } },
        { "kav", { "Aurora" } },
        { "STREIF", { "Zebra" } },
        { "r", { "Aurora", "Circles", "Zebra" } },
    };
    for (const auto& [query, names] : searches)
        EXPECT_EQ (namesOf (repo->search (query)), names) << query;

    using Order = ScriptRepository::SortOrder;
    EXPECT_EQ (namesOf (repo->sorted (Order::Name)), juce::StringArray ({ "Aurora", "bass pulse", "Circles", "Zebra" }));
    // Newest first: 4, 3, 2, 1.
    EXPECT_EQ (namesOf (repo->sorted (Order::Created)), juce::StringArray ({ "Circles", "Zebra", "Aurora", "bass pulse" }));
    EXPECT_EQ (namesOf (repo->sorted (Order::Modified)), juce::StringArray ({ "bass pulse", "Aurora", "Zebra", "Circles" }));
    // Favourites lead, and each of the two groups is sorted by name without regard to case.
    EXPECT_EQ (namesOf (repo->sorted (Order::Favorites)), juce::StringArray ({ "Aurora", "Zebra", "bass pulse", "Circles" }));

    // The wanted path has to match the beginning of the script's path, so the deeper "Bass" entry
    // is included. Here case does count, which leaves out Zebra's "audio reactive", and the list
    // order is kept instead of sorting by name.
    EXPECT_EQ (namesOf (repo->byCategory ({ "Audio Reactive" })), juce::StringArray ({ "bass pulse", "Aurora" }));
    EXPECT_EQ (namesOf (repo->byCategory ({ "Audio Reactive", "Bass" })), juce::StringArray ({ "bass pulse" }));
    // An empty path is the beginning of every path, so Circles, which has no category, is found
    // too.
    EXPECT_EQ (repo->byCategory ({}).size(), 4u);
}
