#pragma once

#include "audio/AudioEngine.h"
#include "look/ZelLookAndFeel.h"
#include "tests/support/GlHost.h"
#include "tests/support/Modals.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestAudioDevice.h"
#include "vfx/engine/VfxEngine.h"
#include "vfx/engine/VisualScene.h"
#include "vfx/studio/VfxStudioComponent.h"

#include <gtest/gtest.h>

#include <mutex>

namespace studiotest
{
/** A visual with a float input "level" (DEFAULT 0.5) shown as red and the literal 0.25 as
    blue; its body starts on line 3. */
inline juce::String levelVisual (const juce::String& blue = "0.25")
{
    return "/*{ \"INPUTS\": [ { \"NAME\": \"level\", \"TYPE\": \"float\", \"DEFAULT\": 0.5 } ] }*/\n"
           "void main() {\n"
           "    gl_FragColor = vec4(level, 0.0, " + blue + ", 1.0);\n"
           "}\n";
}

/** The visuals engine in a temporary HOME with user visuals written by the test and,
    optionally, the factory visuals hidden; the studio is built on demand with its timer
    stopped, so tests tick it themselves. */
struct WorkbenchRig
{
    struct Script
    {
        juce::String id, name, source;
    };

    explicit WorkbenchRig (const std::vector<Script>& scripts = {}, bool hideFactory = false, const juce::String& outputsJson = {})
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
        root.createDirectory();
        for (const auto& s : scripts)
        {
            const auto dir = root.getChildFile ("UserScripts").getChildFile (s.id);
            dir.createDirectory();
            dir.getChildFile ("studio.json").replaceWithText ("{\"id\": \"" + s.id + "\", \"name\": \"" + s.name + "\"}");
            dir.getChildFile ("visual.fs").replaceWithText (s.source.isNotEmpty() ? s.source : levelVisual(), false, false, "\n");
        }
        if (outputsJson.isNotEmpty())
            root.getChildFile ("outputs.json").replaceWithText (outputsJson);
        testdevice::open (audio.deviceManager, 2, 48000.0, 256);
        // Read before the test goes on; the program reads its folder beside the window.
        engine = std::make_unique<vfx::VfxEngine> (audio, vfx::VfxEngine::defaultFolder(), false);
        if (hideFactory)
        {
            for (const auto& s : repo().scripts)
                if (s.builtIn)
                    repo().hiddenIds.add (s.id);
            repo().saveHidden();
            repo().refresh();
        }
    }

    ~WorkbenchRig()
    {
        modals::closeAll();
        studio.reset();
        engine.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    vfx::VfxStudioComponent& open (int width = 1000, int height = 640)
    {
        studio = std::make_unique<vfx::VfxStudioComponent> (*engine);
        studio->stopTimer();
        studio->setSize (width, height);
        return *studio;
    }

    /** Puts the studio on the desktop, so its preview renders. */
    void show()
    {
        studio->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        studio->setVisible (true);
    }

    vfx::ScriptRepository& repo() { return *engine->repository; }
    vfx::VisualScript stored (const juce::String& id) { return repo().find (id).value_or (vfx::VisualScript {}); }

    /** What an output playing the visual would render now. */
    vfx::VisualInstance played (const juce::String& id)
    {
        vfx::VisualScene scene;
        scene.layers.emplace_back();
        scene.layers[0].instance.scriptId = id;
        engine->resolveScene (scene);
        return scene.layers.empty() ? vfx::VisualInstance {} : scene.layers[0].instance;
    }

    /** The open dialog, answered after fill ran on it. */
    bool answer (int result, const std::function<void (juce::AlertWindow&)>& fill = {})
    {
        auto* window = modals::waitFor<juce::AlertWindow>();
        if (window == nullptr)
            return false;
        if (fill)
            fill (*window);
        window->exitModalState (result);
        runPostedMessages(); // the dialog's answer is delivered as a message
        return true;
    }

    ZelLookAndFeel look;
    TempHome home;
    juce::File root = vfx::VfxEngine::defaultFolder();
    AudioEngine audio { nullptr };
    std::unique_ptr<vfx::VfxEngine> engine;
    std::unique_ptr<vfx::VfxStudioComponent> studio;
};

/** Keeps the preview's latest frame for pixel checks and screenshots. The frame callback
    stays installed for the preview's life (replacing it while the GL thread may call it
    would race); it writes into state shared with the tap. */
struct FrameTap
{
    struct Frames
    {
        std::mutex mutex;
        std::vector<juce::uint8> last;
        int width = 0, height = 0;
    };

    explicit FrameTap (vfx::VfxPreviewComponent& p) : preview (p)
    {
        preview.onFrameDrawn = [shared = frames] (int w, int h)
        {
            auto pixels = GlHost::readPixels (w, h);
            const std::scoped_lock sl (shared->mutex);
            shared->last = std::move (pixels);
            shared->width = w;
            shared->height = h;
        };
    }

    /** The centre of a frame begun after the call. */
    GlPixel centre()
    {
        const int start = preview.framesDrawn;
        EXPECT_TRUE (pumpMessagesUntil ([&] { return preview.framesDrawn >= start + 2; }, 30000));
        const std::scoped_lock sl (frames->mutex);
        return frames->last.empty() ? GlPixel { -1, -1, -1, -1 }
                                    : GlPixel::at (frames->last, frames->width, frames->width / 2, frames->height / 2);
    }

    bool shows (int r, int g, int b)
    {
        return pumpMessagesUntil ([&] { return centre().near (r, g, b, 255, 3); }, 30000);
    }

    juce::Image image()
    {
        centre();
        const std::scoped_lock sl (frames->mutex);
        return GlHost::toImage (frames->last, frames->width, frames->height);
    }

    vfx::VfxPreviewComponent& preview;
    std::shared_ptr<Frames> frames = std::make_shared<Frames>();
};
} // namespace studiotest
