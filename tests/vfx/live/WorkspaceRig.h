#pragma once

#include "audio/AudioEngine.h"
#include "tests/support/GlHost.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestAudioDevice.h"
#include "vfx/engine/OutputDisplays.h"
#include "vfx/engine/VfxEngine.h"
#include "vfx/live/VfxLiveWorkspace.h"

#include <gtest/gtest.h>

#include <mutex>

namespace livetest
{
using Head = vfx::OutputDisplays::Display;
using R = juce::Rectangle<int>;

/** A solid colour as ISF source; its literals are the four channels. */
inline juce::String solid (const char* rgba) { return juce::String ("void main() { gl_FragColor = vec4(") + rgba + "); }"; }

/** The engine on a temporary visuals folder with user scripts written by the test, fake
    displays and outputs.json; the workspace is built on demand. */
struct WorkspaceRig
{
    struct Script
    {
        juce::String id, name, categoryJson, source;
    };

    WorkspaceRig (std::vector<Head> heads, const std::vector<Script>& scripts, const juce::String& outputsJson = {})
        : list (std::move (heads))
    {
        vfx::OutputDisplays::provider = [this] { return list; };
        root.createDirectory();
        for (const auto& s : scripts)
        {
            const auto dir = root.getChildFile ("UserScripts").getChildFile (s.id);
            dir.createDirectory();
            dir.getChildFile ("studio.json")
                .replaceWithText ("{\"id\": \"" + s.id + "\", \"name\": \"" + s.name + "\"" + s.categoryJson + "}");
            dir.getChildFile ("visual.fs").replaceWithText (s.source.isNotEmpty() ? s.source : solid ("1.0, 0.0, 0.0, 1.0"));
        }
        if (outputsJson.isNotEmpty())
            root.getChildFile ("outputs.json").replaceWithText (outputsJson);
        testdevice::open (audio.deviceManager, 2, 48000.0, 256);
        engine = std::make_unique<vfx::VfxEngine> (audio, root);
    }

    ~WorkspaceRig()
    {
        workspace.reset();
        engine.reset();
        vfx::OutputDisplays::provider = nullptr;
    }

    vfx::VfxLiveWorkspace& open()
    {
        workspace = std::make_unique<vfx::VfxLiveWorkspace> (*engine);
        return *workspace;
    }

    vfx::VfxOutputManager& outputs() { return *engine->outputManager; }

    /** The centre pixel of a frame the output's window draws after the call. The frame
        callback is installed once per view (before the picture is needed) and stays. */
    GlPixel centreOf (const juce::String& outputId)
    {
        const auto it = outputs().windows.find (outputId);
        if (it == outputs().windows.end() || it->second->view == nullptr)
            return { -1, -1, -1, -1 };
        auto& view = *it->second->view;
        if (! view.onFrameDrawn)
            view.onFrameDrawn = [this, v = &view] (int w, int h) {
                const auto p = GlHost::readPixels (w, h);
                const std::scoped_lock sl (mutex);
                if (v == watched)
                {
                    pixel = GlPixel::at (p, w, w / 2, h / 2);
                    ++frames;
                }
            };
        int start = 0;
        {
            const std::scoped_lock sl (mutex);
            watched = &view;
            start = frames;
        }
        pumpMessagesUntil ([&] { const std::scoped_lock sl (mutex); return frames >= start + 2; }, 30000);
        const std::scoped_lock sl (mutex);
        return frames >= start + 2 ? pixel : GlPixel { -1, -1, -1, -1 };
    }

    /** Waits until the output's window shows the colour. */
    bool shows (const juce::String& outputId, int r, int g, int b)
    {
        return pumpMessagesUntil ([&] { return centreOf (outputId).near (r, g, b, 255, 3); }, 30000);
    }

    std::vector<Head> list;
    TempFolder temp;
    juce::File root = temp.file ("VFX");
    AudioEngine audio { nullptr };
    std::unique_ptr<vfx::VfxEngine> engine;
    std::unique_ptr<vfx::VfxLiveWorkspace> workspace;

private:
    std::mutex mutex;
    const void* watched = nullptr;
    GlPixel pixel;
    int frames = 0;
};
} // namespace livetest
