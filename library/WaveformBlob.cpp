#include "library/WaveformBlob.h"

namespace waveformblob
{
juce::MemoryBlock write (const WaveformData& waveform)
{
    juce::MemoryOutputStream out (256);
    out.writeInt (0x4B565242); // "KVRB" as a big-endian number, so the bytes read B R V K
    out.writeInt (3);
    out.writeDouble (waveform.pointsPerSecond);
    out.writeDouble (waveform.timeOffset);
    out.writeInt ((int) waveform.level.size());
    for (const auto* band : { &waveform.level, &waveform.low, &waveform.mid, &waveform.high })
        if (! band->empty())
            out.write (band->data(), band->size());
    out.writeInt ((int) waveform.beats.size());
    for (const float beat : waveform.beats)
        out.writeFloat (beat);
    return out.getMemoryBlock();
}
} // namespace waveformblob
