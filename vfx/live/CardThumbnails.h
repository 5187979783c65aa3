#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <deque>
#include <functional>
#include <map>

namespace vfx
{
class ScriptRepository;
class VfxOutputManager;

/** The pictures of the shaders on library cards, show cards and monitor tiles: a memory
    cache backed by one square PNG per script in the folder "Thumbnails" of the visuals
    folder, and a pipeline that renders missing pictures one at a time through an
    off-screen renderer, advanced by the owner's timer. The scripts on enabled outputs are
    rendered again every half second, so a tile's still picture follows its output.

    A shader that does not compile is given up after giveUpTicks and not tried again until
    its source changes (while the renderer draws no frames, the pipeline just waits); a picture file that exists but does not load
   is not rendered again from thumbFor (and not read again until the file changes).

    Message thread only. The render runs on the renderer's GL thread; its answer comes back
    on the message thread and does nothing once this object is gone.
*/
class CardThumbnails
{
public:
    /** What the pipeline needs of its renderer (in the program, a shader preview). */
    struct Renderer
    {
        /** Gives the renderer a new shader source; it compiles on the renderer's thread. */
        std::function<void (const juce::String& source)> setSource;
        enum class Program
        {
            waiting, ///< the last source has not been compiled yet (no frames, or not yet)
            running, ///< the last source runs
            failed   ///< the last source did not compile
        };
        /** The state of the program of the last source given. */
        std::function<Program ()> program;
        /** Renders the running program into a square PNG file of size × size pixels and calls
            done(written) later on the message thread. */
        std::function<void (const juce::File& file, int size, std::function<void (bool)> done)> render;
    };

    static constexpr int pictureSize = 384;
    static constexpr int settleTicks = 4;  ///< ticks a new shader runs before it is captured
    static constexpr int giveUpTicks = 16; ///< ticks a failed shader is waited for before it is given up
    static constexpr double scanIntervalMs = 500.0;

    CardThumbnails (ScriptRepository& repository, VfxOutputManager& outputs, Renderer renderer);
    ~CardThumbnails ();

    /** The picture of a script, or an invalid image while there is none. Called from paint
        code: a cached picture costs one lookup; otherwise the file is read when it exists,
        and a script without a file is queued for rendering (once). Never renders. */
    juce::Image thumbFor (const juce::String& scriptId);

    /** One step of the render pipeline; the owner's timer calls it on every tick (8 Hz)
        with juce::Time::getMillisecondCounterHiRes(). */
    void driveThumbnails (double nowMs);

    /** After the repository changed: scripts given up on may be tried again once their
        source differs from the one that failed. */
    void sourcesChanged ();

    /** The picture file of a script: its id followed by ".png" in the "Thumbnails" folder;
        an id that cannot name a file is replaced by a hash of it. */
    juce::File fileFor (const juce::String& scriptId) const;

    /** Called when a rendered picture of the script went into the cache. */
    std::function<void (const juce::String& scriptId)> onPictureChanged;

    //==============================================================================
    // The pipeline's state: idle (no current id) → settling → waiting for a program →
    // requested (busy) → idle when the answer comes.
    std::map<juce::String, juce::Image> thumbnailCache; ///< replaced by newer renders, never removed
    std::deque<juce::String> thumbnailQueue;            ///< an id is never in it twice
    juce::String thumbnailCurrentId;                    ///< the script being prepared or rendered
    int thumbnailSettleTicks = 0;
    int thumbnailWaitTicks = 0;                            ///< ticks the current shader has spent failed
    bool thumbnailBusy = false;                            ///< a render is out and its answer has not come
    juce::String thumbnailLoadedId, thumbnailLoadedSource; ///< what the renderer holds
    double thumbnailScanMs = 0.0;                          ///< last scan of the outputs
    std::map<juce::String, juce::String> givenUp;          ///< script id → the source that never ran

private:
    bool mayQueue (const juce::String& id) const;
    void answer (const juce::String& id, const juce::File& file, bool ok);

    ScriptRepository& repository;
    VfxOutputManager& outputs;
    Renderer renderer;
    const juce::File folder;
    std::map<juce::String, juce::Time> unloadable; ///< script id → time of a file that did not load

    JUCE_DECLARE_WEAK_REFERENCEABLE (CardThumbnails)
    JUCE_DECLARE_NON_COPYABLE (CardThumbnails)
};
} // namespace vfx
