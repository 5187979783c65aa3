#include "core/SafeImage.h"

// Placeholder until the bounded PNG and JPEG decoders land: decodes nothing.
namespace safeimage
{
    juce::Image decode (const void*, std::size_t, std::int64_t) { return {}; }

    juce::Image loadFile (const juce::File&, std::int64_t) { return {}; }
}
