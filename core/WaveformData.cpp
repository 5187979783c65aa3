#include "core/WaveformData.h"

#include <juce_core/juce_core.h>

#include <algorithm>

namespace
{
// "KVRB" read as one big-endian number; little-endian in the blob, so the bytes are B R V K.
constexpr int blobTag = 0x4B565242;

// Caps on what a damaged blob can make us allocate: 200 MB of bands, 40 MB of beats.
constexpr int maxPoints = 50'000'000;
constexpr juce::uint32 maxBeats = 10'000'000;
} // namespace

std::shared_ptr<WaveformData> WaveformData::deserialize (const void* data, std::size_t size)
{
    if (data == nullptr || size < 8)
        return nullptr;

    // Reads in place; a number that cannot be read whole reads as 0.
    juce::MemoryInputStream in (data, size, false);

    if (in.readInt() != blobTag)
        return nullptr;

    const int version = in.readInt();
    if (version < 1 || version > 3)
        return nullptr;

    auto waveform = std::make_shared<WaveformData>();
    waveform->pointsPerSecond = in.readDouble();
    if (version == 1)
        waveform->timeOffset = waveform->pointsPerSecond > 0.0 ? 4.0 / waveform->pointsPerSecond : 0.0;
    else
        waveform->timeOffset = in.readDouble();

    const int n = in.readInt();
    if (! (waveform->pointsPerSecond > 0.0) || n < 1 || n > maxPoints || ! (waveform->timeOffset >= 0.0 && waveform->timeOffset <= 1.0))
        return nullptr;

    for (auto* band : { &waveform->level, &waveform->low, &waveform->mid, &waveform->high })
    {
        // A count larger than what is left is a lie: refuse before allocating for it.
        if (in.getNumBytesRemaining() < (juce::int64) n)
            return nullptr;
        band->resize ((size_t) n);
        if (in.read (band->data(), n) != n)
            return nullptr;
    }

    if (version == 3)
    {
        const auto m = (juce::uint32) in.readInt();
        if (m > maxBeats)
            return nullptr;
        // The count is compared with the bytes that are there before anything is reserved: a
        // list cut short gives the beats it holds, and no 0.0 s beat is made up for the rest.
        const auto present = (juce::uint32) std::min<juce::int64> (m, in.getNumBytesRemaining() / 4);
        waveform->beats.reserve (present);
        for (juce::uint32 i = 0; i < present; ++i)
            waveform->beats.push_back (in.readFloat());
    }
    return waveform;
}
