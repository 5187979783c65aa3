#include "vfx/engine/VfxEngine.h"

namespace vfx
{
VfxEngine::VfxEngine (AudioEngine& engine) : audioEngine (engine) { audioEngine.masterSink.exchange (&tap); }

VfxEngine::~VfxEngine()
{
    // Only our own tap is taken out; a sink someone installed after it stays.
    if (audioEngine.masterSink.load() == &tap)
        audioEngine.masterSink.exchange (nullptr);
}
} // namespace vfx
