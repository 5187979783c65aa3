#include "gif/GifDecoder.h"

// Placeholder until the giflib decoder lands: reads nothing.
namespace media
{
    std::vector<Frame> loadFrames (const juce::File&) { return {}; }
}
