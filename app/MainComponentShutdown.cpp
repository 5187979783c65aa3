// The end of the running program: the quit request and the destructor, which saves the
// session before it deletes panels and engines in a fixed order, the audio engine last.
#include "app/MainComponent.h"

#include "app/NewsWindow.h"
#include "app/UiStallWatchdog.h"
#include "audio/AudioEngine.h"
#include "audio/PluginHost.h"
#include "automix/AutoMixEngine.h"
#include "library/LibraryService.h"
#include "midi/MidiActionRegistry.h"
#include "midi/MidiMapper.h"
#include "ui/deck/DeckPanel.h"
#include "ui/deck/ParallelWaveformStrip.h"
#include "ui/library/LibrarySplitter.h"
#include "ui/mixer/FooterBar.h"
#include "ui/mixer/FxRackPanel.h"
#include "ui/mixer/MixerPanel.h"
#include "ui/mixer/StatusBar.h"
#include "updates/Worker.h"
#include "vfx/engine/VfxEngine.h"
#include "vfx/live/VfxStudioWindow.h"

bool MainComponent::beginShutdown (std::function<void()> onDone)
{
    if (shutdownStarted.exchange (true))
        return true;

    // The quit goes on after the current event, so the caller's stack unwinds first.
    juce::MessageManager::callAsync ([done = std::move (onDone)] {
        if (done)
            done();
    });
    return true;
}

MainComponent::~MainComponent()
{
    stopTimer();
    clearOptionCallbacks();
    openGLContext.detach();
    if (watchdog != nullptr)
        watchdog->stopThread (2000);
    audioEngine->deviceManager.removeChangeListener (this);

    saveSession();
    for (auto& rack : fxRacks)
        if (rack != nullptr)
            rack->savePluginToSettings (settings());

    // The settings window refers to the MIDI mapper; it goes first.
    if (auto* window = settingsWindow.getComponent())
        delete window;

    midiMapper.reset();
    midiRegistry.reset();

    destroyPanels();

    pluginHost.reset();
    libraryService.reset();

    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    // The remaining members go in reverse order of declaration: windows, the visuals
    // engine, the automatic DJ, then the audio engine.
}
