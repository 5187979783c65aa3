#pragma once

#include "vfx/engine/FeatureSnapshot.h"
#include "vfx/engine/OutputConfig.h"
#include "vfx/engine/VfxOutputWindow.h"
#include "vfx/engine/VisualScene.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace vfx
{
/** Everything that puts visuals on physical displays: the outputs and the virtual canvas
    stored in "outputs.json", one window per enabled output whose display exists, the
    program scene and the per-output scene overrides.

    Construction reads the file and opens no window; windows follow the first
    refreshWindows (after any add, update, reopening, window close or display change). The
    display layout is polled once a second. Message thread, except that the snapshot
    provider is called from the views' GL threads.
*/
class VfxOutputManager : private juce::Timer
{
public:
    struct DisplayInfo
    {
        juce::String name; ///< "Display " and its number from 1
        int width = 0, height = 0;
        bool isPrimary = false;
    };

    struct OutputStats
    {
        bool valid = false, hasError = false;
        float fps = 0, frameMs = 0;
    };

    explicit VfxOutputManager (const juce::File& outputsFile);
    /** Closes every output window; saves nothing. */
    ~VfxOutputManager() override;

    std::function<void()> onOutputsChanged;
    /** The latest audio features for the output views. */
    std::function<FeatureSnapshot()> snapshotProvider;
    /** A scene of the scene library by id, or null. */
    std::function<const VisualScene*(const juce::String&)> sceneLookup;
    /** Completes a copy of a scene before it reaches an output view. */
    std::function<void (VisualScene&)> sceneResolver;

    void load();
    /** Writes the canvas and outputs; a failed write leaves one log line. */
    void save();
    /** For the program's start, which opens no output window and has no visual to show on
        one: every output read as enabled is switched off and, when there was one, saved,
        so that the file, the tiles and the screen agree. */
    void switchAllOff();

    juce::String displaySignature() const;
    std::vector<DisplayInfo> displays() const;
    double programAspect() const;
    OutputConfig* findConfig (const juce::String& id);
    OutputStats statsForDisplay (int displayIndex);
    void setCalibrateEdit (const juce::String& id, bool on);

    /** Hands every open window a resolved copy of its current scene. */
    void pushScenes();
    /** Makes the scene the output's override and blends to it on its window. */
    void transitionOutputScene (const juce::String& id, const VisualScene& scene, TransitionType type, double seconds);
    /** Brings the windows in line with the outputs and pushes settings and scenes. */
    void refreshWindows();
    /** Closes and reopens one output's window. */
    void refreshOutputWindow (const juce::String& id);

    juce::String addOutput (int displayIndex);
    void updateOutput (const OutputConfig& config);
    void removeOutput (const juce::String& id);

    /** Pushes since construction (each call of pushScenes counts). */
    int getPushCount() const noexcept { return pushCount; }

    juce::File outputsFile;
    std::vector<OutputConfig> outputs;
    bool canvasEnabled = false;
    int canvasWidth = 3840, canvasHeight = 1080;
    std::map<juce::String, std::unique_ptr<VfxOutputWindow>> windows;
    VisualScene programScene;
    std::map<juce::String, VisualScene> sceneOverrides;
    juce::String lastDisplaySignature;

    /** The display poll, also called by tests instead of waiting a second. */
    void timerCallback() override;

private:
    void pushSettings (VfxOutputWindow& window, const OutputConfig& config);
    void installEditHandlers (VfxOutputView& view, const juce::String& id);
    void writeBack (const juce::String& id, const std::function<void (Calibration&)>& change);
    void repairIds();

    int pushCount = 0;
    juce::WeakReference<VfxOutputManager>::Master masterReference;
    friend class juce::WeakReference<VfxOutputManager>;

    JUCE_DECLARE_NON_COPYABLE (VfxOutputManager)
};
} // namespace vfx
