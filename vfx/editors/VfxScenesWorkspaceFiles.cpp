// The default scene file and the scene library.
#include "vfx/editors/VfxScenesWorkspace.h"

#include "core/BoundedJson.h"
#include "look/Localization.h"
#include "vfx/engine/ScriptRepository.h"
#include "vfx/engine/VfxEngine.h"
#include "vfx/engine/VfxSceneLibrary.h"

namespace vfx
{
// Keeps the edited scene on disk in two places: the default scene file, rewritten by each save,
// and a library file named after the scene's id. Loading checks the id, resolves the layers
// against the repository and writes the result straight back. A pending flag links the
// layer-dropping code to the next save, which copies the old file aside before overwriting it.
juce::File VfxScenesWorkspace::sceneFile() const
{
    return repository->root.getChildFile ("default_scene.json");
}

bool VfxScenesWorkspace::save()
{
    // The copy has to be taken before the write below, while the file still holds the dropped
    // layers. Clearing the flag makes it one copy per request, so later saves leave that backup
    // alone.
    if (backupPending)
    {
        backupPending = false;
        const auto file = sceneFile();
        if (file.existsAsFile())
            file.copyFileTo (file.withFileExtension ("json.bak"));
    }
    return scene.writeToFile (sceneFile());
}

void VfxScenesWorkspace::keepBackupBeforeSave()
{
    backupPending = true;
}

void VfxScenesWorkspace::load()
{
    const auto file = sceneFile();
    // Without a file the scene stays as it was and nothing is written.
    if (! file.existsAsFile())
        return;
    const auto parsed = boundedjson::parseFile (file);
    if (! parsed.isObject())
    {
        // Whatever the user had there is kept before the fresh scene replaces it.
        file.copyFileTo (file.withFileExtension ("json.bad"));
    }
    // Only id, name and layers are taken over, and only after the unreadable file was copied,
    // because the save below overwrites it.
    const auto loaded = VisualScene::fromVar (parsed);
    scene.id = loaded.id;
    scene.name = loaded.name;
    scene.layers = loaded.layers;
    // The id names the library file: one that could lead out of the scene folder is replaced.
    if (scene.id.isNotEmpty() && ! VisualScene::isFileStem (scene.id))
        scene.id = juce::Uuid().toString();
    int erased = 0;
    syncSceneWithRepo (scene, &erased);
    // Must come before the save, which is what acts on the request.
    if (erased > 0)
        keepBackupBeforeSave();
    save();
    layerList.updateContent();
    if (! scene.layers.empty())
        layerList.selectRow (0);
}

void VfxScenesWorkspace::saveSceneToLibrary()
{
    // The id becomes the file name, so it has to exist before the path is built.
    if (scene.id.isEmpty())
        scene.id = juce::Uuid().toString();
    const auto name = sceneNameEditor.getText();
    scene.name = name.isEmpty() ? juce::String ("Szene") : name;
    auto& library = *engine.sceneLibrary;
    const auto file = library.getFolder().getChildFile (scene.id + ".json");
    // The library in memory is changed only once the file is written, so a failure leaves the cues
    // as they were.
    if (! library.getFolder().createDirectory().wasOk() || ! scene.writeToFile (file))
    {
        setStatus (i18n::Localization::get().translate ("Szene konnte nicht gespeichert werden: ") + file.getFullPathName());
        return;
    }
    // Matching by id makes a second save of the same scene replace its entry in place.
    auto stored = std::find_if (library.scenes.begin(), library.scenes.end(), [this] (const VisualScene& s) { return s.id == scene.id; });
    if (stored != library.scenes.end())
        *stored = scene;
    else
        library.scenes.push_back (scene);
    refreshCueList();
    // Actions are numbered by library position: after three stored scenes, a new one becomes
    // "vfx.scene.4".
    buildControlRegistry();
}
} // namespace vfx
