/*
 * Feeds a library service real and hand-built picture files and checks what ends up as cover
 * thumbnails. Byte builders make tags and containers with true or false sizes; the fixture then
 * reads results by two routes, the covers table through its own database connection and the image
 * through the service's callback. Tracks are added first, the backlog is started next, and
 * messages are pumped until its running flag drops, because the work and its answers arrive
 * asynchronously. The tests also pin the order of jobs on the service's thread and the number of
 * change notifications.
 */
#include "tests/library/PictureBytes.h"
#include "tests/library/LibraryServiceRig.h"
#include "tests/support/LogCapture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using librarytest::ServiceRig;

namespace
{
using namespace picturebytes;

// Gives a JPEG unless png is set; the header patches in the last test depend on which of the two
// they get.
Bytes picture (juce::Colour colour, int w, int h, bool png = false) { return solid (colour, w, h, png); }

/** An ID3v2.3 tag holding one front-cover APIC frame; the sizes can be made to lie. */
Bytes id3WithCover (const Bytes& image, std::uint32_t claimedTagSize = 0, std::uint32_t claimedFrameSize = 0)
{
    // The APIC body in order: text encoding 0, the MIME type closed by a zero, picture type 3 for
    // the front cover, an empty description that is just its closing zero, then the image bytes.
    Bytes body { 0 };
    append (body, "image/jpeg");
    body.push_back (0);
    body.push_back (3);
    body.push_back (0);
    append (body, image);

    Bytes frame;
    append (frame, "APIC");
    // Version 2.3 writes a frame's size as a plain 32-bit big-endian number, and it counts the
    // body without the 10-byte frame header. A claimed size of 0 means the true one.
    appendBE32 (frame, claimedFrameSize != 0 ? claimedFrameSize : (std::uint32_t) body.size());
    frame.push_back (0);
    frame.push_back (0);
    append (frame, body);

    const auto size = claimedTagSize != 0 ? claimedTagSize : (std::uint32_t) frame.size();
    Bytes tag;
    append (tag, "ID3");
    tag.insert (tag.end(), { 3, 0, 0 });
    // The tag size is stored as four bytes of 7 bits, highest first, so the top bit of each stays
    // clear. A size of 300 becomes 0, 0, 2, 44, since 2 * 128 + 44 = 300.
    for (int s = 21; s >= 0; s -= 7)
        tag.push_back ((std::uint8_t) ((size >> s) & 0x7f));
    append (tag, frame);
    return tag;
}

/** The smallest MP4 file an MP4 tagger accepts: a file type and a movie header. */
Bytes minimalM4a()
{
    // An atom's length counts its own 8 bytes of length and type, so an empty body gives 8, not 0.
    auto atom = [] (const char* type, const Bytes& body) {
        Bytes a;
        appendBE32 (a, (std::uint32_t) (8 + body.size()));
        append (a, type);
        append (a, body);
        return a;
    };
    // The body is brand, minor version and compatible brands, 4 + 4 + 12 = 20 bytes. The test that
    // falsifies the next atom's size counts on exactly this length.
    Bytes ftyp;
    append (ftyp, "M4A ");
    appendBE32 (ftyp, 0);
    append (ftyp, "M4A mp42isom");
    Bytes mvhd (4, 0); // version and flags
    // Creation time, modification time, 1000 units per second, duration 0, and a playback rate of
    // 1.0 in 16.16 fixed point.
    for (std::uint32_t v : { 0u, 0u, 1000u, 0u, 0x10000u })
        appendBE32 (mvhd, v);
    // Volume 1.0 in 8.8 fixed point, followed by 10 reserved bytes.
    mvhd.insert (mvhd.end(), { 1, 0 });
    mvhd.resize (mvhd.size() + 10, 0);
    // The identity matrix: 1.0 is 0x10000 in the first two diagonal places but 0x40000000 in the
    // last, which has 30 fraction bits.
    for (std::uint32_t v : { 0x10000u, 0u, 0u, 0u, 0x10000u, 0u, 0u, 0u, 0x40000000u })
        appendBE32 (mvhd, v);
    mvhd.resize (mvhd.size() + 24, 0);
    // The next free track number. With it the body reaches 4 + 20 + 2 + 10 + 36 + 24 + 4 = 100
    // bytes, the fixed length of a version 0 movie header.
    appendBE32 (mvhd, 2);
    Bytes file = atom ("ftyp", ftyp);
    append (file, atom ("moov", atom ("mvhd", mvhd)));
    append (file, atom ("mdat", {}));
    return file;
}

// Hands the file back so that a call can stand directly inside addTrack.
juce::File write (const juce::File& file, const Bytes& bytes)
{
    file.replaceWithData (bytes.data(), bytes.size());
    return file;
}

bool tool (const juce::String& command) { return signals::run (command + " >/dev/null 2>&1") == 0; }
juce::String quoted (const juce::File& f) { return "'" + f.getFullPathName() + "'"; }

// JPEG is lossy, so colours are compared per channel. With the default tolerance a red of 208
// accepts 184 to 232.
bool near (juce::Colour a, juce::Colour b, int tolerance = 24)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

struct Covers : ServiceRig
{
    // Reads the stored bytes past the service, so a test can tell an empty entry from a picture
    // that failed to decode.
    juce::MemoryBlock thumbnailRow (long long id) { return direct.loadCoverThumbnail (id); }

    juce::Image thumbnail (long long id)
    {
        juce::Image image;
        bool answered = false;
        // The callback runs while messages are pumped. An invalid image is a normal answer here; a
        // missing answer fails the test.
        service->getCoverThumbnail (id, [&] (juce::Image i) {
            image = i;
            answered = true;
        });
        EXPECT_TRUE (pumpMessagesUntil ([&] { return answered; }));
        return image;
    }

    void runBacklog()
    {
        service->startCoverBacklog();
        ASSERT_TRUE (pumpMessagesUntil ([&] { return ! service->coverBacklogRunning; }, 30000));
        settle();
    }
};
} // namespace

// Whichever tools are installed add their files to the list, and the scan alone must lead to the
// covers: the backlog is not started by hand.
TEST_F (Covers, PicturesEmbeddedByTaggingToolsBecomeThumbnailsAfterImport)
{
    const juce::Colour red (0xffd02020);
    auto cover = temp.file ("cover.jpg");
    // Both routes give a 600 by 400 picture in the same red, so the size and colour checks below
    // hold with or without the program.
    if (! (signals::haveProgram ("convert") && tool ("convert -size 600x400 xc:'#d02020' " + quoted (cover))))
        write (cover, picture (red, 600, 400));

    const auto source = wav ("source.wav", 4410);
    std::vector<juce::File> files;
    // The two tag versions code a frame's size differently, 2.4 with 7 bits per byte, so both are
    // covered.
    if (signals::haveProgram ("lame") && signals::haveProgram ("eyeD3"))
        for (const char* version : { "2.3", "2.4" })
        {
            auto mp3 = temp.file (juce::String ("id3v") + version + ".mp3");
            ASSERT_TRUE (tool ("lame --quiet " + quoted (source) + " " + quoted (mp3)));
            ASSERT_TRUE (tool (juce::String ("eyeD3 --quiet --to-v") + version + " --add-image " + quoted (cover) + ":FRONT_COVER "
                               + quoted (mp3)));
            files.push_back (mp3);
        }
    if (signals::haveProgram ("metaflac"))
    {
        auto flac = temp.file ("picture.flac");
        ASSERT_TRUE (signals::writeFile (flac, signals::sine (330.0, 44100.0, 4410), 44100.0, signals::Format::flac));
        ASSERT_TRUE (tool ("metaflac --import-picture-from=" + quoted (cover) + " " + quoted (flac)));
        files.push_back (flac);
    }
    if (signals::haveProgram ("AtomicParsley"))
    {
        auto m4a = write (temp.file ("cover.m4a"), minimalM4a());
        ASSERT_TRUE (tool ("AtomicParsley " + quoted (m4a) + " --artwork " + quoted (cover) + " --overWrite"));
        files.push_back (m4a);
    }
    if (files.empty())
        GTEST_SKIP() << "no tagging tool installed";
    files.push_back (source); // no picture at all

    std::vector<long long> ids;
    bool done = false;
    service->scanFiles (files, [] (LibraryService::ScanProgress) {}, [&] (std::vector<long long> i) {
        ids = std::move (i);
        done = true;
    });
    ASSERT_TRUE (pumpMessagesUntil ([&] { return done; }));
    ASSERT_EQ (ids.size(), files.size());
    // The scan answers before the covers are read. A row is awaited for every file, the one
    // without a picture included.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return q ("SELECT COUNT(*) FROM covers;") == juce::String ((int) files.size()); }, 30000));

    // Stops one short of the end, where the file without a picture sits. ids[i] belongs to
    // files[i], so the scan has to keep the order it was given.
    for (size_t i = 0; i + 1 < files.size(); ++i)
    {
        const auto jpeg = thumbnailRow (ids[i]);
        ASSERT_GT (jpeg.getSize(), 2u) << files[i].getFileName();
        EXPECT_EQ ((std::uint8_t) jpeg[0], 0xff);
        EXPECT_EQ ((std::uint8_t) jpeg[1], 0xd8); // a JPEG, whatever the embedded format

        const auto image = thumbnail (ids[i]);
        ASSERT_TRUE (image.isValid()) << files[i].getFileName();
        EXPECT_EQ (image.getWidth(), 256);
        EXPECT_EQ (image.getHeight(), 171); // 400 * 256 / 600, rounded
        EXPECT_TRUE (near (image.getPixelAt (128, 85), red)) << files[i].getFileName();
    }
    // The row exists but holds no thumbnail, which marks the track as looked at. Asking for it, or
    // for an id without a track, still calls back, with an invalid image.
    EXPECT_EQ (q ("SELECT thumbnail IS NULL FROM covers WHERE track_id = " + juce::String (ids.back()) + ";"), "1");
    EXPECT_FALSE (thumbnail (ids.back()).isValid());
    EXPECT_FALSE (thumbnail (0).isValid());
    EXPECT_FALSE (thumbnail (999).isValid());
}

TEST_F (Covers, BacklogWorksInStepsOfEightAndStartsOnlyOneChain)
{
    const auto tag = id3WithCover (picture (juce::Colours::blue, 300, 200));
    for (int i = 0; i < 20; ++i)
        addTrack (write (temp.file ("t" + juce::String (i) + ".mp3"), tag));

    // Holds the service's thread until the signal, so both starts and the counting job are queued
    // before the first step can run.
    auto release = blockThread();
    juce::String coversAfterFirstStep;
    service->startCoverBacklog();
    service->startCoverBacklog();
    // Lands behind the first step but ahead of the second, which is queued only when the first has
    // run. It therefore sees the table between the two.
    service->enqueue ([&] { coversAfterFirstStep = q ("SELECT COUNT(*) FROM covers;"); }, false);
    release->signal();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! service->coverBacklogRunning; }, 30000));
    settle();

    EXPECT_EQ (coversAfterFirstStep, "8"); // a second chain would have run its step before
    EXPECT_EQ (q ("SELECT COUNT(*) FROM covers WHERE length(thumbnail) > 0;"), "20");
    EXPECT_EQ (changes, 3); // one notification for each of the steps of 8, 8 and 4
}

TEST_F (Covers, TrackWithoutPictureGetsAnEmptyEntryOnceAndNoNotification)
{
    const auto plain = wav ("plain.mp3.wav");
    const auto id = addTrack (plain);
    runBacklog();
    EXPECT_EQ (q ("SELECT COUNT(*) FROM covers WHERE thumbnail IS NULL;"), "1");
    EXPECT_EQ (changes, 0);

    // It is not read again, even once it has a picture.
    write (plain, id3WithCover (picture (juce::Colours::green, 64, 64)));
    // The row from the first run excludes the track, so the tag just written over the file stays
    // unread.
    runBacklog();
    EXPECT_TRUE (thumbnailRow (id).isEmpty());
    EXPECT_EQ (changes, 0);
}

TEST_F (Covers, UserJobRunsRightAfterTheCoverBeingRead)
{
    const auto older = addTrack (write (temp.file ("older.mp3"), id3WithCover (picture (juce::Colours::red, 32, 32))));
    const auto pipe = temp.file ("newer.mp3");
    // Opening a pipe for reading blocks until somebody opens it for writing, which lets the test
    // stop the backlog in the middle of a file.
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0644), 0);
    const auto newer = addTrack (pipe);

    service->startCoverBacklog();
    // The backlog reads the newest track first and waits in it until the pipe has a writer.
    // The backlog runs below ordinary threads: on a busy machine it may take long to get there.
    int fd = -1;
    // A non-blocking open for writing fails as long as the pipe has no reader. Its success proves
    // that the backlog is inside this file now.
    pumpMessagesUntil ([&] { return (fd = ::open (pipe.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK)) >= 0; }, 120000);
    ASSERT_GE (fd, 0);

    juce::String coversSeenByUserJob;
    service->enqueue ([&] { coversSeenByUserJob = q ("SELECT group_concat(track_id) FROM covers;"); }, true);
    // Eleven bytes that are no tag, then the close as end of file, let the blocked read finish
    // without a cover.
    ASSERT_EQ (::write (fd, "NOTAPICTURE", 11), 11);
    ::close (fd);

    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! service->coverBacklogRunning; }, 30000));
    settle();
    // One id instead of two shows that the user's job cut in after the current cover, within what
    // would otherwise be one step of two tracks.
    EXPECT_EQ (coversSeenByUserJob, juce::String (newer)); // the older track waited for the user
    EXPECT_TRUE (thumbnailRow (newer).isEmpty());
    EXPECT_FALSE (thumbnailRow (older).isEmpty());
}

TEST_F (Covers, BacklogEndsWhenAWholeStepCannotStoreAnything)
{
    for (int i = 0; i < 10; ++i)
        addTrack (temp.file ("gone" + juce::String (i) + ".mp3"));
    // Makes every insert into covers fail while reads still work, so a step finds its tracks but
    // can record none of them.
    direct.getConnection().exec ("CREATE TRIGGER refuse_covers BEFORE INSERT ON covers BEGIN SELECT RAISE (ABORT, 'disk says no'); END;");

    LogCapture log;
    service->startCoverBacklog();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! service->coverBacklogRunning; }, 10000)) << "the backlog keeps going";
    settle();
    int failures = 0;
    for (const auto& line : log.lines())
        failures += line.startsWith ("LibraryService: Cover-Extraktion fehlgeschlagen: ") && line.contains ("disk says no") ? 1 : 0;
    // One failure for each track of the first step of eight. The other two tracks are not tried,
    // and the same eight are not taken up again.
    EXPECT_EQ (failures, 8);

    // Once the cause is gone, the next start gets through every track.
    direct.getConnection().exec ("DROP TRIGGER refuse_covers;");
    runBacklog();
    // Files that do not exist get an entry as well, once entries can be stored.
    EXPECT_EQ (q ("SELECT COUNT(*) FROM covers;"), "10");
}

TEST_F (Covers, HostilePicturesLeaveEmptyEntriesAndTheServiceRunning)
{
    auto hugePng = picture (juce::Colours::red, 16, 16, true);
    // 20000 as a big-endian number, 0x4e20. In a PNG the width starts at byte 16, after 8
    // signature bytes and the first chunk's length and type, and the height follows at 20.
    const std::uint8_t size20000[] = { 0, 0, 0x4e, 0x20 };
    std::memcpy (hugePng.data() + 16, size20000, 4);
    std::memcpy (hugePng.data() + 20, size20000, 4);

    auto hugeJpeg = picture (juce::Colours::red, 16, 16);
    for (size_t i = 2; i + 9 < hugeJpeg.size(); ++i)
        if (hugeJpeg[i] == 0xff && hugeJpeg[i + 1] == 0xc0) // start of frame: height and width to 65535
        {
            // After the two marker bytes come two of length and one of precision, so height and
            // width are the four bytes from i + 5 to i + 8.
            std::fill (hugeJpeg.begin() + (long) i + 5, hugeJpeg.begin() + (long) i + 9, (std::uint8_t) 0xff);
            break;
        }

    auto truncated = picture (juce::Colours::blue, 400, 400);
    truncated.resize (truncated.size() / 3);

    const auto small = picture (juce::Colours::green, 16, 16);
    Bytes bigAtom = minimalM4a();
    // The file type atom takes 8 + 20 = 28 bytes, so this is the top byte of the moov length.
    bigAtom[8 + 20] = 0x7f; // moov claims 2 GiB

    const std::pair<const char*, Bytes> files[] = {
        { "png20000.mp3", id3WithCover (hugePng) },
        { "jpeg65535.mp3", id3WithCover (hugeJpeg) },
        { "truncated.mp3", id3WithCover (truncated) },
        { "tag-lies.mp3", id3WithCover (small, 60000000) },
        { "frame-lies.mp3", id3WithCover (small, 0, 0x7fffffff) },
        { "atom-lies.m4a", bigAtom },
        { "empty.flac", {} },
    };
    std::vector<long long> ids;
    for (const auto& [name, bytes] : files)
        ids.push_back (addTrack (write (temp.file (name), bytes)));

    LogCapture log;
    runBacklog();
    EXPECT_EQ (q ("SELECT COUNT(*) FROM covers;"), juce::String ((int) ids.size()));
    // The literal is split after the second escape because the following b is a hex digit and
    // would be taken into it.
    EXPECT_TRUE (log.contains (juce::String::fromUTF8 ("CoverArtReader: Cover \xc3\xbc" "bersprungen (zu gross: 20000x20000 px)"))) << log.lines().joinIntoString ("\n");
    EXPECT_TRUE (log.contains ("(zu gross: 65535x65535 px)"));
    for (size_t i = 0; i < ids.size(); ++i)
    {
        const juce::String name (files[i].first);
        const auto image = thumbnail (ids[i]);
        // A cut JPEG may decode in part or not at all. If it gives no image it falls through to
        // the last branch and passes there too.
        if (name == "tag-lies.mp3")
            EXPECT_TRUE (image.isValid() && near (image.getPixelAt (8, 8), juce::Colours::green)); // the frame itself is whole
        else if (name == "truncated.mp3" && image.isValid())
            EXPECT_LE (std::max (image.getWidth(), image.getHeight()), 256); // what a decoder makes of the rest
        else
            EXPECT_FALSE (image.isValid()) << name;
    }
}
