/*
 * Tests the object that ties the visuals together: it hooks a tap into the audio engine, reads
 * script packages and scenes from a folder, and supplies the output manager with scenes and
 * snapshots. Most tests prepare the folder first and then build the engine on it, since
 * construction starts the reading. Scene resolving, change notices and output pushes are checked
 * together, because a live script change must set off all of them. The later tests tear the engine
 * down while an audio thread or a folder reading is still busy.
 */
#include "tests/support/TestAudioDevice.h"
#include "tests/support/VisualsFolders.h"
#include "tests/vfx/engine/RepoRig.h"
#include "vfx/engine/VfxEngine.h"

#include <atomic>
#include <thread>

namespace
{
// The folder and the audio engine that a VfxEngine is built on. Members are destroyed in reverse
// order, so the audio engine goes before the folders. Tests create their VfxEngine after the rig,
// and it is therefore gone before either of them.
struct EngineRootRig
{
    EngineRootRig() { device = testdevice::open (audio.deviceManager, 2, 48000.0, 256); }

    vfxtest::RepoRig folders;
    AudioEngine audio { nullptr };
    TestAudioDevice* device = nullptr;
};

// Builds a layer whose name and source are placeholders, so a test can tell what resolving
// replaced. The opacity of 0.25 is there to prove that settings of the layer itself survive.
vfx::VisualLayer layerOf (const juce::String& scriptId, const juce::String& source = "alt", bool pinned = false)
{
    vfx::VisualLayer l;
    l.id = "layer-" + scriptId;
    l.name = "alt";
    l.instance.scriptId = scriptId;
    l.instance.isfSource = source;
    l.instance.pinnedSource = pinned;
    l.opacity = 0.25f;
    return l;
}
} // namespace

TEST (VfxEngineRoot, InstallsItsTapAndTakesItOutAgain)
{
    EngineRootRig rig;
    auto engine = std::make_unique<vfx::VfxEngine> (rig.audio, rig.folders.root);
    EXPECT_NE (rig.audio.masterSink.load(), nullptr);
    EXPECT_TRUE (rig.folders.root.getChildFile ("Scenes").isDirectory());
    EXPECT_TRUE (rig.folders.root.getChildFile ("FactoryScripts/Bass Pulse/visual.fs").existsAsFile());
    // The output manager gets its snapshots through a callback; equal values show that it is
    // connected to this engine.
    EXPECT_EQ (engine->outputManager->snapshotProvider().stereoBalance, engine->getSnapshot().stereoBalance);
    engine.reset();
    // The slot has to be empty again, or the audio callback would push into a tap that no longer
    // exists.
    EXPECT_EQ (rig.audio.masterSink.load(), nullptr);
}

TEST (VfxEngineRoot, ResolvesScenesPinnedOverLiveOverRepositoryAndRemovesMissingScripts)
{
    EngineRootRig rig;
    rig.folders.writePackage ("UserScripts", "U", "user", "User Script", {}, "visual.fs", "void main() {}");
    vfx::VfxEngine engine (rig.audio, rig.folders.root);

    // Seven layers, one for each way a script can be found or missed. resolveScene edits its
    // argument, so each check below works on a new copy of this scene.
    vfx::VisualScene scene;
    scene.layers = { layerOf (""), layerOf ("user"), layerOf ("gone"), layerOf ("user", "fest", true), layerOf ("live"),
                     layerOf ("gone", "fest", true), layerOf ("gone2") };
    auto copy = scene;
    // The result is the number of layers removed: 7 - 3 leaves the 4 checked next. Later layers
    // move up, so the pinned "gone" ends at index 3.
    EXPECT_EQ (engine.resolveScene (copy), 3); // "gone", "live" (not live yet) and "gone2"
    ASSERT_EQ (copy.layers.size(), 4u);
    EXPECT_EQ (copy.layers[0].instance.isfSource, "alt");                 // empty id: untouched
    EXPECT_EQ (copy.layers[1].instance.isfSource, "void main() {}");      // from the repository
    EXPECT_EQ (copy.layers[1].name, "User Script");
    EXPECT_EQ (copy.layers[2].instance.isfSource, "fest");                // pinned keeps its source
    EXPECT_EQ (copy.layers[2].name, "User Script");
    EXPECT_EQ (copy.layers[3].name, "alt");                               // pinned, script gone
    EXPECT_EQ (copy.layers[1].opacity, 0.25f);

    int changes = 0;
    engine.onChange = [&] { ++changes; };
    // The var must hold an object before a property is set, since getDynamicObject returns null
    // for an empty var.
    auto params = juce::var (new juce::DynamicObject());
    params.getDynamicObject()->setProperty ("speed", 2.0);
    engine.setLiveShaderState ("live", "live source", params, { vfx::Mapping {} });
    copy = scene;
    // Now that "live" has a source, only "gone" and "gone2" drop out. Five layers stay, and the
    // live one takes index 3 ahead of the pinned "gone".
    EXPECT_EQ (engine.resolveScene (copy), 2);
    EXPECT_EQ (copy.layers[3].instance.isfSource, "live source");
    // A live script brings source, parameters and mappings but no name, so the layer keeps its
    // own.
    EXPECT_EQ (copy.layers[3].name, "alt");
    EXPECT_EQ ((double) copy.layers[3].instance.params["speed"], 2.0);
    EXPECT_EQ (copy.layers[3].instance.mappings.size(), 1u);
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (engine.outputManager->getPushCount(), 1);

    engine.setLiveShaderState ("user", "live user", {}, {}); // a live script beats the repository, not a pin
    copy = scene;
    engine.resolveScene (copy);
    EXPECT_EQ (copy.layers[1].instance.isfSource, "live user");
    EXPECT_EQ (copy.layers[2].instance.isfSource, "fest");

    engine.setLiveShaderState ({}, "ignored", {}, {}); // an empty id ends it but still pushes
    EXPECT_FALSE (engine.isLiveActive());
    // Three calls of setLiveShaderState, three notices and three pushes: the one with the empty id
    // counts like the others.
    EXPECT_EQ (changes, 3);
    EXPECT_EQ (engine.outputManager->getPushCount(), 3);
    engine.clearLiveShaderState(); // nothing active: nothing happens
    EXPECT_EQ (changes, 3);
    EXPECT_EQ (engine.outputManager->getPushCount(), 3);

    engine.setLiveShaderState ("user", "live user", {}, {});
    engine.clearLiveShaderState();
    // Setting and clearing count once each, 3 + 2 = 5. Clearing is silent only when nothing is
    // live.
    EXPECT_EQ (changes, 5);
    copy = scene;
    engine.resolveScene (copy);
    EXPECT_EQ (copy.layers[1].instance.isfSource, "void main() {}");
}

TEST (VfxEngineRoot, LooksScenesUpByIdFirstMatchWins)
{
    EngineRootRig rig;
    const auto scenes = rig.folders.root.getChildFile ("Scenes");
    // The files must exist before the engine is built, because here it reads the scenes during
    // construction.
    scenes.createDirectory();
    scenes.getChildFile ("a.json").replaceWithText ("{\"id\": \"s\", \"name\": \"Eins\"}");
    scenes.getChildFile ("b.json").replaceWithText ("{\"id\": \"s\", \"name\": \"Zwei\"}");
    vfx::VfxEngine engine (rig.audio, rig.folders.root);
    const auto* found = engine.outputManager->sceneLookup ("s");
    ASSERT_NE (found, nullptr);
    // Compares addresses, not names: the lookup returns the library's own first entry and not a
    // copy. The pointer is good only as long as the scene list stays unchanged.
    EXPECT_EQ (found, &engine.sceneLibrary->scenes.front());
    // Ids are compared with regard to case.
    EXPECT_EQ (engine.outputManager->sceneLookup ("S"), nullptr);
}

TEST (VfxEngineRoot, GoesWhileTheAudioThreadPushesAndAReaderCopiesSnapshots)
{
    EngineRootRig rig;
    for (int round = 0; round < 5; ++round)
    {
        auto engine = std::make_unique<vfx::VfxEngine> (rig.audio, rig.folders.root);
        std::atomic<bool> running { true }, audioRunning { true };
        std::atomic<int> reads { 0 };
        // The reader goes through the engine pointer itself, so it has to be joined before that
        // pointer is reset. The audio thread touches only the device and may run on.
        std::thread reader ([&] {
            while (running)
            {
                const auto s = engine->getSnapshot();
                juce::ignoreUnused (s);
                ++reads;
            }
        });
        std::thread audio ([&] {
            while (audioRunning)
                rig.device->pump();
        });
        // Waiting for 100 copies makes sure that the reader was really at work before the teardown
        // begins.
        while (reads.load() < 100)
            std::this_thread::yield();
        running = false;
        reader.join();
        // The heart of the test: the destructor has to take the tap out of the slot while
        // callbacks are running, and may free it only when none of them still uses it.
        engine.reset(); // the audio thread still pushes into the slot
        audioRunning = false;
        audio.join();
        EXPECT_EQ (rig.audio.masterSink.load(), nullptr);
    }
}

// The program's own engine reads its packages and scenes beside the window: empty at first,
// filled on the message thread once read, and the outputs get their scenes then. A change
// asked for before the reading is done waits for it, so nothing read is lost; an engine that
// goes while it reads stops the reading.
TEST (VfxEngineRoot, ReadsItsFoldersInTheBackgroundAndAChangeWaitsForThem)
{
    EngineRootRig rig;
    rig.folders.writePackage ("UserScripts", "U", "user", "User Script", {}, "visual.fs", "void main() {}");
    ASSERT_TRUE (visualsfolders::write (rig.folders.root, 8, 8));

    auto engine = std::make_unique<vfx::VfxEngine> (rig.audio, rig.folders.root, true);
    int changes = 0;
    // Set before messages are pumped. The notices arrive on the message thread, which is this one,
    // so none can slip by in between.
    engine->onChange = [&] { ++changes; };
    // Taken as a baseline, so that pushes made during construction do not matter to the count
    // below.
    const auto pushes = engine->outputManager->getPushCount();
    // Packages and scenes are read independently and can finish in either order, so both are
    // awaited.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return engine->repository->isLoaded() && ! engine->sceneLibrary->isLoading(); }, 60000));
    EXPECT_EQ (engine->sceneLibrary->scenes.size(), 8u);
    ASSERT_NE (engine->sceneLibrary->find ("scene-3"), nullptr);
    const auto& params = engine->sceneLibrary->find ("scene-3")->layers.at (0).instance.params;
    EXPECT_EQ ((double) params["param_3_42"], 0.42);
    EXPECT_NE (engine->repository->findConst ("user"), nullptr);
    EXPECT_NE (engine->repository->findConst ("00005-aaaa-4bbb-8ccc-imported"), nullptr);
    EXPECT_EQ (changes, 2) << "once for the packages, once for the scenes";
    EXPECT_EQ (engine->outputManager->getPushCount(), pushes + 2);

    // A change right at the start: it waits for the reading, which keeps everything it read.
    engine = std::make_unique<vfx::VfxEngine> (rig.audio, rig.folders.root, true);
    // No messages are pumped between construction and this call. It must therefore finish the
    // reading itself and cannot rely on a notice that would need this thread.
    const auto made = engine->repository->createFromTemplate ("generator", "Neu");
    ASSERT_TRUE (made.ok) << made.error;
    EXPECT_TRUE (engine->repository->isLoaded());
    EXPECT_NE (engine->repository->findConst (made.id), nullptr);
    EXPECT_NE (engine->repository->findConst ("user"), nullptr);
    EXPECT_NE (engine->repository->findConst ("00007-aaaa-4bbb-8ccc-imported"), nullptr);

    // The new engine is complete before the assignment deletes the old one, so two engines share
    // the audio engine and the folder for a moment in each round.
    for (int round = 0; round < 3; ++round)
        engine = std::make_unique<vfx::VfxEngine> (rig.audio, rig.folders.root, true); // gone while reading
    engine.reset();
    // The condition never becomes true, so this simply pumps messages for a while. A late notice
    // that still reached for a deleted engine would show up here.
    pumpMessagesUntil ([] { return false; }, 50); // a notice of a reading that ended is dropped
}
