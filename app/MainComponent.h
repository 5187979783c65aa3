#pragma once

#include "library/LibraryDatabase.h"
#include "look/WindowTips.h"
#include "look/ZelLookAndFeel.h"
#include "updates/UpdateInfo.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_opengl/juce_opengl.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class AudioEngine;
class AutoMixEngine;
class BrowserPanel;
class DeckPanel;
class FooterBar;
class FxRackPanel;
class LibraryPanel;
class LibraryService;
class LibrarySplitter;
class MidiActionRegistry;
class MidiMapper;
class MixerPanel;
class NewsWindow;
class ParallelWaveformStrip;
class PluginHost;
class RecordingRecovery;
class StatusBar;
class UiStallWatchdog;
namespace kavro::updates
{
class Worker;
} // namespace kavro::updates
namespace https
{
class CancelToken;
} // namespace https
namespace automixprompt
{
struct Fields;
} // namespace automixprompt
namespace vfx
{
class VfxEngine;
class VfxStudioWindow;
} // namespace vfx

/** The content of the main window and the root of the running program: it creates and owns
    every engine and top-level panel, wires the panels to the engines, applies option
    changes, keeps the session in the settings file and lays the window out.

    Created once, on the message thread, with the application's settings storage, whose
    user settings file may be absent; then nothing is read or written. Everything here runs
    on the message thread.
*/
class MainComponent : public juce::Component,
                      public juce::DragAndDropContainer,
                      public juce::ChangeListener,
                      public juce::Timer
{
public:
    /** Builds every engine in start-up order, loads the stored options and session state,
        builds the panels, installs the option callbacks, starts the library, the watchdog
        and the one-second timer, and sizes itself to 1440 by 900. */
    explicit MainComponent (juce::ApplicationProperties& properties);

    /** Saves the session, then deletes panels and engines, the audio engine last. */
    ~MainComponent() override;

    /** Fills the component with the background token; the panels draw everything else. */
    void paint (juce::Graphics&) override;

    /** With the OpenGL context attached, called on its renderer thread at the end of every
        frame's painting: limits the frame's copy into the window to what was drawn again. */
    void paintOverChildren (juce::Graphics&) override;

    /** The layout of every panel for the current size, deck count and library state. */
    void resized() override;

    /** Stores the device manager's state as "audioDeviceState" after every device change. */
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** The one-second housekeeping: frees what the audio thread retired, keeps the sync
        master, follows the automatic DJ's stem view and autosaves the session. */
    void timerCallback() override;

    /** Starts the shutdown once and calls onDone on the message thread when it is done.
        Before it returns, the recording is closed and the session, the plug-ins and the
        window's place are written to the settings file: nothing the quit later waits for can
        lose them. Every call reports acceptance; a repeated call while the shutdown runs is
        dropped, its onDone with it. */
    bool beginShutdown (std::function<void()> onDone);

    /** What the shutdown's first writes could not save, one line each for the log (the
        settings file, a recording the disk refused); empty when everything was saved, and
        before the shutdown began. */
    const juce::StringArray& getUnsavedAtQuit() const noexcept { return unsavedAtQuit; }

    //==============================================================================
    // Panels

    /** Throws every panel away and builds them anew on the engines; the first build also
        restores the FX racks' plug-ins. Engines, options and state fields survive. */
    void buildUi (bool firstBuild);

    //==============================================================================
    // Layout

    /** Shows two or four decks; with persist, stores "deckView". */
    void setDeckViewCount (int count, bool persist);

    /** Moves the library's top edge by a splitter drag of delta pixels (down > 0). */
    void adjustLibraryHeight (int delta);

    /** Floats the library over the decks when it is taller than the docked layout grants. */
    void positionLibraryOverlay();

    /** Lets the decks show through the library's background (not its rows), or not. */
    void showLibrarySeeThrough (bool seeThrough);

    /** Collapses the library to its tab bar or expands it; with persist, stores the layout. */
    void setLibraryCollapsed (bool collapsed, bool persist);

    /** Attaches or detaches the OpenGL renderer as the performance option says. Where the
        context turns out to rasterise on the CPU (Mesa's llvmpipe, no GPU), the window is
        drawn by the framework's software renderer instead, whatever the option says. */
    void applyGpuAcceleration();

    /** Draws the main window through OpenGL even where the context rasterises on the CPU:
        for tests and benchmarks of the OpenGL path, which on a machine without a GPU has no
        other way to run. Set before the component is built. */
    static inline std::atomic<bool> openGLOnSoftwareRasteriser { false };

    /** With the OpenGL context attached every panel is drawn by the software renderer into a
        picture of its own, which the context draws as one texture (see the definition). */
    void applyPanelLayers();

    /** Hands the transport options to the four decks. */
    void applyTransportOptions();

    /** Shows decks A and B in their stem view while the automatic DJ mixes stems. */
    void syncAutoMixStemView();

    //==============================================================================
    // Session

    /** Writes the deck files, strip window, crossfader, band switches and FX units into the
        settings (without saving the file). */
    void saveSession();

    /** Asks the library to reload each deck's stored file; nothing once the program quits.
        A file gone from a folder that is there is not asked for (its key goes at the next
        save); one whose folder cannot be reached (a drive not mounted) is, and stays. */
    void restoreSession();

    /** Saves the session and the window state when anything in them changed since the last
        autosave, and writes the settings file. Nothing before the autosave is armed. */
    void autosaveSessionIfChanged();

    /** Stores the library height and collapse state and saves the file. */
    void saveLibraryLayout();

    /** Stores the colours and sizes in use as "activeColours" and saves the file. */
    void persistCurrentColours();

    //==============================================================================
    // Windows and dialogs

    /** Opens the settings dialog on a page, replacing one that is open. */
    void openSettingsWindow (int page);

    /** Stores the preset (clamped to 0..21) as "themeIndex", drops edited colours, applies
        and rebuilds the panels. */
    void applyThemeAndRebuild (int presetIndex);

    /** Stores the design's render style, then applies its preset as above. */
    void applyCuratedDesign (int designIndex);

    /** Stores and applies a render style 0..5 and rebuilds. */
    void applyRenderStyleAndRebuild (int style);

    /** Stores and applies a compact layout mode 0..2 and rebuilds (no colour refresh). */
    void applyCompactLayoutAndRebuild (int mode);

    /** After the dialog changed tokens: stores them as "activeColours" (on disk with the
        file's delayed save) and rebuilds. */
    void applyLiveThemeChange();

    /** Replaces the settings file by a chosen settings file (the old one stays beside it as
        ".bak") and applies it to the running program. Anything but a settings file, or a
        copy that fails, changes nothing and returns false. Not re-applied: language, band
        switches, FX units, plug-ins, MIDI mappings, the audio device and the deck files.
        The plug-ins are never taken from the file: the list of known plug-ins stays the one
        of the user's own scan, and a rack's plug-in is kept only when that list knows it
        (an imported list could name any file as plug-in code for the next start); those
        left out are named in the settings window. */
    bool importSettingsFromFile (const juce::File& file);

    /** Writes the settings file, as it is now, over target; false when that failed. */
    bool exportSettingsTo (const juce::File& target);

    /** Asks where the automatic DJ takes its tracks from, then switches it on. */
    void promptAutoMixSource();

    /** The source dialog's answer (1 = Start) with its field values. */
    void autoMixPromptAnswered (int result, const automixprompt::Fields& fields);

    /** Asks for a folder as the automatic DJ's source. */
    void pickAutoMixFolder();

    /** The folder chooser's answer: a folder switches the automatic DJ on, anything else off. */
    void autoMixFolderChosen (const juce::File& folder);

    /** Shows the news window, raised when it is open. */
    void showNews();

    /** Shows the visuals studio window, raised when it is open. */
    void showVfxStudio();

    /** Checks for a new version on a thread of its own, at every panel build (a rebuilt
        status bar starts unmarked, and a check that failed is tried again); an available
        version marks the NEWS button of the status bar there is when the answer arrives. */
    void startStartupUpdateCheck();

    //==============================================================================
    // What the capture modes and tests look at. Panels are null before the first build.

    AudioEngine* getAudioEngine() const noexcept { return audioEngine.get(); }
    PluginHost* getPluginHost() const noexcept { return pluginHost.get(); }
    LibraryService* getLibraryService() const noexcept { return libraryService.get(); }
    AutoMixEngine* getAutoMix() const noexcept { return autoMix.get(); }
    StatusBar* getStatusBar() const noexcept { return statusBar.get(); }
    ParallelWaveformStrip* getWaveformStrip() const noexcept { return waveformStrip.get(); }
    DeckPanel* getDeckPanel (int deck) const noexcept { return deck >= 0 && deck < 4 ? deckPanels[deck].get() : nullptr; }
    MixerPanel* getMixerPanel() const noexcept { return mixerPanel.get(); }
    FxRackPanel* getFxRack (int rack) const noexcept { return rack >= 0 && rack < 5 ? fxRacks[rack].get() : nullptr; }
    juce::TabbedComponent* getLibraryTabs() const noexcept { return libraryTabs.get(); }
    LibrarySplitter* getLibrarySplitter() const noexcept { return librarySplitter.get(); }
    FooterBar* getFooterBar() const noexcept { return footerBar.get(); }
    LibraryPanel* getLibraryPanel() const noexcept { return libraryPanel; }
    juce::DialogWindow* getSettingsWindow() const noexcept { return settingsWindow.getComponent(); }
    juce::OpenGLContext& getOpenGLContext() noexcept { return openGLContext; }
    /** Frames the OpenGL context has drawn into the window so far; stays 0 without it. Any thread. */
    int getOpenGLFramesDrawn() const noexcept { return glFrames.frames.load(); }
    vfx::VfxEngine* getVfxEngine() const noexcept { return vfxEngine.get(); }
    int getDeckViewCount() const noexcept { return deckViewCount; }
    int getLibraryHeight() const noexcept { return libraryHeight; }
    bool isLibraryCollapsed() const noexcept { return libraryCollapsed; }
    bool isLibraryOpen() const noexcept { return libraryOpen; }
    bool isAutosaveArmed() const noexcept { return autosaveArmed; }
    juce::AlertWindow* getAutoMixPrompt() const noexcept { return autoMixPrompt.getComponent(); }
    NewsWindow* getNewsWindow() const noexcept { return newsWindow.get(); }
    vfx::VfxStudioWindow* getVfxStudioWindow() const noexcept { return vfxStudioWindow.get(); }

    /** The update check the panel builds run (on a thread of their own); the web check when
        empty. Tests set it before the component is built. */
    static std::function<kavro::updates::UpdateInfo (const juce::String& version, https::CancelToken* token)> updateCheckFunction;
    /** The progress overlay of a running shutdown (null before). */
    juce::Component* getShutdownOverlay() const noexcept { return shutdownOverlay.get(); }

private:
    juce::PropertiesFile* settings() const { return properties.getUserSettings(); }
    void startLibrary();
    void libraryStarted (const juce::String& error);
    /** Shows (empty: clears) the library's notice in the footer, kept across panel builds. */
    void showLibraryNotice (const juce::String& text);
    /** Shows in the footer whether the settings file could not be written. */
    void showSettingsNotice();
    /** Mends, off the message thread, a recording the last run left unfinished, and gives
        the recorder its journal once that is through. */
    void recoverUnfinishedRecording();
    void loadMixerAndFxState (juce::PropertiesFile& file);
    void loadCrossfaderState (juce::PropertiesFile& file);
    void showDesignChange();
    /** Stores the colours and sizes in use as "activeColours" without writing the file. */
    void storeCurrentColours();
    void chooseSettingsExport();
    void chooseSettingsImport();
    void showSettingsStatus (const juce::String& text, bool failure);
    void showAutoMixPrompt (std::vector<LibraryDatabase::PlaylistInfo> playlists);
    void addPanels();
    void showCollapseStateOnSplitter();
    void installOptionCallbacks();
    /** Builds the panels again in the current language. */
    void rebuildInLanguage();
    /** Paints the open settings window now and hands the picture to the display. */
    void drawSettingsWindowNow();
    void installPerformanceCallback();
    static void clearOptionCallbacks();
    void repaintDeckPanels();
    /** Deletes the views in the order they refer to each other: footer and library first. */
    void destroyPanels();
    void masterTempoEdited (double bpm);
    juce::String sessionSignature() const;
    /** saveSession and each FX rack's plug-in into the settings, without writing the file. */
    void storeSessionAndPlugins();
    /** The main window's place and size as "windowState", without writing the file. */
    void storeWindowState();

    juce::Component::SafePointer<juce::DialogWindow> settingsWindow;
    std::vector<LibraryDatabase::PlaylistInfo> autoMixPlaylists;
    juce::Component::SafePointer<juce::AlertWindow> autoMixPrompt;
    bool stemViewMonitoring = false;
    int savedDeckModes[2] {};
    juce::String autosaveSignature;
    bool autosaveArmed = false;
    // Set once the stored deck files were asked back; until then a session save must not
    // touch their keys, or a failed library open would lose the set.
    bool sessionRestored = false;
    // Per deck, its load count when restoreSession asked for its stored file. While the deck
    // still counts that, the load waits in the library's queue (and a quit may drop it): the
    // stored file stays the deck's. -1 once the deck has begun a load since, or none was asked.
    std::array<int, 4> restoreAskedAtLoad { -1, -1, -1, -1 };
    juce::ApplicationProperties& properties;
    std::unique_ptr<juce::PropertiesFile> factoryDefaults;
    ZelLookAndFeel lookAndFeel;

    /** Counts the frames of the main window's context and logs once which renderer it got:
        on a software renderer every frame costs the CPU, which a user needs to know. */
    struct GlFrameCounter final : juce::OpenGLRenderer
    {
        void newOpenGLContextCreated() override;
        void renderOpenGL() override;
        void openGLContextClosing() override;
        /** Renderer thread, while the frame's painting ends: see paintOverChildren. */
        void limitFrameCopy (juce::Graphics& g, juce::Rectangle<int> whole, float scale);
        std::atomic<int> frames { 0 };
        /** Whether the window's back buffer still holds the last frame when the next one is
            drawn; set by the renderer thread when the context is made. */
        std::atomic<bool> keepsBackBuffer { false };
        /** Whether the context rasterises on the CPU; set by the renderer thread when the
            context is made, kept after it is detached. */
        std::atomic<bool> softwareRasteriser { false };
        /** Told, on the message thread, when the context turns out to rasterise on the CPU. */
        juce::Component::SafePointer<MainComponent> owner;
    };
    GlFrameCounter glFrames; // before the context, which calls it until it is detached
    juce::OpenGLContext openGLContext;
    std::unique_ptr<AudioEngine> audioEngine;
    std::unique_ptr<LibraryService> libraryService;
    std::unique_ptr<AutoMixEngine> autoMix;
    std::unique_ptr<vfx::VfxEngine> vfxEngine;
    std::unique_ptr<vfx::VfxStudioWindow> vfxStudioWindow;
    std::unique_ptr<NewsWindow> newsWindow;
    std::unique_ptr<PluginHost> pluginHost;
    std::unique_ptr<MidiActionRegistry> midiRegistry;
    std::unique_ptr<MidiMapper> midiMapper;
    juce::AudioThumbnailCache thumbnailCache { 32 };
    std::unique_ptr<StatusBar> statusBar;
    std::unique_ptr<ParallelWaveformStrip> waveformStrip;
    std::unique_ptr<DeckPanel> deckPanels[4];
    std::unique_ptr<MixerPanel> mixerPanel;
    std::unique_ptr<FxRackPanel> fxRacks[5];
    std::unique_ptr<juce::TabbedComponent> libraryTabs;
    std::unique_ptr<LibrarySplitter> librarySplitter;
    std::unique_ptr<FooterBar> footerBar;
    LibraryPanel* libraryPanel = nullptr; // owned by libraryTabs
    BrowserPanel* browserPanel = nullptr; // owned by libraryTabs
    juce::TooltipWindow tooltipWindow { this, 700 };
    WindowTips windowTips { 700 }; // the other windows' tips: settings, dialogs, visuals
    std::unique_ptr<UiStallWatchdog> watchdog;
    std::unique_ptr<RecordingRecovery> recordingRecovery; // mends what the last run left unfinished
    std::vector<std::unique_ptr<kavro::updates::Worker>> updateChecks; // cancelled when the component goes
    std::atomic<bool> shutdownStarted { false };
    std::unique_ptr<juce::Component> shutdownOverlay;
    std::function<void (const juce::String&, double)> shutdownProgress;
    std::thread shutdownThread;
    juce::StringArray unsavedAtQuit;
    int deckViewCount = 4;
    int themeIndex = 0;
    bool libraryOpen = false;
    juce::String libraryNotice; ///< what the footer tells about the library's writes
    int libraryHeight = 0;
    bool libraryCollapsed = false;
    int libraryMaxHeight = 0;
    bool firstLayout = true;
    int dockLimit = 0;
    juce::Rectangle<int> libraryOverlayArea;
    bool splitterDragging = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
