#pragma once

#include "vfx/editors/VfxControlRegistry.h"
#include "vfx/editors/VfxLivePanel.h"
#include "vfx/editors/VfxMidiControl.h"
#include "vfx/editors/VfxOscControl.h"
#include "vfx/editors/VfxProgramView.h"
#include "vfx/engine/VfxPlaylist.h"
#include "vfx/engine/VisualScene.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace vfx
{
class VfxEngine;
class ScriptRepository;

/** The scenes workspace: composes a scene of shader layers (the preview), mixes it with the
    program scene in one program view, takes or cuts it to program, fires stored scenes as
    cues, plays a playlist of scenes in time with the music and records the program.

    Built by an owner on the application's engine, which must outlive it; it takes over the
    engine's change callback and overwrites the output manager's program scene. The edited
    scene is kept in "default_scene.json" of the visuals folder. Its program side is also
    driven from OSC (UDP port 9000 on the loopback address) and from learned MIDI controls,
    through the actions of its control registry. Message thread only.
*/
class VfxScenesWorkspace : public juce::Component,
                           public juce::ListBoxModel,
                           public juce::ChangeListener,
                           public juce::Timer
{
public:
    /** Milliseconds; the framework's high-resolution counter by default. */
    using Clock = std::function<double()>;
    /** The audio features playback reads; the engine's latest snapshot by default. */
    using SnapshotProvider = std::function<FeatureSnapshot()>;

    /** The UDP port the OSC receiver listens on. */
    static constexpr int defaultOscPort = 9000;

    /** oscPort is where OSC is started now and by the OSC button; a port outside 1..65535
        (tests pass 0) leaves OSC off. */
    explicit VfxScenesWorkspace (VfxEngine& engine, Clock clock = {}, SnapshotProvider snapshots = {}, int oscPort = defaultOscPort);
    ~VfxScenesWorkspace() override;

    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    void selectedRowsChanged (int lastRowSelected) override;

    /** The 60 Hz tick: playlist step, then take progress. */
    void timerCallback() override;
    /** The script repository changed: picker, both scenes and the outputs follow. */
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    // Scene and layers
    void reloadAvailableScripts();
    void addLayerFromPicker();
    void removeSelected();
    void moveSelected (int delta);
    void newScene();
    void syncSelectedControls();
    /** The engine's live-coding change: both scenes resolved and shown again. */
    void applyLiveEdit();
    /** Resolves the scene; the number of layers dropped goes to erased when given. */
    bool syncSceneWithRepo (VisualScene& target, int* erased = nullptr);
    /** Resolves the edited scene, shows it as preview and saves it. */
    void applyAndPersist();

    // Program side
    void doTake();
    void doCut();
    void activateCueToProgram (const juce::String& sceneId);
    void refreshCueList();
    /** Starts or stops recording the program as a PNG sequence (the REC button). */
    void toggleRecording();
    void toggleBlackout();
    void toggleFreeze();

    // Playlist
    void playlistStart();
    void playlistStop();
    void playlistNext();

    // Remote control
    /** Refills the registry with the program, playlist and scene actions and the action
        picker with one item per action. */
    void buildControlRegistry();
    /** Arms MIDI learn for the action chosen in the action picker (the "MIDI Learn" button). */
    void startMidiLearn();
    /** Stops a running OSC receiver or starts it on the OSC port (the OSC button). */
    void toggleOsc();

    // Files
    juce::File sceneFile() const;
    /** Writes the edited scene to the default scene file; false when that failed. */
    bool save();
    void load();
    /** Stores the edited scene in the scene library under its id and offers it as a cue. */
    void saveSceneToLibrary();

    VfxEngine& engine;
    ScriptRepository* repository;

    struct ScriptChoice
    {
        juce::String id, name, source;
    };

    VisualScene scene, programScene;
    std::vector<ScriptChoice> availableScripts;

    juce::Label titleLabel;
    juce::ComboBox scriptBox;
    juce::TextButton addLayerButton;
    juce::ListBox layerList;
    juce::TextButton upButton, downButton, removeButton;
    juce::Label blendLabel, opacityLabel;
    juce::ComboBox blendBox;
    juce::Slider opacitySlider;
    juce::ToggleButton visibleToggle, soloToggle, muteToggle;
    VfxProgramView programView;
    juce::Label crossfaderLabel, transitionLabel;
    juce::Slider crossfaderSlider;
    juce::ComboBox transitionBox;
    juce::TextButton takeButton, cutButton;
    juce::ToggleButton programLockToggle;
    bool syncingControls = false;
    bool takeInProgress = false;
    double takeStartMs = 0.0;
    double takeDurationMs = 900.0;
    VfxLivePanel livePanel;
    VfxPlaylist playlist;
    bool playlistPlaying = false, playlistRestart = false, playlistAdvance = false;
    int playlistIndex = 0, playlistRepeat = 0;
    double playlistElapsed = 0.0;
    juce::int64 itemStartBeat = 0, itemStartBar = 0, lastBeat = 0;
    juce::Random random;
    VfxControlRegistry registry;
    std::unique_ptr<VfxOscControl> oscControl;
    std::unique_ptr<VfxMidiControl> midiControl;
    juce::TextEditor sceneNameEditor;
    juce::TextButton newSceneButton, saveSceneButton;
    juce::TextButton blackoutButton, freezeButton, recButton, oscButton;
    juce::ComboBox actionBox;
    juce::TextButton midiLearnButton;
    juce::Label statusLabel;
    double lastTickMs = 0.0;

private:
    double nowMs() const { return clock(); }
    void putProgramOnAir();
    void stepPlaylist (double dt);
    void stepTake();
    void setStatus (const juce::String& text);
    void showOscState();
    /** Keeps the default scene file as "default_scene.json.bak" before the next save, after
        layers were dropped without the user asking. */
    void keepBackupBeforeSave();

    Clock clock;
    SnapshotProvider snapshotProvider;
    const int oscPort;
    bool backupPending = false;
    bool recordFailureShown = false;

    JUCE_DECLARE_NON_COPYABLE (VfxScenesWorkspace)
};
} // namespace vfx
