#pragma once

#include "audio/AudioEngine.h"

#include <memory>

namespace vfx
{
/** The root of the visuals engine (a stand-in until the engine lands: it installs its
    master-audio tap in the audio engine, which receives and drops every block, and takes it
    out again when it goes). Message thread.
*/
class VfxEngine
{
public:
    /** Installs the audio tap in the engine. */
    explicit VfxEngine (AudioEngine& audioEngine);

    /** Takes the tap out of the engine; the audio thread has left it when this returns. */
    ~VfxEngine();

private:
    class Tap : public AudioEngine::MasterAudioSink
    {
    public:
        void pushMasterBlock (const float*, const float*, int) override {}
    };

    AudioEngine& audioEngine;
    Tap tap;

    JUCE_DECLARE_NON_COPYABLE (VfxEngine)
};
} // namespace vfx
