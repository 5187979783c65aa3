/*
 * Builds real folder trees in a temporary folder and checks what the listing functions return,
 * report and log for them. Names that are not valid UTF-8 get the most attention: a listing leaves
 * them out, the log shows them escaped, and a walk can hand them to its visitor as raw bytes.
 * Further tests cover filters, symbolic links, stopping early and paths dropped onto the window.
 * The log captures are created before the calls they observe, since their counts are part of what
 * is checked.
 */
#include "core/FolderListing.h"
#include "core/EscapedText.h"
#include "core/SafeText.h"

#include "tests/support/LogCapture.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
std::string pathOf (const juce::File& f) { return f.getFullPathName().toStdString(); }

// Goes through the POSIX call because the names under test hold bytes that are not valid UTF-8 and
// must reach the file system unchanged. A failed assertion here leaves just this helper, not the
// calling test.
void makeFile (const std::string& path)
{
    const int fd = ::open (path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE (fd, 0) << path;
    ::close (fd);
}

// Sorting is case-sensitive, so the order in which the file system returns entries does not
// matter. Expected lists must be written in that order: "B.JSON" comes before "a.json", and
// "~home.mp3" after the letters.
juce::StringArray namesOf (const juce::Array<juce::File>& files, const juce::File& below)
{
    juce::StringArray names;
    for (const auto& f : files)
        names.add (f.getRelativePathFrom (below));
    names.sort (false);
    return names;
}
} // namespace

TEST (FolderListing, NamesThatAreNotUtf8AreSkippedAndLoggedEscaped)
{
    // The names an old Windows disk and careless tools leave behind, the bytes found by
    // fuzzing among them (fixtures/names).
    struct Case
    {
        std::string name, logged;
    };
    // The escaped forms are written out by hand, so these rows also check the escaping itself. A
    // control character is escaped too when the name is invalid: the tab becomes \x09.
    std::vector<Case> cases = {
        { "Preis 5\x80 Theme.kavrotheme", "Preis 5\\x80 Theme.kavrotheme" },
        { "\xc0\x80\xe0\x9a\x9b.mp3", "\\xc0\\x80\\xe0\\x9a\\x9b.mp3" },
        { "Caf\xea", "Caf\\xea" },
        { "ok\xe2\x82", "ok\\xe2\\x82" },
        { "tab\t\xff", "tab\\x09\\xff" },
    };
    // The content of each fixture file, not its own file name, supplies the bytes of the name to
    // create. The expected log text comes from the escaper here, unlike in the rows above.
    for (const auto& file : juce::File (KAVRO_CORE_FIXTURES "/names").findChildFiles (juce::File::findFiles, false))
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        const std::string name (static_cast<const char*> (bytes.getData()), bytes.getSize());
        cases.push_back ({ "fixture " + name, safetext::escaped ("fixture " + name).toStdString() });
    }

    TempFolder temp;
    const auto root = temp.get();
    ASSERT_EQ (::mkdir ((pathOf (root) + "/Musik \xe9t\xe9").c_str(), 0755), 0);
    makeFile (pathOf (root) + "/Musik \xe9t\xe9/inner.mp3");
    for (const auto& c : cases)
    {
        // Guards the test data: a name that happened to be valid UTF-8 would be listed normally
        // and break the expectations below for the wrong reason.
        ASSERT_FALSE (safetext::isValidUtf8 (c.name.data(), c.name.size())) << c.logged;
        makeFile (pathOf (root) + "/" + c.name);
    }
    for (const auto* good : { "Tr\xc3\xa4nen \xe2\x82\xac.mp3", "~home.mp3", ".hidden.mp3" })
        makeFile (pathOf (root) + "/" + good);
    ASSERT_EQ (::mkdir ((pathOf (root) + "/Sets").c_str(), 0755), 0);
    makeFile (pathOf (root) + "/Sets/\x80.wav");
    makeFile (pathOf (root) + "/Sets/a.WAV");

    LogCapture log;
    folderlisting::Options options;
    options.recursive = true;
    const auto all = folderlisting::list (root, options);
    const juce::StringArray expected { ".hidden.mp3", "Sets", "Sets/a.WAV", juce::String::fromUTF8 ("Tr\xc3\xa4nen \xe2\x82\xac.mp3"), "~home.mp3" };
    EXPECT_EQ (namesOf (all, root), expected);
    // A name that starts with "~" is a name in this folder, not somebody's home.
    for (const auto& f : all)
        EXPECT_TRUE (f.isAChildOf (root)) << f.getFullPathName();

    // Exactly one line per name, with the readable folder path in front and the escaped name
    // behind it.
    for (const auto& c : cases)
        EXPECT_EQ (log.count (juce::String::fromUTF8 ("übersprungen: ") + root.getFullPathName() + "/" + juce::String::fromUTF8 (c.logged.data(), (int) c.logged.size())), 1)
            << c.logged;
    EXPECT_EQ (log.count (juce::String::fromUTF8 ("übersprungen: ") + root.getFullPathName() + "/Musik \\xe9t\\xe9"), 1);
    EXPECT_EQ (log.count (root.getFullPathName() + "/Sets/\\x80.wav"), 1);
    for (const auto& line : log.lines())
        EXPECT_TRUE (safetext::isWellFormed (line));

    // Asked to, the walk reports what it cannot read as its bytes, without a file: a dialog
    // shows such names and an import counts them. Below a folder whose name is not UTF-8
    // every path is unreadable too, and only the folder is logged.
    LogCapture reported;
    options.reportUnreadable = true;
    // Raw names are the last path component, not the whole path: "\x80.wav" lies in Sets and is
    // expected without it. The multiset also catches a name that is reported twice.
    std::multiset<std::string> raw, expectedRaw { "Musik \xe9t\xe9", "inner.mp3", "\x80.wav" };
    for (const auto& c : cases)
        expectedRaw.insert (c.name);
    juce::Array<juce::File> readable;
    folderlisting::forEach (root, options, [&] (const folderlisting::Entry& e) {
        if (e.unreadable)
        {
            // An unreadable entry carries an empty file and its raw bytes; a readable one carries
            // the file and an empty raw name. A visitor has to look at the flag before using
            // either.
            EXPECT_EQ (e.file, juce::File()) << safetext::escaped (e.rawName);
            raw.insert (e.rawName);
        }
        else
        {
            EXPECT_TRUE (e.rawName.empty());
            readable.add (e.file);
        }
        return true;
    });
    EXPECT_EQ (namesOf (readable, root), expected);
    EXPECT_EQ (raw, expectedRaw);
    // The two extra lines are the folder "Musik \xe9t\xe9" and "Sets/\x80.wav". The five rows
    // alone would give 5 + 2 = 7, and the fixtures add one each. "inner.mp3" is reported to the
    // visitor but gets no line of its own.
    EXPECT_EQ (reported.count (juce::String::fromUTF8 ("übersprungen: ")), (int) cases.size() + 2);
    EXPECT_FALSE (reported.contains ("inner.mp3"));
}

TEST (FolderListing, KindsPatternsHiddenNamesAndLinks)
{
    TempFolder temp;
    const auto root = temp.get();
    for (const auto* name : { "a.json", "B.JSON", "c.fs", ".d.json", "e.txt" })
        makeFile (pathOf (root) + "/" + name);
    ASSERT_TRUE (root.getChildFile ("sub.json").createDirectory());
    makeFile (pathOf (root) + "/sub.json/f.json");
    // A link back to the top: followed once, never round again.
    ASSERT_EQ (::symlink (pathOf (root).c_str(), (pathOf (root) + "/sub.json/up").c_str()), 0);
    // This target is both missing and not valid UTF-8, so the link can be listed while its target
    // cannot be given as text.
    ASSERT_EQ (::symlink ("gone \x80", (pathOf (root) + "/dangling").c_str()), 0);

    struct Case
    {
        const char* what;
        folderlisting::Options options;
        juce::StringArray names;
    };
    // Options are filled by position: kind, recursion, pattern, ignoring letter case, hidden
    // names, following links. Left-out ones keep their defaults, which ignore case, include hidden
    // names and follow links. In the last row, listing the top again through the link would add
    // "sub.json/up/c.fs".
    const Case cases[] = {
        { "files by pattern, letter case ignored", { folderlisting::files, false, "*.json" }, { ".d.json", "B.JSON", "a.json" } },
        { "letter case kept", { folderlisting::files, false, "*.json;*.fs", false }, { ".d.json", "a.json", "c.fs" } },
        { "no hidden names", { folderlisting::files, false, "*.json", true, false }, { "B.JSON", "a.json" } },
        { "folders only", { folderlisting::folders }, { "sub.json" } },
        { "down the tree without links", { folderlisting::files, true, "f.json", true, true, false }, { "sub.json/f.json" } },
        { "down the tree through the link once", { folderlisting::files, true, "*.fs" }, { "c.fs" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (namesOf (folderlisting::list (root, c.options), root), c.names) << c.what;

    // The link to the top is listed as a folder and a link; the dangling one as a file.
    int links = 0;
    for (const auto& e : folderlisting::entries (root, { folderlisting::filesAndFolders, true }))
        if (e.isLink)
        {
            ++links;
            // One comparison covers both links: "up" must be a folder, and "dangling" must not be.
            EXPECT_EQ (e.isFolder, e.file.getFileName() == "up") << e.file.getFullPathName();
        }
    EXPECT_EQ (links, 2);

    LogCapture log;
    EXPECT_EQ (folderlisting::linkTarget (root.getChildFile ("sub.json/up")), root.getFullPathName());
    // An empty result has two meanings here: a link whose target is not valid UTF-8, which is also
    // logged escaped, and a file that is no link. isLink tells them apart.
    EXPECT_EQ (folderlisting::linkTarget (root.getChildFile ("dangling")), juce::String());
    EXPECT_TRUE (log.contains ("-> gone \\x80"));
    EXPECT_EQ (folderlisting::linkTarget (root.getChildFile ("a.json")), juce::String());
    EXPECT_TRUE (folderlisting::isLink (root.getChildFile ("dangling")));
    EXPECT_FALSE (folderlisting::isLink (root.getChildFile ("a.json")));

    // A visitor that says stop ends the walk.
    int seen = 0;
    // The first visit returns 1 < 2 and goes on, the second 2 < 2 and stops. The walk then returns
    // false and makes no third call.
    EXPECT_FALSE (folderlisting::forEach (root, { folderlisting::filesAndFolders, true }, [&] (const folderlisting::Entry&) { return ++seen < 2; }));
    EXPECT_EQ (seen, 2);
    EXPECT_TRUE (folderlisting::list (root.getChildFile ("missing")).isEmpty());
}

TEST (FolderListing, DroppedPathsThatAreNotUtf8AreLeftOut)
{
    // How the framework's drop handling hands over a dropped name it decoded from "%80".
    const char raw[] = "/music/Preis 5\x80.mp3";
    // The length leaves out the closing zero of the array.
    const auto bad = juce::String::fromUTF8 (raw, (int) sizeof (raw) - 1);
    ASSERT_FALSE (safetext::isWellFormed (bad));

    LogCapture log;
    // Two of the four paths remain: the malformed one and the relative one are dropped. The last
    // argument turns logging on, so the later call with false must leave the count at 1.
    const auto files = folderlisting::droppedFiles ({ "/music/a.mp3", bad, "relative.mp3", juce::String::fromUTF8 ("/music/\xc3\xa4.mp3") }, true);
    ASSERT_EQ (files.size(), 2);
    EXPECT_EQ (files[0].getFullPathName(), "/music/a.mp3");
    EXPECT_EQ (files[1].getFileName(), juce::String::fromUTF8 ("\xc3\xa4.mp3"));
    EXPECT_TRUE (log.contains ("/music/Preis 5\\x80.mp3"));
    EXPECT_EQ (folderlisting::droppedFiles ({ bad }, false).size(), 0);
    EXPECT_EQ (log.count ("Preis"), 1) << "a drag moving over the window logs nothing";
}
