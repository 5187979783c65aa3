/*
 * Serves script pictures from memory or disk and renders the missing ones one at a time. Paint
 * code calls thumbFor(), which at most queues an id; the timer calls driveThumbnails(), which
 * takes an id from the queue, loads its source, lets it settle and asks for a render. The answer
 * frees the pipeline and puts the new picture into the cache. The queue, the current id and the
 * busy flag are shared by these steps without a lock, so they all have to run on the message
 * thread.
 */
#include "vfx/live/CardThumbnails.h"

#include "core/SafeImage.h"
#include "vfx/engine/ScriptRepository.h"
#include "vfx/engine/VfxOutputManager.h"
#include "vfx/engine/VisualScene.h"

#include <juce_cryptography/juce_cryptography.h>

#include <algorithm>

namespace vfx
{
namespace
{
// The renderer writes at most 1024 px a side; anything larger in the folder is not ours.
constexpr std::int64_t maxPicturePixels = 1024 * 1024;
} // namespace

CardThumbnails::CardThumbnails (ScriptRepository& repo, VfxOutputManager& outputManager, Renderer r)
    : repository (repo), outputs (outputManager), renderer (std::move (r)),
      folder (ScriptRepository::dir (repo.root, "Thumbnails"))
{
}

CardThumbnails::~CardThumbnails () = default;

juce::File CardThumbnails::fileFor (const juce::String& scriptId) const
{
    // An id like "../x" must not reach outside the folder.
    if (VisualScene::isFileStem (scriptId))
        return folder.getChildFile (scriptId + ".png");
    const auto utf8 = scriptId.toUTF8 ();
    // The byte count includes the terminating zero, which is taken off so that only the id itself
    // is hashed. The first 32 hex digits name the file.
    return folder.getChildFile (juce::SHA256 (utf8.getAddress (), utf8.sizeInBytes () - 1).toHexString ().substring (0, 32) +
                                ".png");
}

bool CardThumbnails::mayQueue (const juce::String& id) const
{
    // The current id has already left the queue, so it is checked separately; otherwise a paint
    // during its render would queue it a second time.
    return id.isNotEmpty () && id != thumbnailCurrentId && givenUp.count (id) == 0 &&
           std::find (thumbnailQueue.begin (), thumbnailQueue.end (), id) == thumbnailQueue.end ();
}

juce::Image CardThumbnails::thumbFor (const juce::String& scriptId)
{
    if (scriptId.isEmpty ())
        return {};
    // The cache wins over the file: once a picture is in memory, only a new render replaces it,
    // not a change of the file on disk.
    if (const auto it = thumbnailCache.find (scriptId); it != thumbnailCache.end ())
        return it->second;

    const auto file = fileFor (scriptId);
    if (file.existsAsFile ())
    {
        // A broken file is read once per change of the file, not on every paint.
        const auto modified = file.getLastModificationTime ();
        if (const auto bad = unloadable.find (scriptId); bad != unloadable.end () && bad->second == modified)
            return {};
        if (auto image = safeimage::loadFile (file, maxPicturePixels); image.isValid ())
        {
            unloadable.erase (scriptId);
            return thumbnailCache[scriptId] = image;
        }
        unloadable[scriptId] = modified;
        return {};
    }
    if (mayQueue (scriptId))
        thumbnailQueue.push_back (scriptId);
    return {};
}

void CardThumbnails::driveThumbnails (double nowMs)
{
    // The scan comes before the busy check, so ids on air are queued even while a render is out.
    if (nowMs - thumbnailScanMs > scanIntervalMs)
    {
        // The scripts on air are rendered again and again, whether or not they have a picture.
        thumbnailScanMs = nowMs;
        for (const auto& config : outputs.outputs)
        {
            if (!config.enabled)
                continue;
            const auto scene = outputs.sceneOverrides.find (config.id);
            if (scene == outputs.sceneOverrides.end () || scene->second.layers.empty ())
                continue;
            // Layers are ordered bottom first, so back() is the top layer; it alone stands for the
            // whole scene.
            if (const auto& id = scene->second.layers.back ().instance.scriptId; mayQueue (id))
                thumbnailQueue.push_back (id);
        }
    }

    if (thumbnailBusy)
        return;

    if (thumbnailCurrentId.isEmpty ())
    {
        if (thumbnailQueue.empty ())
            return;
        thumbnailCurrentId = thumbnailQueue.front ();
        thumbnailQueue.pop_front ();
        thumbnailWaitTicks = 0;
        // An id the repository no longer knows is dropped, and the next tick takes the next one.
        // If the renderer already holds this id with the same source, loading and settling are
        // skipped; an edited source counts as new.
        const auto* script = repository.findConst (thumbnailCurrentId);
        if (script == nullptr)
            thumbnailCurrentId.clear ();
        else if (thumbnailCurrentId == thumbnailLoadedId && script->source == thumbnailLoadedSource)
            thumbnailSettleTicks = 0;
        else
        {
            renderer.setSource (script->source);
            thumbnailLoadedId = thumbnailCurrentId;
            thumbnailLoadedSource = script->source;
            thumbnailSettleTicks = settleTicks;
        }
        return; // nothing is captured in the tick that takes an id
    }

    // With settleTicks at 4, a new shader is taken in tick 1, settles in ticks 2 to 5 and can be
    // captured in tick 6 at the earliest.
    if (thumbnailSettleTicks > 0)
    {
        --thumbnailSettleTicks;
        return;
    }

    if (const auto program = renderer.program (); program != Renderer::Program::running)
    {
        // A shader that never compiles must not hold up every other picture; a renderer
        // without frames only delays them.
        if (program == Renderer::Program::failed && ++thumbnailWaitTicks >= giveUpTicks)
        {
            // The source that failed is stored, not just the id, so that sourcesChanged() can tell
            // whether it was edited since. Until then mayQueue() refuses the id.
            givenUp[thumbnailCurrentId] = thumbnailLoadedSource;
            thumbnailCurrentId.clear ();
        }
        return;
    }

    thumbnailBusy = true;
    const auto file = fileFor (thumbnailCurrentId);
    file.getParentDirectory ().createDirectory ();
    // The id and the file are captured by value because the members may change before the answer
    // comes; the weak reference turns a late answer into nothing once this object is gone.
    renderer.render (file, pictureSize,
                     [weak = juce::WeakReference<CardThumbnails> (this), id = thumbnailCurrentId, file] (bool ok)
                     {
                         if (auto* self = weak.get ())
                             self->answer (id, file, ok);
                     });
}

void CardThumbnails::answer (const juce::String& id, const juce::File& file, bool ok)
{
    // Both are reset before the result is looked at, so a failed render frees the pipeline too.
    thumbnailBusy = false;
    thumbnailCurrentId.clear ();
    if (!ok)
        return; // nothing cached: a later paint or scan queues the script again
    if (auto image = safeimage::loadFile (file, maxPicturePixels); image.isValid ())
    {
        // The cache is filled before the callback runs, so a listener that calls thumbFor() at
        // once gets the new picture.
        thumbnailCache[id] = image;
        unloadable.erase (id);
        if (onPictureChanged)
            onPictureChanged (id);
    }
}

void CardThumbnails::sourcesChanged ()
{
    // Entries of deleted scripts go as well. Nothing is queued here; the next paint or scan does
    // that.
    for (auto it = givenUp.begin (); it != givenUp.end ();)
    {
        const auto* script = repository.findConst (it->first);
        if (script == nullptr || script->source != it->second)
            it = givenUp.erase (it);
        else
            ++it;
    }
}
} // namespace vfx
