/*
 * Runs the PNG recording sink against temporary folders and checks the folders, files and pixels
 * it leaves behind. A successful start opens a fresh numbered subfolder, submitFrame adds numbered
 * frames to it until stop, and frames offered after a failed start or after stop are refused.
 * state() reads 1 while recording, 0 after stop and 2 after a failed start.
 */
#include "tests/support/TempFolder.h"
#include "tests/vfx/editors/PngReader.h"
#include "vfx/editors/VfxRecordingSink.h"

#include <gtest/gtest.h>

using editortest::readPng;

TEST (RecordingSink, TakesTheFirstNumberNeitherFolderNorFileHolds)
{
    struct Case
    {
        std::vector<int> folders, files;
        const char* expected;
    };
    // Folders 1 and 3 give 2: the lowest gap counts, not the highest number plus one. A plain file
    // blocks its number as well, since a folder of the same name cannot exist beside it.
    const Case cases[] = {
        { {}, {}, "aufnahme_1" },
        { { 1, 3 }, {}, "aufnahme_2" },
        { {}, { 1 }, "aufnahme_2" },
    };
    for (const auto& c : cases)
    {
        TempFolder temp;
        for (int n : c.folders)
            temp.file ("aufnahme_" + juce::String (n)).createDirectory();
        for (int n : c.files)
            temp.file ("aufnahme_" + juce::String (n)).replaceWithText ("x");
        vfx::VfxRecordingSink sink (temp.get());
        ASSERT_TRUE (sink.start (4, 2, 30.0).wasOk());
        EXPECT_EQ (sink.state(), 1);
        EXPECT_EQ (sink.getCurrentFolder(), temp.file (c.expected));
        EXPECT_TRUE (temp.file (c.expected).isDirectory());
        EXPECT_EQ (sink.name(), "PNG-Sequenz");
    }
}

TEST (RecordingSink, FailedStartsSayWhyAndRecordNothing)
{
    TempFolder temp;
    const auto blocker = temp.file ("plain-file");
    blocker.replaceWithText ("not a folder");
    const auto full = temp.file ("full");
    full.createDirectory();
    // Empty files use up the numbers 1 to 99999, so the search for a free one has to end in an
    // error.
    for (int n = 1; n <= 99999; ++n)
        full.getChildFile ("aufnahme_" + juce::String (n)).create();

    struct Case
    {
        int width, height;
        juce::File base;
        const char* message;
    };
    const Case cases[] = {
        { 0, 4, temp.get(), "Ungueltige Aufnahme-Geometrie" },
        { 4, -1, temp.get(), "Ungueltige Aufnahme-Geometrie" },
        { 4, 4, juce::File(), "Kein Zielordner angegeben" },
        { 4, 4, full, "Kein freier Aufnahme-Unterordner gefunden" },
        { 4, 4, blocker, "Zielordner konnte nicht angelegt werden: " },
    };
    // 4 x 4 pixels at 4 bytes each make a complete frame, so a refusal comes from the failed start
    // and not from the frame.
    const std::uint8_t pixels[64] {};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.message);
        vfx::VfxRecordingSink sink (c.base);
        const auto result = sink.start (c.width, c.height, 30.0);
        EXPECT_TRUE (result.failed());
        // Compared as a prefix because the last message ends in a colon and more text may follow
        // it.
        EXPECT_TRUE (result.getErrorMessage().startsWith (c.message)) << result.getErrorMessage();
        EXPECT_EQ (sink.state(), 2);
        EXPECT_FALSE (sink.submitFrame ({ pixels, 4, 4, 0, 0.0 }));
    }
}

TEST (RecordingSink, WritesFramesPixelExactWithTheirRowStep)
{
    if (! editortest::havePillowReader())
        GTEST_SKIP() << "python3-pil not installed";
    TempFolder temp;
    vfx::VfxRecordingSink sink (temp.get());
    ASSERT_TRUE (sink.start (3, 2, 30.0).wasOk());

    // Three pixels per row, then up to 16 bytes of padding the sink must skip.
    const auto frameBytes = [] (int padding)
    {
        // Each pixel gets its values from x and y: at x 2, y 1 they are 81, 107, 7, 255. Swapped
        // channels, rows read with a wrong step or 0xee padding taken for pixels would all show in
        // the comparison.
        std::vector<std::uint8_t> bytes;
        for (int y = 0; y < 2; ++y)
        {
            for (int x = 0; x < 3; ++x)
                bytes.insert (bytes.end(), { (std::uint8_t) (40 * x + 1), (std::uint8_t) (100 * y + 7), (std::uint8_t) (x * 3 + y), 255 });
            bytes.insert (bytes.end(), (size_t) padding, 0xee);
        }
        return bytes;
    };
    struct Case
    {
        int stride, padding;
        bool taken;
    };
    // A tight row is 3 * 4 = 12 bytes. Strides of 0 and -5 are taken as that, 28 skips 16 bytes
    // after each row, and 11 is refused because a row would not fit in it.
    const Case cases[] = { { 0, 0, true }, { 12 + 16, 16, true }, { -5, 0, true }, { 11, 0, false } };
    int written = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stride);
        const auto bytes = frameBytes (c.padding);
        EXPECT_EQ (sink.submitFrame ({ bytes.data(), 3, 2, c.stride, 0.0 }), c.taken);
        if (! c.taken)
            continue;
        ++written;
        const auto png = readPng (sink.getCurrentFolder().getChildFile ("frame_00000" + juce::String (written) + ".png"));
        ASSERT_EQ (png.width, 3);
        ASSERT_EQ (png.height, 2);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
            {
                EXPECT_EQ (png.at (x, y), (std::vector<int> { 40 * x + 1, 100 * y + 7, x * 3 + y, 255 }));
            }
    }
    // Three of the four cases were taken; the refused one does not count.
    EXPECT_EQ (sink.framesWritten, 3);
    EXPECT_FALSE (sink.submitFrame ({ nullptr, 3, 2, 0, 0.0 }));

    const auto bytes = frameBytes (0);
    // Seven more frames bring the count to ten, where the number gains a digit and the name must
    // lose a zero to stay six digits wide.
    while (sink.framesWritten < 10)
        ASSERT_TRUE (sink.submitFrame ({ bytes.data(), 3, 2, 0, 0.0 }));
    EXPECT_TRUE (sink.getCurrentFolder().getChildFile ("frame_000010.png").existsAsFile());

    sink.stop();
    EXPECT_EQ (sink.state(), 0);
    EXPECT_FALSE (sink.submitFrame ({ bytes.data(), 3, 2, 0, 0.0 }));
    // Ten files for ten taken frames: the refused ones left nothing behind.
    EXPECT_EQ (sink.getCurrentFolder().getNumberOfChildFiles (juce::File::findFiles), 10);

    // A new start is a new folder, numbered from 1 again.
    ASSERT_TRUE (sink.start (3, 2, 30.0).wasOk());
    EXPECT_EQ (sink.getCurrentFolder(), temp.file ("aufnahme_2"));
    ASSERT_TRUE (sink.submitFrame ({ bytes.data(), 3, 2, 0, 0.0 }));
    EXPECT_TRUE (temp.file ("aufnahme_2/frame_000001.png").existsAsFile());
}
