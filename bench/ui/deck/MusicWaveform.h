#pragma once

#include "core/WaveformData.h"

#include <cmath>
#include <cstdint>
#include <memory>

/** A waveform with music-like detail for the deck view benchmarks: a kick every beat at
    128 BPM, changing bands, 150 points a second. */
inline std::shared_ptr<WaveformData> musicWaveform (double seconds)
{
    auto w = std::make_shared<WaveformData>();
    w->pointsPerSecond = 150.0;
    const auto n = (size_t) (seconds * w->pointsPerSecond);
    for (size_t i = 0; i < n; ++i)
    {
        const double t = (double) i / w->pointsPerSecond;
        const double kick = std::exp (-std::fmod (t, 60.0 / 128.0) * 14.0);
        w->level.push_back ((std::uint8_t) (60 + 190 * kick * (0.6 + 0.4 * std::sin (t * 0.2))));
        w->low.push_back ((std::uint8_t) (230 * kick));
        w->mid.push_back ((std::uint8_t) (90 + 60 * std::sin (t * 3.0)));
        w->high.push_back ((std::uint8_t) (120 * (1.0 - kick)));
    }
    return w;
}
