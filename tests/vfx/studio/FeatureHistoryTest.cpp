#include "vfx/engine/VfxMappingEngine.h"
#include "vfx/studio/FeatureHistory.h"
#include "vfx/studio/InsertedLines.h"

#include <gtest/gtest.h>

namespace
{
vfx::FeatureSnapshot snapshot (float level, std::int64_t frame)
{
    vfx::FeatureSnapshot s;
    s.bass = level;
    s.beatPhase = level;
    s.masterVolume = level;
    s.peakLeft = level;  // taken as it is
    s.fft[0][3] = level; // taken as it is
    s.frameIndex = frame;
    return s;
}
} // namespace

TEST (FeatureHistory, ReadsBackInterpolatedOrClampedToItsSpan)
{
    vfx::FeatureHistory history;
    const auto empty = history.sample (0.0);
    EXPECT_EQ (empty.stereoBalance, 0.5f);
    EXPECT_EQ (empty.crossfader, 0.5f);
    EXPECT_EQ (empty.masterVolume, 1.0f);
    EXPECT_EQ (empty.bass, 0.0f);

    // Frames at 0, 10, ..., 90 ms with levels 0, 0.1, ..., 0.9; then two at the same time.
    for (int i = 0; i < 10; ++i)
        history.append (i * 10.0, snapshot (i * 0.1f, i));
    history.append (100.0, snapshot (1.0f, 10));
    history.append (100.0, snapshot (0.5f, 11));

    struct Case
    {
        double at;
        float interpolated, copied;
        std::int64_t frame;
    };
    const Case cases[] = {
        {25.0, 0.25f, 0.2f, 2},  // between frames 2 and 3
        {10.0, 0.1f, 0.1f, 1},   // on an entry
        {500.0, 0.5f, 0.5f, 11}, // after the newest: the newest (no look-ahead)
        {-500.0, 0.0f, 0.0f, 0}, // before the oldest: the oldest
    };
    for (const auto& c : cases)
    {
        const auto s = history.sample (c.at);
        EXPECT_NEAR (s.bass, c.interpolated, 1e-5) << c.at;
        EXPECT_NEAR (s.beatPhase, c.interpolated, 1e-5) << c.at;
        EXPECT_NEAR (s.masterVolume, c.interpolated, 1e-5) << c.at;
        EXPECT_EQ (s.peakLeft, c.copied) << c.at;
        EXPECT_EQ (s.fft[0][3], c.copied) << c.at;
        EXPECT_EQ (s.frameIndex, c.frame) << c.at;
    }
}

TEST (FeatureHistory, EqualTimesTakeTheEarlierAndTheRingKeepsTheNewest)
{
    vfx::FeatureHistory history;
    history.append (0.0, snapshot (0.0f, 0));
    history.append (50.0, snapshot (0.2f, 1));
    history.append (50.0, snapshot (0.8f, 2));
    history.append (60.0, snapshot (1.0f, 3));
    EXPECT_EQ (history.sample (50.0).frameIndex, 2); // the later of the equal times, no division by their zero span
    EXPECT_NEAR (history.sample (55.0).bass, 0.9f, 1e-5);

    // Past its capacity the oldest entries go: 1.5 spans of frames 1 ms apart.
    const int appended = vfx::FeatureHistory::capacity * 3 / 2;
    for (int i = 0; i < appended; ++i)
        history.append (100.0 + i, snapshot ((float) i, i));
    EXPECT_EQ (history.size (), vfx::FeatureHistory::capacity);
    const auto first = appended - vfx::FeatureHistory::capacity; // the four earlier entries went first
    EXPECT_EQ (history.sample (0.0).frameIndex, first);
    EXPECT_NEAR (history.sample (100.0 + first + 10.5).bass, first + 10.5f, 1e-3);
}

TEST (InsertedLines, MovesLinesBelowTheBlockBack)
{
    const juce::String source = "/*{\n}*/\nvoid main()\n{\n  x = 1.0;\n}\n";
    vfx::InsertedLines where;
    const auto withBlock = vfx::InsertedLines::insertAfterHeader (source, "\nuniform float _ka1;\nuniform float _ka0;\n", where);
    EXPECT_EQ (withBlock, "/*{\n}*/\nuniform float _ka1;\nuniform float _ka0;\n\nvoid main()\n{\n  x = 1.0;\n}\n");
    EXPECT_EQ (where.afterLine, 2);
    EXPECT_EQ (where.lineBreaks, 3);

    vfx::InsertedLines front;
    EXPECT_EQ (vfx::InsertedLines::insertAfterHeader ("void main() {}", "\nuniform float _ka0;\n", front),
               "\nuniform float _ka0;\nvoid main() {}");
    EXPECT_EQ (front.afterLine, 0);

    struct Case
    {
        vfx::InsertedLines lines;
        int in, out;
    };
    const Case cases[] = {
        {where, 8, 5},                            // "x = 1.0;" with the block is the user's line 5
        {where, 2, 2},                            // above the block
        {where, 4, 2},                            // inside it: the line it follows
        {where, 6, 3}, {front, 2, 1},             // inside a block in front: line 1
        {front, 3, 1}, {front, 4, 2}, {{}, 7, 7}, // nothing inserted
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.lines.toUserLine (c.in), c.out) << c.in;
}
