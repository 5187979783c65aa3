// The end of the running program: the quit request and the destructor, which saves the
// session before it deletes panels and engines in a fixed order, the audio engine last.
#include "app/MainComponent.h"

#include "app/CommandLine.h"
#include "app/NewsWindow.h"
#include "app/UiStallWatchdog.h"
#include "look/SettingsFile.h"
#include "audio/AudioEngine.h"
#include "audio/PluginHost.h"
#include "audio/RecordingRecovery.h"
#include "automix/AutoMixEngine.h"
#include "library/LibraryService.h"
#include "look/Localization.h"
#include "look/Tokens.h"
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

namespace
{
// Covers the whole window while the program quits: a dark veil, the title, the stage and its
// progress. It takes every click, so nothing below it can be used any more.
//
// The veil is opaque: the decks play on while the program quits, and views below a veil that
// lets a twentieth of them through would draw every frame, on the thread that does the quit.
// Its colour is that black over the window's own background, so it looks the same; a picture
// of the window to lay it over would cost the quit a drawing of the whole window.
class ShutdownOverlay : public juce::Component
{
public:
    explicit ShutdownOverlay (const juce::String& titleIn) : title (titleIn)
    {
        setOpaque (true);
        bar.setColour (juce::ProgressBar::backgroundColourId, tokens::backgroundPanel);
        bar.setColour (juce::ProgressBar::foregroundColourId, tokens::accentPrimary);
        status.setJustificationType (juce::Justification::centred);
        status.setColour (juce::Label::textColourId, tokens::textSecondary);
        addAndMakeVisible (status);
        addAndMakeVisible (bar);
        setInterceptsMouseClicks (true, true);
    }

    ~ShutdownOverlay() override = default;

    void showStage (const juce::String& text, double fraction)
    {
        status.setText (text, juce::dontSendNotification);
        progress = juce::jlimit (0.0, 1.0, fraction);
        repaint();
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (tokens::backgroundPrimary.overlaidWith (veil));
        g.setColour (tokens::textPrimary);
        g.setFont (juce::Font (21.0f, juce::Font::bold));
        g.drawText (title, content().withHeight (44), juce::Justification::centred, true);
    }

    void resized() override
    {
        const auto block = content();
        status.setBounds (block.getX(), block.getY() + 52, block.getWidth(), 26);
        bar.setBounds (block.getX(), block.getY() + 88, block.getWidth(), 16);
    }

private:
    // The centred block of title, status and bar: at most 440 wide, 30 pixels off each side.
    juce::Rectangle<int> content() const
    {
        const int cw = std::min (getWidth() - 60, 440);
        return { (getWidth() - cw) / 2, (getHeight() - 132) / 2, cw, 132 };
    }

    static inline const juce::Colour veil = juce::Colours::black.withAlpha ((juce::uint8) 242);

    juce::String title;
    double progress = 0.0;
    juce::ProgressBar bar { progress };
    juce::Label status;
};
} // namespace

bool MainComponent::beginShutdown (std::function<void()> onDone)
{
    if (shutdownStarted.exchange (true))
        return true;

    // What the quit keeps is written first, before anything below can wait (a library thread
    // that sits out another program's lock, a stem job, the end of a thread): the recording is
    // closed, and the session, the plug-ins and the window's place go into the settings file.
    // The destructor stores them once more, as they stand at the very end.
    // What could not be written is noted for the quit to say so (a capture run writes no
    // settings by design).
    auto& recorder = audioEngine->recorder;
    const bool recording = recorder.isRecording();
    const auto recordingFile = recorder.getCurrentFile();
    recorder.stopRecording();
    if (const auto& failure = recorder.getLastFailure(); recording && failure.has_value() && failure->file == recordingFile)
        unsavedAtQuit.add ("Aufnahme " + recordingFile.getFullPathName() + " (" + failure->reason + ")");
    storeSessionAndPlugins();
    const bool captureRun = CommandLine::current().isCaptureRun();
    if (auto* file = settings())
    {
        if (! captureRun)
            storeWindowState();
        if (! settingsfile::saveIfNeeded (*file) && ! captureRun)
            unsavedAtQuit.add (juce::String::fromUTF8 ("Einstellungsdatei ") + file->getFile().getFullPathName());
    }
    else if (! captureRun)
        unsavedAtQuit.add (juce::String::fromUTF8 ("Einstellungen (keine Einstellungsdatei)"));

    // A recording repair still reading stops before it writes; its journal stays for the
    // next start. A running import stops now, and the library thread ends after its current
    // job: an answer it still posts (20 000 rows for the library view) is not applied.
    // The automatic DJ stops choosing: a track it loaded now would only be decoded and
    // separated for a set that is ending; the decks play on as they are. Every stem job (the
    // decks' and the library batch) stops now too and no new one starts: stems are made again
    // when next asked for, and the end of the audio engine would otherwise wait for them.
    if (recordingRecovery != nullptr)
        recordingRecovery->stop();
    if (autoMix != nullptr)
        autoMix->setEnabled (false);
    if (libraryService != nullptr)
        libraryService->beginStop();
    audioEngine->stemEngine.close();

    // The stages and the completion are posted in order, so every stage shows before onDone
    // ends the message loop. The thread itself is joined by the destructor.
    shutdownThread = std::thread ([this, safe = juce::Component::SafePointer<MainComponent> (this), done = std::move (onDone)] {
        const auto post = [safe] (const char* text, double fraction) {
            juce::MessageManager::callAsync ([safe, text, fraction] {
                if (safe != nullptr && safe->shutdownProgress)
                    safe->shutdownProgress (i18n::Localization::get().translate (juce::String::fromUTF8 (text)), fraction);
            });
        };
        post ("Analyse und Stems werden gestoppt …", 0.3);
        if (recordingRecovery != nullptr)
            recordingRecovery->waitUntilDone();
        if (libraryService != nullptr)
            libraryService->stopLibraryThread (10000); // the stem batch was closed above
        post ("Oberfläche wird beendet …", 0.78);
        if (watchdog != nullptr)
            watchdog->stopThread (2000);
        post ("Wird gespeichert …", 0.94);
        post ("Fertig", 1.0);
        juce::MessageManager::callAsync ([done] {
            if (done)
                done();
        });
    });

    auto& i18n = i18n::Localization::get();
    auto overlay = std::make_unique<ShutdownOverlay> (i18n.translate (juce::String::fromUTF8 ("Kavro Pro wird beendet …")));
    auto* shown = overlay.get();
    shutdownOverlay = std::move (overlay);
    addAndMakeVisible (shown);
    shown->setBounds (getLocalBounds());
    shown->toFront (false);
    shutdownProgress = [shown] (const juce::String& text, double fraction) { shown->showStage (text, fraction); };
    shutdownProgress (i18n.translate (juce::String::fromUTF8 ("Wird vorbereitet …")), 0.05);
    return true;
}

MainComponent::~MainComponent()
{
    if (shutdownThread.joinable())
        shutdownThread.join();
    recordingRecovery.reset();
    stopTimer();
    clearOptionCallbacks();
    openGLContext.detach();
    if (watchdog != nullptr)
        watchdog->stopThread (2000);
    audioEngine->deviceManager.removeChangeListener (this);
    settingsfile::writeState().removeChangeListener (this);

    storeSessionAndPlugins();

    // The settings window refers to the MIDI mapper; it goes first.
    if (auto* window = settingsWindow.getComponent())
        delete window;

    midiMapper.reset();
    midiRegistry.reset();

    // Hidden first: every view taken out of a showing window makes the framework ask the
    // window system whether the window is minimised, one round trip for each of thousands of
    // views. Nothing of the window is drawn again anyway.
    setVisible (false);
    destroyPanels();

    pluginHost.reset();
    libraryService.reset();

    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    // The remaining members go in reverse order of declaration: windows, the visuals
    // engine, the automatic DJ, then the audio engine.
}
