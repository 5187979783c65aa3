#pragma once

#include "vfx/engine/FeatureSnapshot.h"
#include "vfx/engine/VisualScene.h"

#include <functional>
#include <vector>

namespace vfx
{
/** One output of the visuals: which scene it shows. */
struct OutputConfig
{
    juce::String id;
    juce::String name;
    int source = 0;       ///< 0 the program scene, else a scene of the scene library
    juce::String sceneId; ///< the library scene's id when source is not 0

    static OutputConfig fromVar (const juce::var& v);
    juce::var toVar() const;
};

/** The output side of the visuals: the outputs stored in "outputs.json" and the scenes
    handed to their windows.

    This build opens no output windows yet: the outputs are read and kept, scenes are
    resolved for every output on each push, and nothing is drawn. Message thread, except
    that the snapshot provider may be called from any thread.
*/
class VfxOutputManager
{
public:
    /** Loads the stored outputs from the file (a JSON array of outputs; anything else
        gives none). */
    explicit VfxOutputManager (const juce::File& outputsFile);
    ~VfxOutputManager();

    /** The latest audio features for the output views. */
    std::function<FeatureSnapshot()> snapshotProvider;
    /** A scene of the scene library by id, or null. */
    std::function<const VisualScene*(const juce::String&)> sceneLookup;
    /** Refreshes a copy of a scene before it reaches an output view. */
    std::function<void (VisualScene&)> sceneResolver;

    /** Builds a resolved copy of every open output's scene and hands it to its view. */
    void pushScenes();

    /** Starts a transition of one output to a resolved copy of the scene. */
    void transitionOutputScene (int outputIndex, const VisualScene& scene, double seconds);

    /** The program scene shown by outputs whose source is 0. */
    VisualScene programScene;
    std::vector<OutputConfig> outputs;

    /** Pushes since construction (each call of pushScenes counts). */
    int getPushCount() const noexcept { return pushCount; }

private:
    juce::File file;
    int pushCount = 0;

    JUCE_DECLARE_NON_COPYABLE (VfxOutputManager)
};
} // namespace vfx
