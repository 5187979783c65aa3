#pragma once

#include "audio/AudioEngine.h"
#include "tests/support/Signals.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestAudioDevice.h"
#include "vfx/engine/VfxAudioAnalyzer.h"
#include "vfx/engine/VfxAudioTap.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace vfxtest
{
/** The audio engine on the stereo test device with the visuals tap installed as its master
    sink and an analyser that does not run until a test starts it. Deck 0 plays through
    the crossfader untouched, so the tap receives the deck's samples as they are. */
struct EngineRig
{
    explicit EngineRig (double rate = 48000.0, int block = 256)
    {
        device = testdevice::open (engine.deviceManager, 2, rate, block);
        engine.crossfaderAssign[0] = 1;
        engine.masterSink.exchange (&tap);
    }

    ~EngineRig()
    {
        engine.masterSink.exchange (nullptr);
        analyzer.stopAnalysis();
    }

    /** Deck 0 plays the buffer from its start; the track's rate is the device's. */
    void play (const juce::AudioBuffer<float>& buffer)
    {
        auto track = std::make_shared<LoadedTrack>();
        track->buffer = buffer;
        track->sampleRate = device->getCurrentSampleRate();
        track->lengthSamples = buffer.getNumSamples();
        track->lengthSeconds = buffer.getNumSamples() / track->sampleRate;
        track->title = "tone";
        engine.getDeck (0).injectTrackForTesting (std::move (track));
        engine.getDeck (0).pushCommand ({ Deck::Command::play, 1.0 });
    }

    void pumpFrames (int frames)
    {
        for (int done = 0; done < frames; done += device->getCurrentBufferSizeSamples())
            device->pump();
    }

    /** Waits until the running analyser has drained the tap and published a snapshot from a
        pass that began afterwards; returns that snapshot. */
    vfx::FeatureSnapshot settle()
    {
        const auto waitFor = [] (const std::function<bool()>& done)
        {
            const auto end = juce::Time::getMillisecondCounter() + 20000;
            while (! done() && juce::Time::getMillisecondCounter() < end)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            return done();
        };
        EXPECT_TRUE (waitFor ([this] { return tap.getNumReady() == 0; }));
        // The pass that took the last frames may still be analysing; the one after next began
        // after it had published.
        const auto seen = analyzer.getSnapshot().frameIndex;
        EXPECT_TRUE (waitFor ([&] { return analyzer.getSnapshot().frameIndex >= seen + 2; }));
        return analyzer.getSnapshot();
    }

    AudioEngine engine { nullptr };
    TestAudioDevice* device = nullptr;
    vfx::VfxAudioTap tap;
    vfx::VfxAudioAnalyzer analyzer { engine, tap };
};
} // namespace vfxtest
