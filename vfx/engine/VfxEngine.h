#pragma once

#include "audio/AudioEngine.h"
#include "vfx/engine/FeatureSnapshot.h"
#include "vfx/engine/Mapping.h"
#include "vfx/engine/ScriptRepository.h"
#include "vfx/engine/VfxAudioAnalyzer.h"
#include "vfx/engine/VfxAudioTap.h"
#include "vfx/engine/VfxOutputManager.h"
#include "vfx/engine/VfxSceneLibrary.h"

#include <atomic>
#include <functional>
#include <memory>

namespace vfx
{
/** The root of the audio-reactive visuals: builds the script repository, the scene
    library, the output manager, the master audio tap and the feature analyser; feeds the
    outputs with audio features and resolved scenes; holds the live-coding override of one
    script.

    Message thread, except getSnapshot and getDroppedBlocks (any thread).
*/
class VfxEngine
{
public:
    /** Builds everything in the folder "KavroPro/VFX" of the user's application-data folder;
        the script repository and the scene library read their folders in the background. */
    explicit VfxEngine (AudioEngine& engine);
    /** Builds everything in the given visuals folder; with readInBackground the repository
        and the scene library read it on threads of their own (empty until they are done,
        then the outputs' scenes are pushed again), otherwise before the constructor returns. */
    VfxEngine (AudioEngine& engine, const juce::File& visualsFolder, bool readInBackground = false);
    ~VfxEngine();

    /** The visuals folder of the application. */
    static juce::File defaultFolder();

    /** The analyser's latest snapshot; the neutral one without a running analyser. Any thread. */
    FeatureSnapshot getSnapshot() const;
    /** Master blocks the tap had to drop; 0 without an analyser. Any thread. */
    int getDroppedBlocks() const;

    /** Refreshes every layer's source and name from the repository or the live-coding
        override and removes layers whose script no longer exists; returns how many were
        removed. Pinned sources stay. */
    int resolveScene (VisualScene& scene) const;

    /** Sets the live-coding override (an empty script id ends it while still storing the
        values), pushes the scenes again and calls onChange. */
    void setLiveShaderState (const juce::String& scriptId, const juce::String& source, const juce::var& params,
                             const std::vector<Mapping>& mappings);
    /** Ends the live-coding override; nothing happens when none is active. */
    void clearLiveShaderState();

    bool isLiveActive() const noexcept { return liveActive; }

    std::function<void()> onChange;

private:
    AudioEngine& audioEngine;
    std::unique_ptr<VfxAudioTap> audioTap;
    std::unique_ptr<VfxAudioAnalyzer> analyzer;

public:
    std::unique_ptr<ScriptRepository> repository;
    std::unique_ptr<VfxSceneLibrary> sceneLibrary;
    std::unique_ptr<VfxOutputManager> outputManager;

private:
    void pushScenes();

    bool liveActive = false;
    juce::String liveScriptId, liveSource;
    juce::var liveParams;
    std::vector<Mapping> liveMappings;

    // Snapshot readers on other threads see the analyser through this pointer; it is
    // cleared, and its readers waited for, before the analyser goes.
    std::atomic<VfxAudioAnalyzer*> snapshotSource { nullptr };
    mutable std::atomic<int> snapshotReaders { 0 };

    JUCE_DECLARE_NON_COPYABLE (VfxEngine)
};
} // namespace vfx
