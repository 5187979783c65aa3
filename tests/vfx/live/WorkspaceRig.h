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

    /** The centre pixel of a frame that the output's current window draws after the call,
        or -1s when none comes within the time. The window can be made anew while this
        waits (a drop on a display without an output refreshes it 350 ms later): the wait
        follows whichever window the output has, never a closed one. */
    GlPixel centreOf (const juce::String& outputId, int timeoutMs = 30000)
    {
        std::shared_ptr<Frames> counted;
        int start = 0;
        GlPixel pixel { -1, -1, -1, -1 };
        const bool drawn = pumpMessagesUntil ([&] {
            if (! watch (outputId))
                return false;
            const std::scoped_lock sl (watched->mutex);
            if (counted != watched) // another window: count its frames from here
            {
                counted = watched;
                start = watched->frames;
            }
            pixel = watched->pixel;
            return watched->frames >= start + 2;
        }, timeoutMs);
        return drawn ? pixel : GlPixel { -1, -1, -1, -1 };
    }

    /** Waits until the output's window shows the colour, 30 s at most in all. */
    bool shows (const juce::String& outputId, int r, int g, int b)
    {
        const auto end = juce::Time::getMillisecondCounter() + 30000;
        for (auto now = juce::Time::getMillisecondCounter(); now < end; now = juce::Time::getMillisecondCounter())
            if (centreOf (outputId, (int) (end - now)).near (r, g, b, 255, 3))
                return true;
        return false;
    }

    std::vector<Head> list;
    TempFolder temp;
    juce::File root = temp.file ("VFX");
    AudioEngine audio { nullptr };
    std::unique_ptr<vfx::VfxEngine> engine;
    std::unique_ptr<vfx::VfxLiveWorkspace> workspace;

private:
    /** What one window's frames leave for the test; its callback holds it, so it lives as
        long as that window draws. */
    struct Frames
    {
        std::mutex mutex;
        int frames = 0;
        GlPixel pixel { -1, -1, -1, -1 };
    };

    /** Makes sure the output's current view has a frame callback (put in on the view's own
        GL thread, which reads it); false while the output has no window that can draw. */
    bool watch (const juce::String& outputId)
    {
        const auto it = outputs().windows.find (outputId);
        auto* view = it != outputs().windows.end() && it->second != nullptr ? it->second->view : nullptr;
        if (view == nullptr || ! view->getContext().isAttached())
            return false;
        if (view != watchedView.getComponent())
        {
            watchedView = view;
            watched = std::make_shared<Frames>();
            view->getContext().executeOnGLThread (
                [view, frames = watched] (juce::OpenGLContext&) {
                    view->onFrameDrawn = [frames] (int w, int h) {
                        const auto p = GlHost::readPixels (w, h);
                        const std::scoped_lock sl (frames->mutex);
                        frames->pixel = GlPixel::at (p, w, w / 2, h / 2);
                        ++frames->frames;
                    };
                },
                false);
        }
        return true;
    }

    // A closed window clears the pointer, even when a new one takes its address.
    juce::Component::SafePointer<vfx::VfxOutputView> watchedView;
    std::shared_ptr<Frames> watched;
};
} // namespace livetest
