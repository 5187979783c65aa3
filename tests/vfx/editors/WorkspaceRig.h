#pragma once

#include "tests/support/TempFolder.h"
#include "tests/support/TestAudioDevice.h"
#include "vfx/editors/VfxScenesWorkspace.h"
#include "vfx/engine/ScriptRepository.h"
#include "vfx/engine/VfxEngine.h"
#include "vfx/engine/VfxSceneLibrary.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace editortest
{
/** A real visuals engine with the factory shaders in a temporary home, and a workspace on it
    whose clock and beat counters the test moves. The workspace's own timer is stopped: the
    test ticks it. */
struct WorkspaceRig
{
    WorkspaceRig() { testdevice::open (audio.deviceManager, 2, 48000.0, 256); }

    juce::File folder() const { return home.get().getChildFile ("VFX"); }

    vfx::VfxEngine& engine()
    {
        if (visuals == nullptr)
            visuals = std::make_unique<vfx::VfxEngine> (audio, folder());
        return *visuals;
    }

    /** The workspace on the engine; OSC stays off unless a port is given. */
    vfx::VfxScenesWorkspace& open (int oscPort = 0)
    {
        workspace = std::make_unique<vfx::VfxScenesWorkspace> (
            engine(), [this] { return nowMs.load(); },
            [this]
            {
                auto s = vfx::FeatureSnapshot::neutral();
                s.beatCount = beat;
                s.barCount = bar;
                return s;
            },
            oscPort);
        workspace->stopTimer();
        workspace->setSize (1200, 700);
        return *workspace;
    }

    /** Advances the clock and ticks the workspace once. */
    void tick (double ms = 1000.0 / 60.0)
    {
        nowMs = nowMs + ms;
        workspace->timerCallback();
    }

    /** A stored scene in the library (file and memory), as the user saved it earlier. */
    juce::String storeScene (const juce::String& name)
    {
        vfx::VisualScene s;
        s.id = "stored-" + juce::String (engine().sceneLibrary->scenes.size() + 1);
        s.name = name;
        engine().sceneLibrary->getFolder().createDirectory();
        s.writeToFile (engine().sceneLibrary->getFolder().getChildFile (s.id + ".json"));
        engine().sceneLibrary->scenes.push_back (s);
        return s.id;
    }

    TempHome home;
    AudioEngine audio { nullptr };
    std::unique_ptr<vfx::VfxEngine> visuals;
    std::atomic<double> nowMs { 100000.0 };
    std::int64_t beat = 0, bar = 0;
    std::unique_ptr<vfx::VfxScenesWorkspace> workspace;
};
} // namespace editortest
