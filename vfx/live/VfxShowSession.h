#pragma once

#include "vfx/engine/VisualScene.h"
#include "vfx/live/ShowFiles.h"
#include "vfx/live/ShowPlayback.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vfx
{
class ScriptRepository;
class VfxOutputManager;
class ShowEditorContent;
class ShowsList;
class ShowNodeInspector;

/** The shows of the live workspace: the show being edited, its file, the saved-shows list
    and playback. Every edit is written at once; while the edited show plays, the running
    copy follows it. The workspace owns one, ticks it from its timer and fills in the
    hooks below that reach its other parts. Message thread only.
*/
class VfxShowSession
{
public:
    VfxShowSession (ScriptRepository& repository, VfxOutputManager& outputs, const juce::File& showsFolder);
    ~VfxShowSession();

    //==============================================================================
    // Hooks into the rest of the workspace; an empty one is skipped.

    /** Makes the display's first output live, or adds one; returns its id (empty: none). */
    std::function<juce::String (int displayIndex)> makeDisplayLive;
    /** The one-layer scene for a shader on an output; a non-empty source is pinned. */
    std::function<VisualScene (const juce::String& scriptId, const juce::var& params, const juce::String& outputId, const juce::String& source)>
        buildNodeScene;
    /** Shows a shader source with parameter values in the workspace's preview. */
    std::function<void (const juce::String& source, const juce::var& params)> showInPreview;
    /** Refreshes the monitor tiles after outputs changed. */
    std::function<void()> refreshMonitorInfo;
    /** Shows a (translated) message in the workspace's message line. */
    std::function<void (const juce::String&)> showMessage;
    /** The workspace's selected script id, selected monitor (-1 none), live parameter values
        and live source. */
    std::function<juce::String()> selectedScriptId;
    std::function<int()> selectedMonitor;
    std::function<juce::var()> liveValues;
    std::function<juce::String()> liveSource;
    /** The card thumbnail of a script; invalid while none exists. */
    std::function<juce::Image (const juce::String& scriptId)> thumbFor;
    /** Makes the parameter inspector of the show editor (a plain keeper of values when empty). */
    std::function<std::unique_ptr<ShowNodeInspector>()> makeInspector;
    /** The clock of playback in milliseconds. */
    std::function<double()> clock = [] { return juce::Time::getMillisecondCounterHiRes(); };

    //==============================================================================
    VfxPlaylist editShow;
    juce::File currentShowFile;

    ScriptRepository& getRepository() noexcept { return repository; }
    VfxOutputManager& getOutputs() noexcept { return outputs; }
    const ShowFiles& getFiles() const noexcept { return files; }

    /** Writes editShow into its file, which becomes currentShowFile, and rebuilds the list. */
    void saveShow();
    /** After every change of editShow: hands it to the running copy, then saves it. */
    void onShowEdited();
    /** Replaces editShow with the show in the file and stops playback. */
    void loadShowFile (const juce::File& file);
    /** "Neu": a fresh unsaved show "Show" (loop); stops playback. */
    void newShow();

    void playShow();
    void stopShow();
    /** One timer tick of playback with the audio analysis' beat and bar counters. */
    void tick (std::uint64_t beats, std::uint64_t bars);
    /** Puts node index of editShow on the outputs and into the preview. */
    void applyShowNode (int index);

    bool isPlaying() const noexcept { return playback.isPlaying(); }
    int getCurrentNode() const noexcept { return currentNode; }
    /** "    Show: Node k/n" while a show plays, else empty: the end of the meter line. */
    juce::String meterSuffix() const;

    //==============================================================================
    // Node edits; out-of-range indices are ignored.
    void addShowNode (const juce::String& scriptId);
    void removeNode (int index);
    /** Swaps the node with its neighbour (delta -1 or +1). */
    void moveNode (int index, int delta);
    /** A shader dropped on a node: the node runs it from its stored source and defaults. */
    void replaceNodeScript (int index, const juce::String& scriptId);
    /** Changes one node through the function, then saves (the node on air is not re-applied). */
    void editNode (int index, const std::function<void (PlaylistItem&)>& change);
    /** The show editor's inspector changed a node: saved, and re-applied when it is on air. */
    void setNodeValues (int index, const juce::String& source, const juce::var& params);

    //==============================================================================
    // Saved-shows rows.
    /** A row's play button: stops its playing show, else loads and starts it. A row whose
        file has vanished only rebuilds the list. */
    void playRow (const juce::File& file);
    /** A row's delete button: stops its show when playing and moves the file to the trash. */
    void deleteRow (const juce::File& file);
    /** True when the row's play button shows the stop glyph. */
    bool isRowPlaying (const juce::File& file) const;

    /** The list and the editor register here while they exist. */
    void attach (ShowsList* list);
    void attach (ShowEditorContent* editor);

    /** Rebuilds the saved-shows list from the folder. */
    void buildShowsList();

private:
    void playbackChanged();
    bool isNode (int index) const noexcept { return index >= 0 && index < (int) editShow.items.size(); }
    void nodesChanged();

    ScriptRepository& repository;
    VfxOutputManager& outputs;
    ShowFiles files;
    ShowPlayback playback;
    int currentNode = -1;
    juce::Component::SafePointer<ShowsList> showsList;
    juce::Component::SafePointer<ShowEditorContent> showEditor;

    JUCE_DECLARE_NON_COPYABLE (VfxShowSession)
};
} // namespace vfx
