/*
 * Checks the single-scene view in two ways: with plain colours, where pixels and the upload
 * counter show which scene arrived, and with a built-in script of a real engine. In the second
 * case the scene first goes through the engine to get its source, and the view then asks the
 * engine for a feature snapshot as it draws.
 */
#include "tests/support/TestAudioDevice.h"
#include "tests/vfx/editors/ViewRig.h"
#include "vfx/editors/VfxSceneView.h"
#include "vfx/engine/VfxEngine.h"
#include "vfx/engine/ScriptRepository.h"

using editortest::isColour;
using editortest::solidScene;
using SceneRig = editortest::GlViewRig<vfx::VfxSceneView>;

TEST (GlSceneView, ShowsTheLastOfSeveralScenesHandedOverOnce)
{
    // All three scenes are set before the first picture is read, so just the last, with green 140,
    // may cost an upload.
    SceneRig rig (32, 20, [] (vfx::VfxSceneView& view) {
        for (int g : { 40, 90, 140 })
            view.setScene (solidScene (20, g, 200));
    });
    EXPECT_TRUE (isColour (rig.centre(), 20, 140, 200));
    EXPECT_EQ (rig.view.sceneUploads, 1);

    rig.view.setScene (solidScene (250, 250, 10));
    EXPECT_TRUE (isColour (rig.centre(), 250, 250, 10));
    EXPECT_EQ (rig.view.sceneUploads, 2);
}

TEST (GlSceneView, RendersAFactoryScriptOfTheEngineWithItsFeatures)
{
    TempHome home;
    AudioEngine audio { nullptr };
    testdevice::open (audio.deviceManager, 2, 48000.0, 256);
    vfx::VfxEngine engine (audio, home.get().getChildFile ("VFX"));
    ASSERT_FALSE (engine.repository->scripts.empty());

    vfx::VisualScene scene;
    scene.id = "factory";
    // Takes the first built-in script alone, since the scene has a layer from then on.
    for (const auto& script : engine.repository->scripts)
        if (script.builtIn && scene.layers.empty())
        {
            vfx::VisualLayer layer;
            layer.id = "layer-1";
            layer.instance.scriptId = script.id;
            scene.layers.push_back (layer);
        }
    // The layer carries just a script id; this call fills in the source the view needs, so it has
    // to come before the scene is handed over.
    ASSERT_EQ (engine.resolveScene (scene), 0);
    ASSERT_TRUE (scene.layers[0].instance.isfSource.isNotEmpty());

    std::atomic<int> provided { 0 };
    // Declared after the engine and so destroyed before it, because the provider calls the engine
    // from the view's frames.
    SceneRig rig (160, 90, [&] (vfx::VfxSceneView& view) {
        view.snapshotProvider = [&] {
            ++provided;
            return engine.getSnapshot();
        };
        view.setScene (scene);
    });
    const auto picture = rig.image();
    writeScreenshot (picture, "scene-view-factory");
    EXPECT_GT (provided.load(), 0);
    EXPECT_EQ (picture.getWidth(), 160);
}
