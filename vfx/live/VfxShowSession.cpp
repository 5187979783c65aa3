/*
 * Holds one show in memory, saves it as it is edited and plays it on the outputs. Node edits
 * change editShow and go through onShowEdited, which updates the running copy before writing the
 * file. During playback tick asks for the next step, and applyShowNode turns the resulting node
 * index into scenes by way of the hooks. currentNode follows the node on air and is -1 when there
 * is none. The list and the editor are optional and are told of changes only while they exist.
 */
#include "vfx/live/VfxShowSession.h"

#include "look/Localization.h"
#include "vfx/engine/ScriptRepository.h"
#include "vfx/engine/VfxOutputManager.h"
#include "vfx/live/ShowEditorContent.h"
#include "vfx/live/ShowsList.h"

namespace vfx
{
VfxShowSession::VfxShowSession (ScriptRepository& repo, VfxOutputManager& outputManager, const juce::File& showsFolder)
    : repository (repo), outputs (outputManager), files (showsFolder)
{
    editShow.name = "Show";
}

VfxShowSession::~VfxShowSession() = default;

void VfxShowSession::attach (ShowsList* list)
{
    // Held as a SafePointer, which turns null when the component is deleted, so no detach call is
    // needed.
    showsList = list;
}

void VfxShowSession::attach (ShowEditorContent* editor)
{
    showEditor = editor;
}

void VfxShowSession::buildShowsList()
{
    if (showsList != nullptr)
        showsList->rebuild();
}

void VfxShowSession::saveShow()
{
    // An unsaved show passes an empty file here; the file returned is remembered and passed in
    // again on the next save.
    currentShowFile = files.save (editShow, currentShowFile);
    buildShowsList();
}

void VfxShowSession::onShowEdited()
{
    if (playback.isPlaying())
        playback.replaceShow (editShow);
    saveShow();
}

void VfxShowSession::loadShowFile (const juce::File& file)
{
    editShow = ShowFiles::read (file);
    currentShowFile = file;
    // Stopped before the editor reloads, so the editor finds currentNode at -1 and not an index
    // from the previous show.
    stopShow();
    if (showEditor != nullptr)
        showEditor->showLoaded();
}

void VfxShowSession::newShow()
{
    editShow = {};
    editShow.id = ShowFiles::newId();
    editShow.name = "Show";
    editShow.mode = 1;
    // With no file set, the new show reaches the disk only at its first edit or an explicit save.
    currentShowFile = juce::File();
    stopShow();
    if (showEditor != nullptr)
        showEditor->showLoaded();
}

void VfxShowSession::playShow()
{
    // When start refuses, currentNode and the buttons stay as they were.
    if (! playback.start (editShow, clock()))
    {
        if (showMessage)
            showMessage (i18n::Localization::get().translate (juce::String::fromUTF8 ("Show ist leer – erst Shader hinzufügen.")));
        return;
    }
    // No node is applied here; the first one comes from a later tick. Until then the meter reads
    // "Node 0/3" for a show of three.
    currentNode = -1;
    playbackChanged();
}

void VfxShowSession::stopShow()
{
    // Ends playback only: the outputs keep the scene they last received.
    playback.stop();
    currentNode = -1;
    playbackChanged();
}

void VfxShowSession::playbackChanged()
{
    if (showsList != nullptr)
        showsList->updateGlyphs();
    if (showEditor != nullptr)
        showEditor->playbackChanged();
}

void VfxShowSession::tick (std::uint64_t beats, std::uint64_t bars)
{
    if (! playback.isPlaying())
        return;
    const auto step = playback.step (clock(), beats, bars);
    // A negative index means there is nothing to apply in this tick. The end is handled after it,
    // so currentNode finishes at -1 even if the same step applied a node.
    if (step.apply >= 0)
        applyShowNode (step.apply);
    if (step.ended)
        currentNode = -1;
    if (step.apply >= 0 || step.ended)
        playbackChanged();
}

juce::String VfxShowSession::meterSuffix() const
{
    if (! playback.isPlaying())
        return {};
    return "    Show: Node " + juce::String (currentNode + 1) + "/" + juce::String ((int) editShow.items.size());
}

void VfxShowSession::applyShowNode (int index)
{
    if (! isNode (index))
        return;
    // Set before the script check, so a node without a script still counts as current while the
    // outputs keep their picture.
    currentNode = index;
    // Copied, so a hook that changes the show's items can't invalidate it during the loop.
    const auto node = editShow.items[(size_t) index];
    if (node.scriptId.isEmpty())
        return;

    std::vector<int> targets;
    // A negative target means every display: with two connected, the targets are 0 and 1.
    if (node.targetDisplay < 0)
        for (int d = 0; d < (int) outputs.displays().size(); ++d)
            targets.push_back (d);
    else
        targets.push_back (node.targetDisplay);

    for (const int display : targets)
    {
        const auto id = makeDisplayLive ? makeDisplayLive (display) : juce::String();
        // A display that yields no output is skipped and the others still get the scene.
        if (id.isEmpty() || ! buildNodeScene)
            continue;
        outputs.transitionOutputScene (id, buildNodeScene (node.scriptId, node.params, id, node.source), (TransitionType) node.transition,
                                       node.transitionSeconds);
    }

    // The preview only: the workspace's live source stays with the selected script.
    if (const auto script = repository.find (node.scriptId); script.has_value() && showInPreview)
        showInPreview (script->source, node.params);
    if (refreshMonitorInfo)
        refreshMonitorInfo();
}

void VfxShowSession::nodesChanged()
{
    // Saves before the editor rebuilds. editNode and setNodeValues call onShowEdited directly and
    // so leave the editor's node list as it stands.
    onShowEdited();
    if (showEditor != nullptr)
        showEditor->rebuild();
}

void VfxShowSession::addShowNode (const juce::String& scriptId)
{
    if (scriptId.isEmpty())
    {
        if (showMessage)
            showMessage (i18n::Localization::get().translate (juce::String::fromUTF8 ("Erst einen Shader wählen.")));
        return;
    }
    PlaylistItem node;
    node.duration = 8.0;
    node.unit = 0;
    node.transition = 1;
    node.transitionSeconds = 1.0;
    node.repeats = 1;
    node.quantize = false;
    node.scriptId = scriptId;
    // Without a selected monitor the node gets -1, which applyShowNode treats as all displays.
    node.targetDisplay = selectedMonitor ? selectedMonitor() : -1;
    if (const auto script = repository.find (scriptId))
        node.label = script->name;
    // The live values and source belong to the selected script, so they are taken over only when
    // that is the one being added.
    if (selectedScriptId && selectedScriptId() == scriptId)
    {
        node.params = liveValues ? liveValues() : juce::var();
        node.source = liveSource ? liveSource() : juce::String();
    }
    editShow.items.push_back (node);
    nodesChanged();
    // Comes after nodesChanged, as the editor must have rebuilt before it can select the new last
    // node.
    if (showEditor != nullptr)
        showEditor->selectNode ((int) editShow.items.size() - 1);
}

void VfxShowSession::removeNode (int index)
{
    if (! isNode (index))
        return;
    editShow.items.erase (editShow.items.begin() + index);
    nodesChanged();
}

void VfxShowSession::moveNode (int index, int delta)
{
    const int other = index + delta;
    // Checking both positions makes moving the first node up or the last one down do nothing.
    if (! isNode (index) || ! isNode (other) || other == index)
        return;
    std::swap (editShow.items[(size_t) index], editShow.items[(size_t) other]);
    nodesChanged();
}

void VfxShowSession::replaceNodeScript (int index, const juce::String& scriptId)
{
    if (! isNode (index) || scriptId.isEmpty())
        return;
    auto& node = editShow.items[(size_t) index];
    node.scriptId = scriptId;
    // Source and values belonged to the previous shader and would not fit the new one.
    node.source = {};
    node.params = juce::var();
    if (const auto script = repository.find (scriptId))
        node.label = script->name;
    nodesChanged();
}

void VfxShowSession::editNode (int index, const std::function<void (PlaylistItem&)>& change)
{
    if (! isNode (index))
        return;
    change (editShow.items[(size_t) index]);
    onShowEdited();
}

void VfxShowSession::setNodeValues (int index, const juce::String& source, const juce::var& params)
{
    if (! isNode (index))
        return;
    auto& node = editShow.items[(size_t) index];
    node.source = source;
    node.params = params;
    onShowEdited();
    // Applied again in full, so the node's transition runs once more on its outputs.
    if (playback.isPlaying() && index == currentNode)
        applyShowNode (index);
}

void VfxShowSession::playRow (const juce::File& file)
{
    // A second press on the playing row stops it; pressing another row falls through, and
    // loadShowFile stops the previous show before the new one starts.
    if (playback.isPlaying() && currentShowFile == file)
    {
        stopShow();
        return;
    }
    if (! file.existsAsFile())
    {
        buildShowsList();
        return;
    }
    loadShowFile (file);
    playShow();
}

void VfxShowSession::deleteRow (const juce::File& file)
{
    if (currentShowFile == file)
    {
        stopShow();
        // Forgotten so that a later edit doesn't save to the deleted file's path. editShow itself
        // stays in memory.
        currentShowFile = juce::File();
    }
    // A file that has already vanished skips the trash without a log entry; the list is rebuilt in
    // either case.
    if (file.existsAsFile() && ! files.moveToTrash (file))
        juce::Logger::writeToLog ("VFX: Show nicht in den Papierkorb verschoben: " + file.getFullPathName());
    buildShowsList();
}

bool VfxShowSession::isRowPlaying (const juce::File& file) const
{
    return playback.isPlaying() && file == currentShowFile;
}
} // namespace vfx
