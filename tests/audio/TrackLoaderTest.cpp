/*
 * Runs a track loader against real files: a test writes or damages a file in a temporary folder,
 * passes it to decode or loadAsync, and compares the resulting track, or the German error text,
 * with what it expects. Most tests share a fixture that gives each one its own folder and loader,
 * while the lifetime test builds its loaders itself so that it can destroy one early. The
 * synchronous tests read the result straight after the call; the asynchronous ones must pump
 * messages before a callback can arrive. A memory limit set on the loader stays in force for later
 * decodes of the same test, so it has to be set before the decode it is meant for.
 */
#include "audio/TrackLoader.h"

#include "tests/support/HostileFiles.h"
#include "tests/support/LoopDrive.h"
#include "tests/support/OtherUser.h"
#include "tests/support/Signals.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ThreadNiceness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace
{
// The tests compare these texts for equality, so a change of wording in the loader must be made
// here too. Those with umlauts go through fromUTF8 because juce::String's plain char constructor
// takes ASCII only.
const juce::String formatError = juce::String::fromUTF8 ("Format wird nicht unterstützt oder die Datei ist beschädigt.");
const juce::String noAudioError = juce::String::fromUTF8 ("Die Datei enthält keine Audiodaten.");
const juce::String tooLongError = "Die Datei ist zu lang (max. 4 Stunden).";
const juce::String memoryError = "Nicht genug Arbeitsspeicher, um die Datei zu laden.";
const juce::String notReadableError = "Die Datei ist da, aber hier nicht lesbar (Zugriffsrechte).";
const juce::String wentAwayError = "Die Datei war beim Laden nicht mehr erreichbar.";

// Values exactly representable in 16 bits, different on the two channels, so a lossless
// format must give them back bit for bit. The writers scale by 32767 and the readers by
// 32768, which meet exactly only below half scale.
juce::AudioBuffer<float> exactSignal (int frames)
{
    // The step per frame is 37 on the left and 91 on the right, so frame 0 is -16000 on both and
    // frame 1 is -15963 and -15909, all over 32768. Values stay within -16000 to 15999, below half
    // scale. A sample depends only on its index and channel, so a shorter signal equals the start
    // of a longer one.
    return signals::generate (2, frames, [] (int ch, int i)
                              { return (float) (((i * (ch == 0 ? 37 : 91)) % 32000) - 16000) / 32768.0f; });
}

// Gives the root mean square of the sample differences over frames from up to, but not including,
// from + count. The range must lie inside both buffers, and count must be above zero because the
// sum is divided by it.
double rmsDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channel, int from, int count)
{
    double sum = 0.0;
    for (int i = from; i < from + count; ++i)
    {
        const double d = a.getSample (channel, i) - b.getSample (channel, i);
        sum += d * d;
    }
    return std::sqrt (sum / count);
}

// Members are destroyed in reverse order, so the loader goes before the folder its files live in.
// Keep the folder declared first.
struct LoaderTest : ::testing::Test
{
    TempFolder folder;
    TrackLoader loader;

    std::shared_ptr<LoadedTrack> decode (const juce::File& f, juce::String& error) { return loader.decode (f, error); }
};
} // namespace

TEST_F (LoaderTest, LosslessFormatsRoundTripSampleExact)
{
    struct Case { const char* name; signals::Format format; int bits; };
    const Case cases[] = {
        { "a16.wav", signals::Format::wav, 16 },
        { "a24.wav", signals::Format::wav, 24 },
        { "afloat.wav", signals::Format::wav, 32 },
        { "a.aiff", signals::Format::aiff, 16 },
        { "a.flac", signals::Format::flac, 16 },
        { "a24.flac", signals::Format::flac, 24 },
    };
    const auto written = exactSignal (44100);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = folder.file (c.name);
        ASSERT_TRUE (signals::writeFile (file, written, 44100.0, c.format, c.bits));

        juce::String error;
        const auto track = decode (file, error);
        ASSERT_NE (track, nullptr) << error;
        EXPECT_TRUE (error.isEmpty());
        EXPECT_EQ (track->buffer.getNumChannels(), 2);
        EXPECT_EQ (track->lengthSamples, 44100);
        EXPECT_EQ (track->sampleRate, 44100.0);
        EXPECT_DOUBLE_EQ (track->lengthSeconds, 1.0);
        EXPECT_EQ (track->title, file.getFileNameWithoutExtension());
        EXPECT_EQ (track->file, file);
        // ASSERT rather than EXPECT ends the test at the first wrong sample instead of reporting
        // up to 88200 of them.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 44100; ++i)
                ASSERT_EQ (track->buffer.getSample (ch, i), written.getSample (ch, i)) << "channel " << ch << " frame " << i;
    }
}

TEST_F (LoaderTest, LossyFormatsDecodeCloseToTheSource)
{
    auto source = signals::sine (440.0, 44100.0, 2 * 44100, 0.5f);
    const auto wav = folder.file ("source.wav");
    ASSERT_TRUE (signals::writeFile (wav, source, 44100.0));

    const auto ogg = folder.file ("a.ogg");
    ASSERT_TRUE (signals::writeFile (ogg, source, 44100.0, signals::Format::ogg));
    juce::String error;
    auto track = decode (ogg, error);
    ASSERT_NE (track, nullptr) << error;
    EXPECT_EQ (track->lengthSamples, 2 * 44100);
    // The window covers frames 4410 to 48509, leaving out the first tenth of a second, where a
    // lossy codec may still be settling. For a 440 Hz sine with peak 0.5, a shift of one single
    // frame already gives about 0.022, so the limit of 0.02 checks alignment as well as quality.
    EXPECT_LT (rmsDifference (track->buffer, source, 0, 4410, 44100), 0.02);

    // The Ogg checks have already run by now; without the encoder the test is still reported as
    // skipped.
    if (! signals::haveProgram ("lame"))
        GTEST_SKIP() << "lame missing";
    const auto mp3 = folder.file ("a.mp3");
    ASSERT_EQ (signals::run ("lame --quiet -b 192 '" + wav.getFullPathName() + "' '" + mp3.getFullPathName() + "'"), 0);
    track = decode (mp3, error);
    ASSERT_NE (track, nullptr) << error;
    EXPECT_EQ (track->sampleRate, 44100.0);
    // Gapless: the encoder's delay and padding are gone, so the samples line up with the source.
    EXPECT_EQ (track->lengthSamples, 2 * 44100);
    EXPECT_LT (rmsDifference (track->buffer, source, 0, 4410, 44100), 0.02);
}

TEST_F (LoaderTest, MonoFillsBothChannelsAndExtraChannelsAreDropped)
{
    const auto mono = folder.file ("mono.wav");
    ASSERT_TRUE (signals::writeFile (mono, signals::sine (300.0, 48000.0, 4800, 0.5f, 1), 48000.0));
    juce::String error;
    auto track = decode (mono, error);
    ASSERT_NE (track, nullptr) << error;
    EXPECT_EQ (track->sampleRate, 48000.0);
    for (int i = 0; i < 4800; ++i)
        ASSERT_EQ (track->buffer.getSample (0, i), track->buffer.getSample (1, i));
    // Two silent channels would also pass the equality loop above, so this makes sure there is
    // sound. With a peak of 0.5, the limit of 0.4 also catches a mono signal turned down by 3 dB,
    // which would peak near 0.35.
    EXPECT_GT (track->buffer.getMagnitude (1, 0, 4800), 0.4f);

    const auto six = folder.file ("six.wav");
    // Each channel holds its own constant, 0.1 for the first up to 0.6 for the sixth. Reading back
    // 0.1 and 0.2 shows that the first two were taken as they are; mixing the others in would
    // shift both values.
    ASSERT_TRUE (signals::writeFile (six, signals::generate (6, 1000, [] (int ch, int) { return 0.1f * (float) (ch + 1); }), 44100.0));
    track = decode (six, error);
    ASSERT_NE (track, nullptr) << error;
    EXPECT_NEAR (track->buffer.getSample (0, 500), 0.1f, 1e-3f);
    EXPECT_NEAR (track->buffer.getSample (1, 500), 0.2f, 1e-3f);
}

TEST_F (LoaderTest, BadInputGivesTheUserAClearText)
{
    const auto empty = folder.file ("empty.wav");
    empty.create();

    const auto text = folder.file ("notes.mp3");
    text.replaceWithText (juce::String::repeatedString ("Dies ist keine Musik, nur Text.\n", 200));

    const auto headerOnly = folder.file ("silent.wav");
    // A well-formed header with zero frames: nothing is damaged, so the expected text is the one
    // about missing audio, not the one about the format.
    ASSERT_TRUE (signals::writeFile (headerOnly, juce::AudioBuffer<float> (2, 0), 44100.0));

    const auto flac = folder.file ("tiny.flac");
    ASSERT_TRUE (signals::writeFile (flac, exactSignal (44100), 44100.0, signals::Format::flac));
    juce::MemoryBlock bytes;
    flac.loadFileAsData (bytes);
    const auto cutHeader = folder.file ("cut-header.flac");
    // Twenty bytes end inside the first metadata block: 4 bytes of marker, 4 of block header, and
    // only 12 of the 34 that STREAMINFO needs.
    cutHeader.replaceWithData (bytes.getData(), 20);

    const auto gone = folder.file ("gone.wav");
    ASSERT_TRUE (signals::writeFile (gone, exactSignal (100), 44100.0));
    // Written first and then deleted, so the path itself is valid and only the file is absent.
    gone.deleteFile();

    const auto m4a = folder.file ("song.m4a");
    // The literal is in two pieces because a hex escape swallows every hex digit after it, and the
    // f of ftyp is one. The length is given because the data starts with zero bytes, which would
    // end a C string at once.
    m4a.replaceWithData ("\0\0\0\x18" "ftypM4A ", 12);

    // Frames too large for the framework's reader to step through: the load never ended.
    const auto wide = folder.file ("channels6000.wav");
    ASSERT_TRUE (hostilefiles::save (wide, hostilefiles::wav (6000, 16, 44100, 48000, 48000)));
    // A FLAC header naming more channels than the frames carry: the load crashed.
    const auto mono = folder.file ("mono.flac");
    ASSERT_TRUE (signals::writeFile (mono, signals::sine (440.0, 44100.0, 4410, 0.5f, 1), 44100.0, signals::Format::flac));
    const auto moreChannels = folder.file ("more-channels.flac");
    ASSERT_TRUE (hostilefiles::save (moreChannels, hostilefiles::patchFlacHeader (hostilefiles::load (mono), -1, 8, -1)));

    struct Case { juce::File file; juce::String error; };
    const Case cases[] = {
        { empty, formatError },
        { text, formatError },
        { headerOnly, noAudioError },
        { cutHeader, formatError },
        { gone, "Datei nicht gefunden" },
        { m4a, formatError },
        { wide, formatError },
        { moreChannels, noAudioError },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName());
        juce::String error;
        EXPECT_EQ (decode (c.file, error), nullptr);
        EXPECT_EQ (error, c.error);
    }
}

TEST_F (LoaderTest, ATrackIsAsLongAsTheAudioItsFileHolds)
{
    const auto written = exactSignal (4 * 44100);
    const auto flac = folder.file ("whole.flac");
    ASSERT_TRUE (signals::writeFile (flac, written, 44100.0, signals::Format::flac));
    juce::MemoryBlock bytes;
    flac.loadFileAsData (bytes);
    const auto cut = folder.file ("half.flac");
    // Half the bytes of a compressed file are not exactly half its frames, so the case below
    // accepts anything from one to three of the four seconds.
    cut.replaceWithData (bytes.getData(), bytes.getSize() / 2);

    // 132 KB of 16-bit stereo behind a header that claims 40 minutes.
    const auto claims = folder.file ("claims.wav");
    ASSERT_TRUE (signals::writeFile (claims, exactSignal (33000), 44100.0));
    // The claimed size is 44100 * 60 * 40 * 4 = 423360000 bytes, or 105840000 frames, while 33000
    // are there. The track must have exactly 33000.
    ASSERT_TRUE (hostilefiles::save (claims, hostilefiles::withWavDataSize (hostilefiles::load (claims), 44100u * 60u * 40u * 4u)));

    struct Case { juce::File file; std::int64_t atLeast, atMost; };
    const Case cases[] = { { cut, 44100, 3 * 44100 }, { claims, 33000, 33000 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName());
        juce::String error;
        const auto track = decode (c.file, error);
        ASSERT_NE (track, nullptr) << error;
        EXPECT_GE (track->lengthSamples, c.atLeast);
        EXPECT_LE (track->lengthSamples, c.atMost);
        // The buffer must be trimmed to the decoded frames; a tail sized from the header would
        // count as part of the track.
        EXPECT_EQ (track->buffer.getNumSamples(), track->lengthSamples);
        EXPECT_DOUBLE_EQ (track->lengthSeconds, (double) track->lengthSamples / 44100.0);
        // What is there is the audio as written, up to its last frame.
        for (int i = 0; i < (int) track->lengthSamples; ++i)
            ASSERT_EQ (track->buffer.getSample (0, i), written.getSample (0, i)) << i;
    }
}

// A file that is there but that this user may not read, and one whose drive goes while it
// decodes, are neither damaged nor without audio: the deck says which, and no track is made
// of what decoded before the drive went.
TEST_F (LoaderTest, AFileNotReadableHereOrGoneWhileItLoadsIsToldApart)
{
    const auto locked = folder.file ("locked.flac");
    ASSERT_TRUE (signals::writeFile (locked, exactSignal (44100), 44100.0, signals::Format::flac));
    // Mode 0 does not stop root from reading, so the decode below runs under a different user. The
    // inner block ends that before the drive part, which needs root.
    ASSERT_EQ (::chmod (locked.getFullPathName().toRawUTF8(), 0), 0);
    {
        const ReadingAsOtherUser otherUser;
        juce::String error;
        EXPECT_EQ (decode (locked, error), nullptr);
        EXPECT_EQ (error, notReadableError);
    }

    for (const auto format : { signals::Format::flac, signals::Format::wav })
    {
        // A new drive for each format, since the previous one has been cut off by the end of its
        // round.
        LoopDrive drive;
        if (! drive.available())
            GTEST_SKIP() << "needs root, loop devices and mkfs.ext4";
        const auto file = drive.file (format == signals::Format::flac ? "set.flac" : "set.wav");
        SCOPED_TRACE (file.getFileName());
        ASSERT_TRUE (signals::writeFile (file, exactSignal (20 * 44100), 44100.0, format));
        juce::String error;
        // Decoding the intact file first proves that the drive and file work, so the failure after
        // the cut can only come from the cut.
        const auto whole = decode (file, error);
        ASSERT_NE (whole, nullptr) << error;
        EXPECT_EQ (whole->lengthSamples, 20 * 44100);

        ASSERT_TRUE (drive.cutOffFrom (file, 0.5));
        // Unlike half.flac, which is simply shorter and still gives a track, a read that fails
        // midway must give none.
        EXPECT_EQ (decode (file, error), nullptr);
        EXPECT_EQ (error, wentAwayError);
    }
}

TEST_F (LoaderTest, NonAsciiPathLoads)
{
    const auto sub = folder.get().getChildFile (juce::String::fromUTF8 ("Müller & Söhne – Ärger"));
    ASSERT_TRUE (sub.createDirectory());
    const auto file = sub.getChildFile (juce::String::fromUTF8 ("Straße ♫ 夜.flac"));
    ASSERT_TRUE (signals::writeFile (file, exactSignal (1000), 44100.0, signals::Format::flac));
    juce::String error;
    const auto track = decode (file, error);
    ASSERT_NE (track, nullptr) << error;
    // The title must keep the non-ASCII characters and lose only the extension.
    EXPECT_EQ (track->title, juce::String::fromUTF8 ("Straße ♫ 夜"));
}

// A WAV of 8-bit mono frames at 8 kHz whose data, all silence, is really there: the file is
// made sparse, so hours of it take no disk space.
static void writeSilentWav (const juce::File& file, std::uint32_t frames)
{
    const std::uint32_t rate = 8000;
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    // The RIFF size counts everything after its own first 8 bytes: 36 remaining header bytes plus
    // the data. One frame is one byte here, so frames serves as the byte count too.
    out.writeInt ((int) (36 + frames));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort (1);
    out.writeInt ((int) rate);
    // Bytes per second equal the sample rate, again because a frame is one byte; the two fields
    // after it are the frame size in bytes and the bits per sample.
    out.writeInt ((int) rate);
    out.writeShort (1);
    out.writeShort (8);
    out.write ("data", 4);
    out.writeInt ((int) frames);
    file.replaceWithData (out.getData(), out.getDataSize());
    // Extends the file from its 44 header bytes to the full size, the new part reading as zeros. A
    // header alone would not do, since the loader goes by the audio a file really holds.
    std::filesystem::resize_file (file.getFullPathName().toStdString(), out.getDataSize() + frames);
}

TEST_F (LoaderTest, FourHoursIsTheLimit)
{
    const auto over = folder.file ("over.wav");
    // 14401 seconds is four hours plus one second, the limit being 4 * 3600 = 14400.
    writeSilentWav (over, 8000 * 14401);
    juce::String error;
    EXPECT_EQ (decode (over, error), nullptr);
    EXPECT_EQ (error, tooLongError);

    // Exactly four hours passes the length rule; the memory check that follows proves it
    // without decoding 900 MB.
    const auto exact = folder.file ("exact.wav");
    writeSilentWav (exact, 8000 * 14400);
    // With 1024 bytes allowed, the 115200000 frames cannot fit. Getting the memory text instead of
    // the length text shows that the length rule let the file through.
    loader.setMemoryLimitForTesting (1024);
    EXPECT_EQ (decode (exact, error), nullptr);
    EXPECT_EQ (error, memoryError);
}

TEST_F (LoaderTest, RefusesADecodeTheMachineCannotHold)
{
    const auto file = folder.file ("ten-seconds.wav");
    ASSERT_TRUE (signals::writeFile (file, exactSignal (441000), 44100.0));
    // Frames times two channels times four bytes per float: 3528000 bytes. One byte less must be
    // refused and exactly this much accepted, which pins the comparison at its edge.
    const std::int64_t needed = 441000LL * 2 * 4;

    loader.setMemoryLimitForTesting (needed - 1);
    juce::String error;
    EXPECT_EQ (decode (file, error), nullptr);
    EXPECT_EQ (error, memoryError);

    loader.setMemoryLimitForTesting (needed);
    EXPECT_NE (decode (file, error), nullptr);
    // The string still held the memory text from the refused decode, so this also shows that a
    // successful decode clears it.
    EXPECT_TRUE (error.isEmpty());

    // The real figure comes from the kernel and is positive on any running machine.
    loader.setMemoryLimitForTesting (-1);
    EXPECT_GT (loader.availableMemoryBytes(), 0);
}

TEST_F (LoaderTest, AsyncLoadsCallBackOnTheMessageThreadOncePerLoad)
{
    const auto good = folder.file ("good.wav");
    ASSERT_TRUE (signals::writeFile (good, exactSignal (2000), 44100.0));
    const auto bad = folder.file ("bad.ogg");
    bad.replaceWithText ("nope");

    EXPECT_GE (loader.getNumThreads(), 2);
    EXPECT_LE (loader.getNumThreads(), 4);

    // Plain variables suffice because the callbacks are expected on the message thread, the one
    // that pumps below. Either load may finish first, so the test waits for the count and not for
    // an order.
    int calls = 0;
    std::shared_ptr<LoadedTrack> goodTrack;
    juce::String badError;
    bool allOnMessageThread = true;
    loader.loadAsync (good, [&] (std::shared_ptr<LoadedTrack> t, juce::String e)
                      {
                          // The &= keeps the flag false once a callback has arrived on another
                          // thread, whatever the next one reports.
                          allOnMessageThread &= juce::MessageManager::getInstance()->isThisTheMessageThread();
                          EXPECT_TRUE (e.isEmpty());
                          goodTrack = t;
                          ++calls;
                      });
    loader.loadAsync (bad, [&] (std::shared_ptr<LoadedTrack> t, juce::String e)
                      {
                          allOnMessageThread &= juce::MessageManager::getInstance()->isThisTheMessageThread();
                          EXPECT_EQ (t, nullptr);
                          badError = e;
                          ++calls;
                      });
    ASSERT_TRUE (pumpMessagesUntil ([&] { return calls == 2; }));
    // Pumps on after both callbacks have come, so that a second call for the same load would show
    // up in the count.
    pumpMessages (50);
    EXPECT_EQ (calls, 2);
    EXPECT_TRUE (allOnMessageThread);
    ASSERT_NE (goodTrack, nullptr);
    EXPECT_EQ (goodTrack->lengthSamples, 2000);
    EXPECT_EQ (badError, formatError);
}

// The program's end does not wait for what is queued, and a running decode gives up when asked.
TEST (TrackLoaderLifetime, DestroyingTheLoaderDropsQueuedLoadsAndADecodeStopsWhenAsked)
{
    TempFolder folder;
    const auto file = folder.file ("long.wav");
    ASSERT_TRUE (signals::writeFile (file, exactSignal (20 * 44100), 44100.0));

    // Declared outside the block so that a callback delivered after the loader is gone still has a
    // live counter to write to.
    int calls = 0;
    {
        TrackLoader loader;
        // Forty loads of a 20-second file are far more than two to four threads finish before the
        // block ends, so most are still queued when the loader is destroyed.
        for (int i = 0; i < 40; ++i)
            loader.loadAsync (file, [&] (std::shared_ptr<LoadedTrack>, juce::String) { ++calls; });
    }
    pumpMessages (300);
    // Loads already finished may still report, so the count need not be zero, only short of all
    // forty.
    EXPECT_LT (calls, 40);

    TrackLoader loader;
    // Set before the decode starts, so the outcome does not depend on timing.
    std::atomic<bool> stop { true };
    juce::String error;
    // A null track with an empty text means stopped; the failures tested above come with a text.
    // Code that shows errors has to tell the two apart.
    EXPECT_EQ (loader.decode (file, error, &stop), nullptr);
    EXPECT_TRUE (error.isEmpty()) << "a stopped decode is no failure";
}

TEST_F (LoaderTest, DecodingGivesWayToTheWindowAndTheSound)
{
    // No file is loaded here: the threads must already exist once the fixture has built its
    // loader. They are looked up by name, so renaming them in the loader breaks this test.
    EXPECT_TRUE (threadniceness::waitFor ("Track Loader", 5));
}
