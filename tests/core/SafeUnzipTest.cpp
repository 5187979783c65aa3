/*
 * Checks that safeunzip unpacks sound archives completely and leaves no trace of those it turns
 * down. Archives are built by ZipWriter, or by Python where a second writer is wanted, and
 * unpacked inside a temporary folder. Each test then compares status, message and a listing of the
 * folder, since a right status alone would not show files left behind or written outside the
 * target.
 */
#include "core/SafeUnzip.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ZipWriter.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
// Lists everything below the folder as relative paths, leaving out hidden files and not following
// links. Directory order is unspecified, so the names are sorted to be comparable.
juce::StringArray listing (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, juce::File::FollowSymlinks::no))
        names.add (entry.getFile().getRelativePathFrom (folder));
    names.sort (false);
    return names;
}
} // namespace

TEST (SafeUnzip, UnpacksFoldersFilesAndModes)
{
    TempFolder tmp;
    ZipWriter::Options exe;
    // Octal: 0100000 marks a regular file and 0755 are its permissions.
    exe.unixMode = 0100755;
    ZipWriter()
        .addFolder ("KavroPro/")
        .add ("KavroPro/bin/kavro", "#!/bin/sh\n", exe)
        .add ("KavroPro/readme.txt", juce::String::repeatedString ("text ", 1000))
        .add ("KavroPro/empty", juce::String(), ZipWriter::Options { false })
        .addFolder ("KavroPro/plugins/")
        .writeTo (tmp.file ("a.zip"));

    auto r = safeunzip::unpack (tmp.file ("a.zip"), tmp.file ("out"));
    ASSERT_TRUE (r.ok()) << r.error;
    EXPECT_EQ (r.firstEntry, "KavroPro/");
    // Two folders and three files. "KavroPro/bin" has no entry of its own and is created for the
    // file in it, which is why the listing below has six names.
    EXPECT_EQ (r.entries, 5);
    // The script line is 10 bytes with its line feed, and the readme is "text " 1000 times, 5
    // bytes each.
    EXPECT_EQ (r.bytes, 10 + 5000);
    EXPECT_EQ (listing (tmp.file ("out")), juce::StringArray ({ "KavroPro", "KavroPro/bin", "KavroPro/bin/kavro", "KavroPro/empty", "KavroPro/plugins", "KavroPro/readme.txt" }));
    EXPECT_EQ (tmp.file ("out/KavroPro/readme.txt").getSize(), 5000);
    struct stat st {};
    ASSERT_EQ (::stat (tmp.file ("out/KavroPro/bin/kavro").getFullPathName().toRawUTF8(), &st), 0);
    // The mask drops the file type bits and leaves the permissions.
    EXPECT_EQ (st.st_mode & 0777, 0755u);
}

TEST (SafeUnzip, RefusesHostileArchivesAndLeavesNothing)
{
    ZipWriter::Options badCrc;
    badCrc.wrongCrc = true;
    ZipWriter::Options lying;
    lying.announcedSize = 1000;
    ZipWriter::Options fifo;
    // Octal again: 0010000 is the type of a named pipe.
    fifo.unixMode = 010644;

    // error is only the start of the message expected, so a case can leave out the part that names
    // the entry.
    struct Case
    {
        const char* what;
        std::function<void (ZipWriter&)> build;
        safeunzip::Result::Status status;
        const char* error;
    };
    // Bad paths, links, special files, too many entries and too large an announced size are
    // "refused". Data that does not match its entry and names that collide are "failed", also
    // after earlier entries that were fine. The 64 MiB of the lying bomb are within the 1024 MiB
    // limit, so it fails as a damaged entry and not for its size. The lambdas that capture by
    // reference use the options above, which outlive the table.
    const Case cases[] = {
        { "climbs out", [] (ZipWriter& z) { z.add ("ok.txt", "a").add ("../x", "b"); }, safeunzip::Result::Status::refused, "Unzulässiger Pfad im Archiv: ../x" },
        { "climbs out deeper", [] (ZipWriter& z) { z.add ("a/../../x", "b"); }, safeunzip::Result::Status::refused, "Unzulässiger Pfad" },
        { "absolute", [] (ZipWriter& z) { z.add ("/x", "b"); }, safeunzip::Result::Status::refused, "Unzulässiger Pfad im Archiv: /x" },
        { "backslash", [] (ZipWriter& z) { z.add ("a\\..\\..\\x", "b"); }, safeunzip::Result::Status::refused, "Unzulässiger Pfad" },
        { "dot", [] (ZipWriter& z) { z.add ("./x", "b"); }, safeunzip::Result::Status::refused, "Unzulässiger Pfad" },
        { "empty part", [] (ZipWriter& z) { z.add ("a//x", "b"); }, safeunzip::Result::Status::refused, "Unzulässiger Pfad" },
        { "part of three dots", [] (ZipWriter& z) { z.add ("ok.txt", "a").add (".../x", "b"); }, safeunzip::Result::Status::refused, "Unzulässiger Pfad im Archiv: .../x" },
        { "folder of dots inside", [] (ZipWriter& z) { z.add ("a/..../x", "b"); }, safeunzip::Result::Status::refused, "Unzulässiger Pfad" },
        { "symlink then through it", [] (ZipWriter& z) { z.addSymlink ("link", "/tmp").add ("link/x", "b"); }, safeunzip::Result::Status::refused, "Verknüpfung im Archiv nicht erlaubt: link" },
        { "fifo", [&] (ZipWriter& z) { z.add ("pipe", "", fifo); }, safeunzip::Result::Status::refused, "Sonderdatei" },
        { "too many entries", [] (ZipWriter& z) { for (int i = 0; i < 20000; ++i) z.add ("f" + juce::String (i), "", ZipWriter::Options { false }); }, safeunzip::Result::Status::refused, "Zu viele Einträge (20000, höchstens 10000)" },
        { "announced bomb", [] (ZipWriter& z) { z.addZeros ("zeros", std::int64_t (2) << 20, std::int64_t (2) << 30); }, safeunzip::Result::Status::refused, "Entpackte Größe über 1024 MiB" },
        { "lying bomb", [] (ZipWriter& z) { z.add ("first", "ok").addZeros ("zeros", std::int64_t (64) << 20, 1000); }, safeunzip::Result::Status::failed, "Beschädigter Eintrag: zeros" },
        { "bad crc", [&] (ZipWriter& z) { z.add ("first", "ok").add ("crc", "some text", badCrc); }, safeunzip::Result::Status::failed, "Beschädigter Eintrag: crc" },
        { "short announced size", [&] (ZipWriter& z) { z.add ("short", juce::String::repeatedString ("x", 5000), lying); }, safeunzip::Result::Status::failed, "Beschädigter Eintrag: short" },
        { "duplicate", [] (ZipWriter& z) { z.add ("a/b", "1").add ("a/b", "2"); }, safeunzip::Result::Status::failed, "Eintrag doppelt oder vorhanden: a/b" },
        { "file then folder of its name", [] (ZipWriter& z) { z.add ("a", "1").add ("a/b", "2"); }, safeunzip::Result::Status::failed, "Eintrag doppelt oder vorhanden: a/b" },
    };

    for (const auto& c : cases)
    {
        // A fresh folder for each case. The target "staging" lies directly in it, so an entry like
        // "../x" would land beside "keep.txt" and show in the final listing.
        TempFolder tmp;
        tmp.file ("keep.txt").replaceWithText ("mine");
        ZipWriter zip;
        c.build (zip);
        // The archive's folder has to exist before writeTo runs. If it cannot be created, an empty
        // path is passed and the assertion stops the test.
        ASSERT_TRUE (zip.writeTo (tmp.file ("archive/a.zip").getParentDirectory().createDirectory() ? tmp.file ("archive/a.zip") : juce::File()));

        auto r = safeunzip::unpack (tmp.file ("archive/a.zip"), tmp.file ("staging"));
        EXPECT_EQ (r.status, c.status) << c.what << ": " << r.error;
        // The messages contain umlauts, so the expected text has to be converted from UTF-8.
        EXPECT_TRUE (r.error.startsWith (juce::String::fromUTF8 (c.error))) << c.what << ": " << r.error;
        EXPECT_FALSE (tmp.file ("staging").exists()) << c.what;
        EXPECT_EQ (listing (tmp.get()), juce::StringArray ({ "archive", "archive/a.zip", "keep.txt" })) << c.what;
    }
}

TEST (SafeUnzip, LimitsComeFromTheCaller)
{
    TempFolder tmp;
    safeunzip::Limits small;
    small.maxTotalBytes = 1 << 20;
    small.maxEntries = 2;

    // Each entry of 600 KiB is below the limit of 1 MiB and only their sum, 1200 KiB, is above it.
    // Two entries are still within maxEntries, so size alone decides.
    ZipWriter().add ("a", juce::MemoryBlock (600 << 10, true)).add ("b", juce::MemoryBlock (600 << 10, true)).writeTo (tmp.file ("big.zip"));
    auto r = safeunzip::unpack (tmp.file ("big.zip"), tmp.file ("out"), small);
    EXPECT_EQ (r.status, safeunzip::Result::Status::refused);
    EXPECT_EQ (r.error, "Entpackte Größe über 1 MiB");

    // Three tiny entries now exceed the count alone.
    ZipWriter().add ("a", "1").add ("b", "2").add ("c", "3").writeTo (tmp.file ("many.zip"));
    r = safeunzip::unpack (tmp.file ("many.zip"), tmp.file ("out"), small);
    EXPECT_EQ (r.error, "Zu viele Einträge (3, höchstens 2)");
    EXPECT_FALSE (tmp.file ("out").exists());
}

TEST (SafeUnzip, NonArchivesAndPythonsHostileArchives)
{
    TempFolder tmp;
    tmp.file ("page.zip").replaceWithText ("<html><body>Not found</body></html>");
    auto good = ZipWriter().add ("a", "some text").bytes();
    // The end record of a ZIP file without a comment is its last 22 bytes, so losing 10 breaks it.
    tmp.file ("cut.zip").replaceWithData (good.getData(), good.getSize() - 10);
    // An archive without entries is just that 22-byte end record; it too counts as not an archive.
    tmp.file ("empty.zip").replaceWithData (ZipWriter().bytes().getData(), 22);

    for (auto name : { "page.zip", "cut.zip", "empty.zip", "missing.zip" })
    {
        auto r = safeunzip::unpack (tmp.file (name), tmp.file ("out"));
        EXPECT_EQ (r.status, safeunzip::Result::Status::notAnArchive) << name;
        EXPECT_FALSE (tmp.file ("out").exists()) << name;
    }

    // Python's zipfile writes names as given.
    const auto script = "import sys, zipfile\n"
                        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                        "    z.writestr('fine/a.txt', 'a')\n"
                        "    z.writestr(zipfile.ZipInfo(sys.argv[2]), 'evil')\n";
    tmp.file ("make.py").replaceWithText (script);
    for (auto name : { "../evil.txt", "/tmp/evil.txt", "fine/../../evil.txt" })
    {
        juce::ChildProcess python;
        // Needs python3 on the search path. The script opens the archive with 'w', so each round
        // replaces the one before.
        ASSERT_TRUE (python.start (juce::StringArray { "python3", tmp.file ("make.py").getFullPathName(), tmp.file ("py.zip").getFullPathName(), name }));
        python.waitForProcessToFinish (30000);
        ASSERT_EQ (python.getExitCode(), 0u);
        // The extra level catches an escape: from "nested/out", both "../evil.txt" and
        // "fine/../../evil.txt" lead to "nested/evil.txt". An empty listing also shows that the
        // harmless "fine/a.txt" did not stay.
        tmp.file ("nested").createDirectory();
        auto r = safeunzip::unpack (tmp.file ("py.zip"), tmp.file ("nested/out"));
        EXPECT_EQ (r.status, safeunzip::Result::Status::refused) << name;
        EXPECT_EQ (listing (tmp.file ("nested")), juce::StringArray()) << name;
        EXPECT_FALSE (tmp.file ("evil.txt").exists());
        tmp.file ("nested").deleteRecursively();
    }
}

TEST (SafeUnzip, KeepsWhatTheTargetHeldBefore)
{
    TempFolder tmp;
    tmp.file ("out/own.txt").create();
    tmp.file ("out/sub").createDirectory();
    // The collision with own.txt comes last, so there is already something to undo by then.
    ZipWriter().add ("sub/new.txt", "1").add ("fresh/x", "2").add ("own.txt", "3").writeTo (tmp.file ("a.zip"));

    auto r = safeunzip::unpack (tmp.file ("a.zip"), tmp.file ("out"));
    EXPECT_EQ (r.status, safeunzip::Result::Status::failed);
    // The new file in "sub" and the new folder "fresh" are gone, while "sub" itself stays because
    // it was there before.
    EXPECT_EQ (listing (tmp.file ("out")), juce::StringArray ({ "own.txt", "sub" }));
    // Still empty, so the entry's "3" was not written into it.
    EXPECT_EQ (tmp.file ("out/own.txt").getSize(), 0);

    // A target that is a link is refused; nothing is written through it.
    tmp.file ("elsewhere").createDirectory();
    // Creates "link" pointing at "elsewhere"; anything written through it would show in the
    // listing of "elsewhere".
    tmp.file ("elsewhere").createSymbolicLink (tmp.file ("link"), true);
    ZipWriter().add ("x", "1").writeTo (tmp.file ("b.zip"));
    r = safeunzip::unpack (tmp.file ("b.zip"), tmp.file ("link"));
    EXPECT_FALSE (r.ok());
    EXPECT_EQ (listing (tmp.file ("elsewhere")), juce::StringArray());
}
