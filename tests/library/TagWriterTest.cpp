/*
 * Writes tags into newly encoded FLAC, Ogg and MP3 files and reads them back, through TagLib and
 * through command-line programs, so that the result is also judged by readers other than the
 * library. The fixture creates a short audio file in a temporary folder, writeTags changes it, and
 * the helpers fetch what is then on disk. A test that needs a program which is not installed skips
 * from that point on, keeping the checks made before it. The last two tests cover removed values
 * and refused writes.
 */
#include "library/TagWriter.h"
#include "tests/library/LibraryTestSupport.h"
#include "tests/support/Signals.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <taglib/fileref.h>
#include <taglib/tfile.h>
#include <taglib/tpropertymap.h>

namespace
{
// Runs the command through a shell and returns what it printed. If the process can't start, the
// result is empty and the checks for contained text fail.
juce::String output (const juce::String& command)
{
    juce::ChildProcess process;
    if (! process.start (juce::StringArray { "/bin/sh", "-c", command }))
        return {};
    return process.readAllProcessOutput();
}

// The single quotes keep a path with spaces in one piece for the shell; the path itself must not
// contain one.
juce::String quoted (const juce::File& f) { return "'" + f.getFullPathName() + "'"; }

// Opens the file anew, so it sees what was saved. Several values are joined, as in "One|Two", and
// a missing key gives "". An unreadable file gives a text of its own, so it can't pass for a
// removed tag.
juce::String readBack (const juce::File& file, const char* key)
{
    TagLib::FileRef ref (file.getFullPathName().toRawUTF8());
    if (ref.isNull())
        return "<unreadable>";
    const auto values = ref.file()->properties()[key];
    juce::StringArray all;
    for (const auto& v : values)
        all.add (juce::String::fromUTF8 (v.toCString (true)));
    return all.joinIntoString ("|");
}

tagwriter::Tags sampleTags()
{
    // The umlaut and the dash show whether text keeps its encoding on the way into the file and
    // back.
    return { juce::String::fromUTF8 ("Überschall – Nachtfahrt"), "DJ Test", "Album X", "Techno", "Kommentar", "8A" };
}

struct TagWriter : ::testing::Test
{
    TempFolder temp;

    // Half a second of sound: 22050 samples at 44100 Hz.
    juce::File makeAudio (const juce::String& name, signals::Format format)
    {
        const auto file = temp.file (name);
        signals::writeFile (file, signals::sine (440.0, 44100.0, 22050), 44100.0, format);
        return file;
    }

    // Has lame set an artist first, so that writeTags meets an existing value. On failure it
    // returns an empty File, which the caller must check for.
    juce::File makeMp3 (const juce::String& name)
    {
        const auto wav = makeAudio (name + ".wav", signals::Format::wav);
        const auto mp3 = temp.file (name);
        if (signals::run ("lame --quiet --ta 'First Artist' " + quoted (wav) + " " + quoted (mp3)) != 0)
            return {};
        return mp3;
    }
};
} // namespace

TEST_F (TagWriter, FlacTagsReadBackByMetaflac)
{
    const auto flac = makeAudio ("t.flac", signals::Format::flac);
    ASSERT_TRUE (tagwriter::writeTags (flac, sampleTags()));
    // These two checks come before the skip, so they count even where metaflac is missing.
    EXPECT_EQ (readBack (flac, "TITLE"), sampleTags().title);
    EXPECT_EQ (readBack (flac, "INITIALKEY"), "8A");

    if (! signals::haveProgram ("metaflac"))
        GTEST_SKIP() << "metaflac not installed";
    const auto tags = output ("metaflac --export-tags-to=- " + quoted (flac));
    EXPECT_TRUE (tags.contains (juce::String::fromUTF8 ("TITLE=Überschall – Nachtfahrt"))) << tags;
    EXPECT_TRUE (tags.contains ("ARTIST=DJ Test")) << tags;
    EXPECT_TRUE (tags.contains ("COMMENT=Kommentar")) << tags;
    EXPECT_TRUE (tags.contains ("INITIALKEY=8A")) << tags;
}

TEST_F (TagWriter, OggTagsReadBackByVorbiscomment)
{
    const auto ogg = makeAudio ("t.ogg", signals::Format::ogg);
    ASSERT_TRUE (tagwriter::writeTags (ogg, sampleTags()));
    if (! signals::haveProgram ("vorbiscomment"))
        GTEST_SKIP() << "vorbiscomment not installed";
    const auto tags = output ("vorbiscomment -l " + quoted (ogg));
    EXPECT_TRUE (tags.contains ("GENRE=Techno")) << tags;
    EXPECT_TRUE (tags.contains ("ALBUM=Album X")) << tags;
    EXPECT_TRUE (tags.contains ("INITIALKEY=8A")) << tags;
}

TEST_F (TagWriter, Mp3KeyGoesIntoTheInitialKeyFrame)
{
    if (! signals::haveProgram ("lame"))
        GTEST_SKIP() << "lame not installed";
    const auto mp3 = makeMp3 ("t.mp3");
    ASSERT_TRUE (mp3.existsAsFile());
    ASSERT_TRUE (tagwriter::writeTags (mp3, sampleTags()));
    EXPECT_EQ (readBack (mp3, "ARTIST"), "DJ Test"); // the lame artist is replaced

    // id3v2 (id3lib) reads only ID3v2.3 and older; TagLib writes ID3v2.4.
    if (! signals::haveProgram ("exiftool"))
        GTEST_SKIP() << "exiftool not installed";
    // With -s exiftool prints tag names such as InitialKey; its default descriptions contain
    // spaces and would not match.
    const auto tags = output ("exiftool -s -InitialKey -Title -Genre -Artist " + quoted (mp3));
    EXPECT_TRUE (tags.contains ("InitialKey")) << tags;
    EXPECT_TRUE (tags.contains ("8A")) << tags;
    EXPECT_TRUE (tags.contains (juce::String::fromUTF8 ("Überschall – Nachtfahrt"))) << tags;
    EXPECT_TRUE (tags.contains ("Techno")) << tags;
}

TEST_F (TagWriter, EmptyValuesRemoveAndOtherPropertiesStay)
{
    const auto flac = makeAudio ("t.flac", signals::Format::flac);
    {
        // Gives the file two artists, a comment and a date before the write under test. The scope
        // closes this handle before writeTags opens the same file.
        TagLib::FileRef ref (flac.getFullPathName().toRawUTF8());
        auto map = ref.file()->properties();
        map.replace ("ARTIST", TagLib::StringList (TagLib::String ("One")).append (TagLib::String ("Two")));
        map.replace ("COMMENT", TagLib::StringList (TagLib::String ("old comment")));
        map.replace ("DATE", TagLib::StringList (TagLib::String ("1999")));
        ref.file()->setProperties (map);
        ASSERT_TRUE (ref.save());
    }

    auto tags = sampleTags();
    tags.comment = {};
    tags.title = {};
    // One value replaces two: reading back "One|Two" or "One|Solo" would mean that old entries
    // were kept.
    tags.artist = "Solo";
    ASSERT_TRUE (tagwriter::writeTags (flac, tags));
    EXPECT_EQ (readBack (flac, "COMMENT"), "");
    EXPECT_EQ (readBack (flac, "TITLE"), "");
    EXPECT_EQ (readBack (flac, "ARTIST"), "Solo");
    // The sample tags carry no date, so writeTags must leave this property as it was.
    EXPECT_EQ (readBack (flac, "DATE"), "1999");
}

TEST_F (TagWriter, FailuresReturnFalseAndChangeNothing)
{
    const auto nowhere = temp.file ("missing.flac");
    EXPECT_FALSE (tagwriter::writeTags (nowhere, sampleTags()));
    // A failed write must not create the missing file either.
    EXPECT_FALSE (nowhere.exists());

    // The name promises an MP3 but the content is plain text, so the refusal can't rest on the
    // extension.
    const auto text = temp.file ("notes.mp3");
    text.replaceWithText ("not audio at all");
    EXPECT_FALSE (tagwriter::writeTags (text, sampleTags()));
    EXPECT_EQ (text.loadFileAsString(), "not audio at all");

    const auto flac = makeAudio ("locked.flac", signals::Format::flac);
    juce::MemoryBlock before;
    flac.loadFileAsData (before);
    librarytest::ReadOnly readOnly (flac);
    // Some accounts, such as root, can write regardless of the file's permissions; the test would
    // then prove nothing.
    if (! readOnly.isEffective())
        GTEST_SKIP() << "no way to make a file read-only here";
    EXPECT_FALSE (tagwriter::writeTags (flac, sampleTags()));
    juce::MemoryBlock after;
    flac.loadFileAsData (after);
    // Comparing all bytes also catches a write that returned false after changing part of the
    // file.
    EXPECT_EQ (after, before);
}
