// A stored waveform blob as the library hands it to the reader.

#include "fuzz/FuzzFiles.h"

#include "core/WaveformData.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (const auto waveform = WaveformData::deserialize (data, size))
        if (waveform->beats.capacity() > size / 4)
            __builtin_trap(); // reserved more beats than the bytes could hold
    return 0;
}
