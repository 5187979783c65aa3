// The edited scene: its layers, the script picker, the layer controls and the repository.
#include "vfx/editors/VfxScenesWorkspace.h"

#include "look/Localization.h"
#include "look/Tokens.h"
#include "vfx/editors/EditorViews.h"
#include "vfx/engine/ScriptRepository.h"
#include "vfx/engine/VfxEngine.h"
#include "vfx/engine/VfxOutputManager.h"

namespace vfx
{
namespace
{
// Edits the layer list of the scene and keeps list box, layer controls, preview and file in step
// with it. Edits change the layers first, then refresh the list, then resolve, show and save
// through applyAndPersist, and finally reload the controls from the selected layer. Repository
// changes take a longer path that also covers the program scene and the outputs. List rows are
// indices into scene.layers, so the list must be updated whenever that vector changes size.
juce::String blendName (int mode)
{
    static const char* const names[] = { "Normal", "Add",     "Multiply",   "Screen",     "Overlay", "Difference",
                                         "Lighten", "Darken", "Soft Light", "Hard Light", "Subtract" };
    // Modes outside 0..10 give "?" instead of reading past the table.
    return mode >= 0 && mode < 11 ? juce::String (names[mode]) : juce::String ("?");
}
} // namespace

int VfxScenesWorkspace::getNumRows()
{
    return (int) scene.layers.size();
}

void VfxScenesWorkspace::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // The list may ask for rows beyond its content, so the index is checked before the layer is
    // read.
    if (row < 0 || row >= (int) scene.layers.size())
        return;
    if (selected)
        g.fillAll (tokens::accentPrimary.withAlpha (0.22f));
    const auto& layer = scene.layers[(size_t) row];
    const bool anySolo = std::any_of (scene.layers.begin(), scene.layers.end(), [] (const VisualLayer& l) { return l.solo; });
    // One solo anywhere dims the layers without solo. With A on solo and B not, B is dimmed; A is
    // dimmed too if it is also muted or hidden.
    const bool dim = layer.mute || ! layer.visible || (anySolo && ! layer.solo);
    g.setColour (dim ? tokens::textSecondary : tokens::textPrimary);
    g.setFont (13.0f);
    auto text = juce::String (row + 1) + ". " + layer.name + "   [" + blendName (layer.blend) + "]";
    if (layer.mute)
        text << "  (Mute)";
    if (layer.solo)
        text << "  (Solo)";
    g.drawText (text, 8, 0, width - 12, height, juce::Justification::centredLeft, true);
}

void VfxScenesWorkspace::selectedRowsChanged (int)
{
    syncSelectedControls();
}

void VfxScenesWorkspace::reloadAvailableScripts()
{
    const int selected = scriptBox.getSelectedItemIndex();
    // The choice is remembered by script id, since its index may shift after the reload. It has to
    // be read before the vector is cleared.
    const auto keep = selected >= 0 && selected < (int) availableScripts.size() ? availableScripts[(size_t) selected].id : juce::String();
    availableScripts.clear();
    scriptBox.clear (juce::dontSendNotification);
    for (const auto& script : repository->scripts)
    {
        availableScripts.push_back ({ script.id, script.name, script.source });
        // Item ids start at 1 because the combo box reserves 0 for no selection. Items are added
        // in vector order, so an item's index is also its index in availableScripts.
        scriptBox.addItem (script.name, (int) availableScripts.size());
    }
    if (availableScripts.empty())
        return;
    // Falls back to the first script when the remembered one is gone or nothing was selected.
    int index = 0;
    for (size_t i = 0; i < availableScripts.size(); ++i)
        if (availableScripts[i].id == keep)
        {
            index = (int) i;
            break;
        }
    scriptBox.setSelectedItemIndex (index, juce::dontSendNotification);
}

void VfxScenesWorkspace::addLayerFromPicker()
{
    const int chosen = scriptBox.getSelectedItemIndex();
    if (chosen < 0 || chosen >= (int) availableScripts.size())
        return;
    const auto& script = availableScripts[(size_t) chosen];
    VisualLayer layer;
    // The layer and its shader instance get separate new ids, so adding the same script twice
    // gives two distinct layers.
    layer.id = juce::Uuid().toString();
    layer.name = script.name;
    layer.instance.id = juce::Uuid().toString();
    layer.instance.scriptId = script.id;
    layer.instance.isfSource = script.source;
    // The first layer starts as Normal (0), each later one as Add (1).
    layer.blend = scene.layers.empty() ? 0 : 1;
    scene.layers.push_back (std::move (layer));
    layerList.updateContent();
    layerList.selectRow ((int) scene.layers.size() - 1);
    applyAndPersist();
    syncSelectedControls();
}

void VfxScenesWorkspace::removeSelected()
{
    const int row = layerList.getSelectedRow();
    if (row < 0 || row >= (int) scene.layers.size())
        return;
    scene.layers.erase (scene.layers.begin() + row);
    layerList.updateContent();
    // Keeps the selection at the same position, clamped to the new end: removing row 2 of three
    // layers selects row 1.
    if (scene.layers.empty())
        layerList.deselectAllRows();
    else
        layerList.selectRow (std::min (row, (int) scene.layers.size() - 1));
    applyAndPersist();
    // Another layer may now sit at an unchanged row number, which the list need not report as a
    // selection change, so the controls are reloaded explicitly.
    syncSelectedControls();
}

void VfxScenesWorkspace::moveSelected (int delta)
{
    // False from the helper means nothing moved, so there is nothing to show or save.
    if (! moveSelectedRow (scene.layers, layerList, delta))
        return;
    applyAndPersist();
    syncSelectedControls();
}

void VfxScenesWorkspace::newScene()
{
    scene = {};
    scene.id = juce::Uuid().toString();
    scene.name = i18n::Localization::get().translate ("Neue Szene");
    sceneNameEditor.setText (scene.name, juce::dontSendNotification);
    layerList.updateContent();
    applyAndPersist();
    syncSelectedControls();
}

void VfxScenesWorkspace::syncSelectedControls()
{
    // The flag is true while the controls are filled from the layer and gets its former value back
    // on every exit, the early return included.
    const juce::ScopedValueSetter<bool> guard (syncingControls, true);
    const int row = layerList.getSelectedRow();
    const bool enabled = row >= 0 && row < (int) scene.layers.size();
    for (juce::Component* c : std::initializer_list<juce::Component*> { &blendBox, &opacitySlider, &visibleToggle, &soloToggle, &muteToggle })
        c->setEnabled (enabled);
    if (! enabled)
        return;
    const auto& layer = scene.layers[(size_t) row];
    blendBox.setSelectedItemIndex (layer.blend, juce::dontSendNotification);
    opacitySlider.setValue (layer.opacity, juce::dontSendNotification);
    visibleToggle.setToggleState (layer.visible, juce::dontSendNotification);
    soloToggle.setToggleState (layer.solo, juce::dontSendNotification);
    muteToggle.setToggleState (layer.mute, juce::dontSendNotification);
}

bool VfxScenesWorkspace::syncSceneWithRepo (VisualScene& target, int* erased)
{
    // Resolving modifies the target in place and yields the number of layers dropped from it.
    const int n = engine.resolveScene (target);
    if (erased != nullptr)
        *erased = n;
    return true;
}

void VfxScenesWorkspace::applyAndPersist()
{
    // Resolving comes first so that the preview and the file get the same resolved scene.
    syncSceneWithRepo (scene);
    programView.setPreviewScene (scene);
    save();
}

void VfxScenesWorkspace::changeListenerCallback (juce::ChangeBroadcaster*)
{
    reloadAvailableScripts();
    int erased = 0;
    syncSceneWithRepo (scene, &erased);
    syncSceneWithRepo (programScene);
    layerList.updateContent();
    // With layers present a row is always selected: no selection (-1) becomes 0, and a row past
    // the end becomes the last.
    if (! scene.layers.empty())
        layerList.selectRow (juce::jlimit (0, (int) scene.layers.size() - 1, layerList.getSelectedRow()));
    programView.setPreviewScene (scene);
    syncSelectedControls();
    // Only drops from the edited scene count here, as the program scene is not part of this file.
    if (erased > 0)
        keepBackupBeforeSave();
    save();
    programView.setProgramScene (programScene);
    // The output manager has its own program scene, which must be replaced before it is pushed.
    engine.outputManager->programScene = programScene;
    engine.outputManager->pushScenes();
    if (erased > 0)
        setStatus (juce::String (erased) + " " + i18n::Localization::get().translate ("Layer entfernt (Shader gel\xc3\xb6scht)"));
}

void VfxScenesWorkspace::applyLiveEdit()
{
    // Refreshes the two views only; the scene file, layer list and output manager are not touched.
    syncSceneWithRepo (scene);
    syncSceneWithRepo (programScene);
    programView.setPreviewScene (scene);
    programView.setProgramScene (programScene);
}
} // namespace vfx
