#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace vfx
{
/** One rendered frame handed to a sink: RGBA bytes, first row at the top. */
struct VisualFrame
{
    const std::uint8_t* pixels = nullptr;
    int width = 0, height = 0;
    int stride = 0;            ///< bytes per row; 0 or less means width * 4
    double timeSeconds = 0.0;  ///< the producer's scene time
};

/** Where rendered frames go (a recording, a stream). Used from one thread at a time. */
class IVisualOutputSink
{
public:
    virtual ~IVisualOutputSink() = default;

    /** Prepares for frames of width x height at fps; a failure says why. */
    virtual juce::Result start (int width, int height, double fps) = 0;
    virtual void stop() = 0;
    /** True when the frame was taken. */
    virtual bool submitFrame (const VisualFrame& frame) = 0;
    /** 0 idle, 1 running, 2 failed. */
    virtual int state() const = 0;
    /** The name the user sees. */
    virtual juce::String name() const = 0;
};
} // namespace vfx
