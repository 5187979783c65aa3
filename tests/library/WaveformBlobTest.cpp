/*
 * Checks the stored form of a waveform from both ends: a generated waveform goes through
 * waveformblob::write and back, and blobs assembled field by field go straight to
 * WaveformData::deserialize. The hand-made ones cover layouts 1 to 3 and, with a field patched or
 * bytes dropped, input the reader has to refuse with a null pointer. The byte offsets used in the
 * tests follow the layout in handWritten, so a change there moves them too.
 */
#include "core/WaveformData.h"
#include "library/WaveformBlob.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Each band follows its own formula, so bands swapped on the way show up. The casts wrap modulo
// 256: at i = 37 level gets 259 - 256 = 3.
WaveformData makeWaveform (int points, int beats)
{
    WaveformData w;
    w.pointsPerSecond = 86.1328125;
    w.timeOffset = 0.0116;
    for (int i = 0; i < points; ++i)
    {
        w.level.push_back ((std::uint8_t) (i * 7));
        w.low.push_back ((std::uint8_t) (255 - i));
        w.mid.push_back ((std::uint8_t) (i ^ 0x5A));
        w.high.push_back ((std::uint8_t) (i * 13 + 1));
    }
    for (int b = 0; b < beats; ++b)
        w.beats.push_back (0.1234567f + 0.46875f * (float) b);
    return w;
}

std::shared_ptr<WaveformData> read (const juce::MemoryBlock& block) { return WaveformData::deserialize (block.getData(), block.getSize()); }

/** A blob of the given layout version, written by hand the way older builds wrote it. */
juce::MemoryBlock handWritten (int version, double pps, double offset, int n, int m = 0)
{
    juce::MemoryOutputStream out;
    // JUCE writes ints little-endian, so this tag lands in the blob as the bytes B, R, V, K.
    out.writeInt (0x4B565242);
    out.writeInt (version);
    out.writeDouble (pps);
    // Layout 1 has no offset field, which puts its point count at byte 16; from layout 2 on the
    // count is at byte 24 and the bands start at byte 28.
    if (version >= 2)
        out.writeDouble (offset);
    out.writeInt (n);
    // A negative n stays in the header as given, while the clamp writes no band bytes for it.
    for (int band = 0; band < 4; ++band)
        for (int i = 0; i < juce::jmax (0, n); ++i)
            out.writeByte ((char) (band * 10 + i));
    if (version == 3)
    {
        out.writeInt (m);
        for (int b = 0; b < juce::jmax (0, m); ++b)
            out.writeFloat (1.5f * (float) (b + 1));
    }
    return out.getMemoryBlock();
}
} // namespace

TEST (WaveformBlob, WrittenBlobReadsBackBitExact)
{
    const auto original = makeWaveform (1000, 37);
    const auto blob = waveformblob::write (original);

    const unsigned char head[] = { 'B', 'R', 'V', 'K', 3, 0, 0, 0 };
    ASSERT_GE (blob.getSize(), sizeof (head));
    EXPECT_EQ (std::memcmp (blob.getData(), head, sizeof (head)), 0);
    // Header 28, four bands of 1000, beat count 4 and 37 floats of 4 bytes make 4180.
    EXPECT_EQ (blob.getSize(), 28u + 4 * 1000 + 4 + 4 * 37);

    auto copy = read (blob);
    ASSERT_NE (copy, nullptr);
    EXPECT_EQ (copy->pointsPerSecond, original.pointsPerSecond);
    EXPECT_EQ (copy->timeOffset, original.timeOffset);
    EXPECT_EQ (copy->level, original.level);
    EXPECT_EQ (copy->low, original.low);
    EXPECT_EQ (copy->mid, original.mid);
    EXPECT_EQ (copy->high, original.high);
    EXPECT_EQ (copy->beats, original.beats);

    // Bytes after the last field are ignored.
    auto longer = blob;
    longer.append ("trailing", 8);
    auto again = read (longer);
    ASSERT_NE (again, nullptr);
    EXPECT_EQ (again->beats, original.beats);
}

TEST (WaveformBlob, OlderLayoutsStillRead)
{
    auto v1 = read (handWritten (1, 86.0, 0.0, 5));
    ASSERT_NE (v1, nullptr);
    // With no offset stored, the reader fills in the length of four points: 4 / 86, about 0.047 s.
    EXPECT_DOUBLE_EQ (v1->timeOffset, 4.0 / 86.0);
    EXPECT_TRUE (v1->beats.empty());
    EXPECT_EQ (v1->high.size(), 5u);
    // Band 3, point 4 was written as 3 * 10 + 4, so 34 shows that the bands are read in order.
    EXPECT_EQ (v1->high[4], 34);

    auto v2 = read (handWritten (2, 50.0, 0.25, 3));
    ASSERT_NE (v2, nullptr);
    EXPECT_EQ (v2->timeOffset, 0.25);
    EXPECT_TRUE (v2->beats.empty());
}

TEST (WaveformBlob, DamagedOrLyingBlobsGiveNull)
{
    auto cut = [] (juce::MemoryBlock b, size_t drop) {
        b.setSize (b.getSize() - drop);
        return b;
    };
    auto patchInt = [] (juce::MemoryBlock b, size_t offset, int value) {
        const auto littleEndian = juce::ByteOrder::swapIfBigEndian ((juce::uint32) value);
        b.copyFrom (&littleEndian, (int) offset, 4);
        return b;
    };
    // With four points the beat count sits at 28 + 16 = 44. The helpers above take their block by
    // value, so each case starts from this blob unchanged.
    const auto good = handWritten (3, 86.0, 0.1, 4, 2);

    struct Case
    {
        const char* what;
        juce::MemoryBlock blob;
    };
    const Case cases[] = {
        { "empty", {} },
        { "shorter than 8 bytes", juce::MemoryBlock ("BRVK\3", 5) },
        { "wrong tag", patchInt (good, 0, 0x12345678) },
        { "version 4", patchInt (good, 4, 4) },
        { "version 0", patchInt (good, 4, 0) },
        { "no points", handWritten (3, 86.0, 0.1, 0) },
        { "negative points", handWritten (3, 86.0, 0.1, -3) },
        { "points beyond the cap", patchInt (good, 24, 50'000'001) },
        { "claims more points than it holds", patchInt (good, 24, 1'000'000) },
        { "time offset 1.5", handWritten (3, 86.0, 1.5, 4) },
        { "negative time offset", handWritten (3, 86.0, -0.1, 4) },
        { "zero points per second", handWritten (3, 0.0, 0.1, 4) },
        { "high band one byte short", cut (handWritten (2, 86.0, 0.1, 4), 1) },
        { "negative beat count", patchInt (good, 28 + 16, -1) },
        { "beat count beyond the cap", patchInt (good, 28 + 16, 10'000'001) },
    };
    for (const auto& c : cases)
        EXPECT_EQ (read (c.blob), nullptr) << c.what;
    EXPECT_EQ (WaveformData::deserialize (nullptr, 100), nullptr);
}

TEST (WaveformBlob, EdgeValuesAccepted)
{
    auto offsetOne = read (handWritten (3, 86.0, 1.0, 2));
    ASSERT_NE (offsetOne, nullptr);
    EXPECT_EQ (offsetOne->timeOffset, 1.0);

    // A beat list cut short gives the whole beats it holds, and no made-up 0.0 s beat.
    auto blob = handWritten (3, 86.0, 0.0, 2, 3);
    // Three beats take 12 bytes; the 10 that remain hold two whole floats, and the cut 4.5 is
    // dropped.
    blob.setSize (blob.getSize() - 2);
    auto shortBeats = read (blob);
    ASSERT_NE (shortBeats, nullptr);
    EXPECT_EQ (shortBeats->beats, (std::vector<float> { 1.5f, 3.0f }));

    // A count of ten million in a blob of a few dozen bytes holds what the bytes hold.
    auto lying = handWritten (3, 86.0, 0.0, 2, 1);
    const auto count = juce::ByteOrder::swapIfBigEndian ((juce::uint32) 10'000'000);
    lying.copyFrom (&count, 28 + 8, 4);
    auto few = read (lying);
    ASSERT_NE (few, nullptr);
    EXPECT_EQ (few->beats, (std::vector<float> { 1.5f }));
    // Memory has to be reserved by the bytes present: going by the claimed count would ask for 40
    // MB here.
    EXPECT_LE (few->beats.capacity(), 1u);
}
