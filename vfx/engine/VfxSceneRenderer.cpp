#include "vfx/engine/VfxSceneRenderer.h"

#include <algorithm>
#include <set>

namespace vfx
{
using namespace juce::gl;

VfxSceneRenderer::VfxSceneRenderer (juce::OpenGLContext& glContext, int maxTargetWidth, int maxTargetHeight)
    : context (glContext), compositor (glContext)
{
    pool.maxWidth = maxTargetWidth;
    pool.maxHeight = maxTargetHeight;
}

void VfxSceneRenderer::initialise() { initialised = compositor.initialise(); }

void VfxSceneRenderer::shutdown()
{
    for (auto& [id, inst] : instances)
    {
        juce::ignoreUnused (id);
        inst->backend.shutdown();
    }
    instances.clear();
    compositor.shutdown();
    pool.releaseAll();
    initialised = false;
}

void VfxSceneRenderer::syncInstances()
{
    dirty = false;

    std::set<juce::String> ids;
    for (const auto& layer : scene.layers)
        ids.insert (layer.id);
    for (auto it = instances.begin(); it != instances.end();)
    {
        if (ids.count (it->first) != 0)
        {
            ++it;
            continue;
        }
        it->second->backend.shutdown();
        it = instances.erase (it);
    }

    for (const auto& layer : scene.layers)
    {
        auto& inst = instances[layer.id];
        if (inst == nullptr)
        {
            inst = std::make_unique<Inst> (context);
            inst->backend.initialise();
        }
        const auto meta = isf::parse (layer.instance.isfSource);
        const auto hash = juce::String ((juce::int64) layer.instance.isfSource.hashCode64());
        if (hash != inst->sourceHash)
        {
            inst->backend.compileFragment (isf::buildFragmentSource (meta));
            inst->backend.passes = meta.passes;
            inst->sourceHash = hash;
            ++compileCount;
        }
        inst->baseUniforms = paramsToUniforms (meta, layer.instance.params);
        inst->engine.setMappings (layer.instance.mappings);
    }
}

void VfxSceneRenderer::render (const FeatureSnapshot& snapshot, int width, int height, double timeSeconds, double dtSeconds)
{
    const GLuint callerTarget = gldraw::boundFramebuffer();
    if (! initialised)
        return;
    if (dirty)
        syncInstances();

    const int w = std::max (1, width), h = std::max (1, height);
    const bool anySolo = std::any_of (scene.layers.begin(), scene.layers.end(), [] (const VisualLayer& l) { return l.solo; });

    drawn.clear(); // keeps its storage: a steady frame allocates nothing
    bool anyActive = false;
    for (const auto& layer : scene.layers)
    {
        if (! layer.visible || layer.mute || (anySolo && ! layer.solo))
            continue;
        anyActive = true;
        const auto found = instances.find (layer.id);
        auto* entry = found != instances.end() ? pool.acquire (context, w, h) : nullptr;
        if (entry == nullptr)
            continue;
        auto& inst = *found->second;
        // A visual whose every pass has a target of its own never draws here: what it leaves
        // is transparent, not a picture of the entry's last use.
        gldraw::bindAndClear (entry->frameBuffer->getFrameBufferID(), w, h, 0.0f, 0.0f, 0.0f, 0.0f);
        inst.engine.evaluateInto (inst.baseUniforms, snapshot, dtSeconds, inst.backend.staticUniforms);
        inst.backend.render (snapshot, w, h, timeSeconds);
        glBindFramebuffer (GL_FRAMEBUFFER, callerTarget);
        drawn.push_back ({ &layer, entry->frameBuffer->getTextureID() });
    }

    if (! anyActive)
    {
        gldraw::bindAndClear (callerTarget, w, h, 0.0f, 0.0f, 0.0f, 1.0f);
        return;
    }

    // Layers blend bottom to top over opaque black, between two pooled targets; the top one
    // blends straight into the caller's framebuffer. Without the targets that takes (or with
    // no layer target at all) nothing is drawn: the caller's framebuffer keeps its picture
    // rather than showing black or the lower layers alone.
    VfxRenderTargetPool::Entry* spare[2] = { nullptr, nullptr };
    const size_t needed = drawn.empty() ? 0 : std::min<size_t> (2, drawn.size() - 1);
    bool accumulates = ! drawn.empty();
    for (size_t i = 0; i < needed && accumulates; ++i)
        accumulates = (spare[i] = pool.acquire (context, w, h)) != nullptr;
    if (! accumulates)
        drawn.clear();
    else
        gldraw::bindAndClear (callerTarget, w, h, 0.0f, 0.0f, 0.0f, 1.0f);
    GLuint accumulated = compositor.opaqueBlack();
    for (size_t i = 0; i < drawn.size(); ++i)
    {
        const bool top = i + 1 == drawn.size();
        auto* into = spare[i % 2];
        glBindFramebuffer (GL_FRAMEBUFFER, top ? callerTarget : into->frameBuffer->getFrameBufferID());
        glViewport (0, 0, w, h);
        compositor.composite (accumulated, drawn[i].texture, drawn[i].layer->blend, drawn[i].layer->opacity);
        if (! top)
            accumulated = into->frameBuffer->getTextureID();
    }

    glBindFramebuffer (GL_FRAMEBUFFER, callerTarget);
    pool.releaseFrame();
    glActiveTexture (GL_TEXTURE0);
}
} // namespace vfx
