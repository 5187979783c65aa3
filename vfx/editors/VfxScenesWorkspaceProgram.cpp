// The program side: take, cut, cues, blackout, freeze and recording.
#include "vfx/editors/VfxScenesWorkspace.h"

#include "look/Localization.h"
#include "look/Tokens.h"
#include "vfx/engine/ScriptRepository.h"
#include "vfx/engine/VfxEngine.h"
#include "vfx/engine/VfxOutputManager.h"
#include "vfx/engine/VfxSceneLibrary.h"

namespace vfx
{
void VfxScenesWorkspace::putProgramOnAir()
{
    // Take, cut and cue all finish here, after they have set programScene: the preview of the
    // program and the output manager are given the same scene, and pushScenes runs only once the
    // manager holds it. The fader then returns to 0 for the next take, with dontSendNotification
    // so that the reset does not reach the slider's listeners.
    programView.setProgramScene (programScene);
    engine.outputManager->programScene = programScene;
    engine.outputManager->pushScenes();
    programView.crossfader = 0.0f;
    crossfaderSlider.setValue (0.0, juce::dontSendNotification);
}

void VfxScenesWorkspace::doTake()
{
    // The lock drops a new request only; a take already under way is not stopped by it, because
    // stepTake does not look at the toggle.
    if (programLockToggle.getToggleState())
        return;
    takeInProgress = true;
    takeStartMs = nowMs();
}

void VfxScenesWorkspace::stepTake()
{
    // The divisor is at least 1 ms, so a duration of 0 ends the take instead of dividing by zero.
    // With 500 ms and 125 ms elapsed, p is 0.25. The unclamped p decides the end, while the view
    // and the slider get the clamped value.
    const double p = (nowMs() - takeStartMs) / std::max (1.0, takeDurationMs);
    const double shown = juce::jlimit (0.0, 1.0, p);
    programView.crossfader = (float) shown;
    crossfaderSlider.setValue (shown, juce::dontSendNotification);
    if (p < 1.0)
        return;
    takeInProgress = false;
    // The scene is read when the fade ends, not when it began, so edits made during the take go on
    // air too.
    programScene = scene;
    putProgramOnAir();
}

void VfxScenesWorkspace::doCut()
{
    if (programLockToggle.getToggleState())
        return;
    takeInProgress = false;
    programScene = scene;
    putProgramOnAir();
}

void VfxScenesWorkspace::refreshCueList()
{
    std::vector<VfxLivePanel::SceneRef> refs;
    for (const auto& stored : engine.sceneLibrary->scenes)
        refs.push_back ({ stored.id, stored.name });
    livePanel.setScenes (refs);
}

void VfxScenesWorkspace::activateCueToProgram (const juce::String& sceneId)
{
    const auto* stored = engine.sceneLibrary->find (sceneId);
    // An unknown id leaves the program as it was.
    if (stored == nullptr)
        return;
    programScene = *stored;
    // The sync works on the program's own copy, so the library entry stays as stored, and it comes
    // before the scene goes on air.
    syncSceneWithRepo (programScene);
    putProgramOnAir();
}

void VfxScenesWorkspace::toggleBlackout()
{
    programView.blackout = ! programView.blackout;
}

void VfxScenesWorkspace::toggleFreeze()
{
    programView.freeze = ! programView.freeze;
}

void VfxScenesWorkspace::toggleRecording()
{
    auto& i18n = i18n::Localization::get();
    if (programView.recording)
    {
        programView.recording = false;
        setStatus (i18n.translate ("Aufnahme gestoppt (") + juce::String (programView.recordedFrames.load()) + i18n.translate (" Frames)"));
    }
    else
    {
        // The failure flags are cleared and the folder is set before recording turns true, so
        // whoever reacts to that flag finds them ready.
        recordFailureShown = false;
        programView.recordingFailed = false;
        programView.setRecordFolder (repository->root.getChildFile ("Recordings"));
        programView.recording = true;
        setStatus (i18n.translate ("Aufnahme l\xc3\xa4uft\xe2\x80\xa6 (PNG-Sequenz)"));
    }
    recButton.setColour (juce::TextButton::textColourOffId, programView.recording ? tokens::accentDanger : tokens::textPrimary);
}
} // namespace vfx
