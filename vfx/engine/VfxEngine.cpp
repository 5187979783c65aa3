/*
 * Ties the audio analysis, the scripts, the scenes and the outputs together and decides what
 * source each layer shows. Master audio flows through the tap into the analyser, and the output
 * manager pulls the result through getSnapshot. Scenes go the other way: a finished load or a live
 * edit calls pushScenes, and resolveScene fills each layer from its pinned source, the live
 * override or the repository. Construction ends with the audio path and destruction begins with
 * it, because the parts hold pointers to each other.
 */
#include "vfx/engine/VfxEngine.h"

#include <thread>

namespace vfx
{
juce::File VfxEngine::defaultFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("KavroPro").getChildFile ("VFX");
}

VfxEngine::VfxEngine (AudioEngine& engine) : VfxEngine (engine, defaultFolder(), true) {}

VfxEngine::VfxEngine (AudioEngine& engine, const juce::File& visualsFolder, bool readInBackground) : audioEngine (engine)
{
    // The packages and scenes are the user's, as many as there are: read at start without
    // holding up the window, the outputs get their scenes once they are there.
    repository = std::make_unique<ScriptRepository> (visualsFolder, readInBackground);
    repository->onLoaded = [this] {
        juce::Logger::writeToLog ("VfxEngine: Shader-Pakete gelesen: " + juce::String ((int) repository->scripts.size()));
        pushScenes();
    };
    const auto scenes = visualsFolder.getChildFile ("Scenes");
    sceneLibrary = std::make_unique<VfxSceneLibrary> (scenes);
    scenes.createDirectory();
    if (readInBackground)
        sceneLibrary->loadAllInBackground ([this] {
            juce::Logger::writeToLog ("VfxEngine: Szenen gelesen: " + juce::String ((int) sceneLibrary->scenes.size()));
            pushScenes();
        });
    else
        sceneLibrary->loadAll();

    outputManager = std::make_unique<VfxOutputManager> (visualsFolder.getChildFile ("outputs.json"));
    // These callbacks capture this and reach into the scene library and the repository, so the
    // destructor resets the output manager before either of them.
    outputManager->snapshotProvider = [this] { return getSnapshot(); };
    outputManager->sceneLookup = [this] (const juce::String& id) { return sceneLibrary->find (id); };
    outputManager->sceneResolver = [this] (VisualScene& scene) { resolveScene (scene); };

    audioTap = std::make_unique<VfxAudioTap>();
    analyzer = std::make_unique<VfxAudioAnalyzer> (audioEngine, *audioTap);
    snapshotSource = analyzer.get();
    // The tap joins the audio path only now, when the analyser that uses it exists.
    audioEngine.masterSink.exchange (audioTap.get());
    analyzer->startAnalysis();
}

VfxEngine::~VfxEngine()
{
    // Out of the audio path first: exchange returns once the audio thread has left the tap.
    if (audioEngine.masterSink.load() == audioTap.get())
        audioEngine.masterSink.exchange (nullptr);

    // The output views read snapshots on their own threads: they close before the analyser goes.
    outputManager.reset();

    // The pointer is cleared first and the readers are waited for second. A reader that arrives
    // after the clear finds null and never touches the analyser, so the wait covers just those
    // that loaded the pointer earlier.
    snapshotSource = nullptr;
    while (snapshotReaders.load() != 0)
        std::this_thread::yield();
    if (analyzer != nullptr)
        analyzer->stopAnalysis();
    analyzer.reset();
    audioTap.reset();

    liveMappings.clear();
    liveParams = juce::var();
    sceneLibrary.reset();
    repository.reset();
}

FeatureSnapshot VfxEngine::getSnapshot() const
{
    // Counting up before loading the pointer is what makes the destructor's wait work: either it
    // sees this reader's count, or this reader sees null. With the two steps swapped, the analyser
    // could go between load and count.
    snapshotReaders.fetch_add (1);
    const auto* source = snapshotSource.load();
    const auto snapshot = source != nullptr ? source->getSnapshot() : FeatureSnapshot::neutral();
    snapshotReaders.fetch_sub (1);
    return snapshot;
}

int VfxEngine::getDroppedBlocks() const
{
    snapshotReaders.fetch_add (1);
    const auto* source = snapshotSource.load();
    const int dropped = source != nullptr ? source->getDroppedBlocks() : 0;
    snapshotReaders.fetch_sub (1);
    return dropped;
}

int VfxEngine::resolveScene (VisualScene& scene) const
{
    int removed = 0;
    // Runs from the back, so erasing layer i shifts only layers already handled. With three layers
    // i takes 2, 1 and 0; an empty list never enters the loop.
    for (auto i = scene.layers.size(); i-- > 0;)
    {
        auto& layer = scene.layers[i];
        auto& instance = layer.instance;
        const auto& id = instance.scriptId;
        if (id.isEmpty())
            continue;
        if (instance.pinnedSource)
        {
            if (const auto* script = repository->findConst (id))
                layer.name = script->name;
            continue;
        }
        // The override is asked before the repository, so unsaved code wins over the stored
        // script, and a layer of the live script stays even when the repository does not have it.
        // The layer's name is left as it is.
        if (liveActive && id == liveScriptId)
        {
            instance.isfSource = liveSource;
            instance.params = liveParams;
            instance.mappings = liveMappings;
            continue;
        }
        if (const auto* script = repository->findConst (id))
        {
            instance.isfSource = script->source;
            layer.name = script->name;
            continue;
        }
        scene.layers.erase (scene.layers.begin() + (std::ptrdiff_t) i);
        ++removed;
    }
    return removed;
}

void VfxEngine::pushScenes()
{
    // Null before the constructor has built the manager and after the destructor has reset it;
    // onChange is called in either case.
    if (outputManager != nullptr)
        outputManager->pushScenes();
    if (onChange)
        onChange();
}

void VfxEngine::setLiveShaderState (const juce::String& scriptId, const juce::String& source, const juce::var& params,
                                    const std::vector<Mapping>& mappings)
{
    // All live fields are stored before pushScenes, so a scene resolved from there on sees one
    // consistent set.
    liveActive = scriptId.isNotEmpty();
    liveScriptId = scriptId;
    liveSource = source;
    liveParams = params;
    liveMappings = mappings;
    pushScenes();
}

void VfxEngine::clearLiveShaderState()
{
    if (! liveActive)
        return;
    liveActive = false;
    liveScriptId.clear();
    liveSource.clear();
    liveParams = juce::var();
    liveMappings.clear();
    pushScenes();
}
} // namespace vfx
