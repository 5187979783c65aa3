#pragma once

#include "tests/support/AllocationCounter.h"
#include "vfx/editors/VfxProgramView.h"
#include "vfx/engine/ScriptTemplates.h"

#include <atomic>
#include <cstdint>
#include <initializer_list>

namespace editortest
{
/** The program view counting the heap allocations and frees of the frames begun while
    `measuring` is set (on its GL thread). */
struct CountingProgramView : vfx::VfxProgramView
{
    void renderOpenGL() override
    {
        const bool measured = measuring;
        const AllocationCounter counter;
        VfxProgramView::renderOpenGL();
        if (measured)
        {
            allocations += counter.allocations();
            frees += counter.deallocations();
            ++measuredFrames;
        }
    }

    std::atomic<bool> measuring { false };
    std::atomic<std::int64_t> allocations { 0 }, frees { 0 };
    std::atomic<int> measuredFrames { 0 };
};

/** A scene of the named built-in visuals, each layer blended over the one below at 0.8. */
inline vfx::VisualScene builtInScene (const juce::String& id, std::initializer_list<const char*> names)
{
    vfx::VisualScene scene;
    scene.id = id;
    for (const auto* name : names)
        for (const auto& shader : vfx::factory::builtInShaders())
            if (shader.name == name)
            {
                vfx::VisualLayer layer;
                layer.id = id + "-" + name;
                layer.instance.isfSource = shader.source;
                layer.blend = scene.layers.empty() ? 0 : 1;
                layer.opacity = 0.8f;
                scene.layers.push_back (layer);
            }
    return scene;
}
} // namespace editortest
