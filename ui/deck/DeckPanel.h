#pragma once

#include "audio/AudioEngine.h"
#include "library/LibraryService.h"
#include "look/FrameTimer.h"
#include "look/PanelFace.h"
#include "ui/deck/BeatPhaseMeter.h"
#include "ui/deck/CircularDeckDisplay.h"
#include "ui/deck/LcdDeckDisplay.h"
#include "ui/deck/WaveformView.h"
#include "ui/pads/PadDeckView.h"
#include "ui/pads/StemDeckView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>

/** The control surface of one deck: its jog-wheel or LCD display, an overview and a detail
    waveform, the title, artist, times, key and pitch range, a beat-phase meter, and the
    controls for transport, cue, eight hot cues, loops, beat jumps, tempo, pitch bend, key
    lock, key and key shift, sync, slip and quantize. Three radio buttons switch it between
    this deck view and the deck's pad and stem views.

    The panel follows its deck by polling on a 20 Hz timer (timerCallback), acts on it
    through the deck's atomics and command queue, and asks the library for covers, loads
    and stored grids; it never waits for the library or the audio thread.

    Its sources are spread by concern: DeckPanel.cpp (construction and the controls),
    DeckPanelLayout.cpp, DeckPanelRefresh.cpp, DeckPanelMenus.cpp, DeckPanelLoading.cpp
    (drag and drop, views, settings, jog background) and DeckPanelPaint.cpp.

    Everything here runs on the message thread.
*/
class DeckPanel : public juce::Component,
                  public juce::FileDragAndDropTarget,
                  public juce::DragAndDropTarget,
                  public FrameTimer
{
public:
    //==============================================================================
    /** One hot-cue pad: a press sets the cue when it is empty, else jumps to it; the right
        button clears it. Ignores the mouse while the deck holds no track. */
    class HotcuePad : public juce::Component
    {
    public:
        HotcuePad (Deck& deck, int index, juce::Colour colour);

        /** Takes the cue's set state and the deck's loaded state over; repaints on a change. */
        void refresh();

        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

        Deck& deck;
        const int index;
        const juce::Colour colour;
        bool isSet = false;
        bool isEnabled = false;
    };

    /** A text button that reports its press and release (then clicks as usual). */
    class HoldButton : public juce::TextButton
    {
    public:
        using juce::TextButton::TextButton;

        void mouseDown (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

        std::function<void()> onPress, onRelease;
    };

    class GearButton : public juce::Button
    {
    public:
        explicit GearButton (const juce::String& name) : juce::Button (name) {}
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    };

    class EjectButton : public juce::Button
    {
    public:
        explicit EjectButton (const juce::String& name) : juce::Button (name) {}
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    };

    /** Play and pause; pulses while a loaded track waits to be played (`attention`). The pulse
        rests at its middle strength (`pulseResting`) once it has called for a while and no
        deck plays. */
    class PlayButton : public juce::Button
    {
    public:
        explicit PlayButton (const juce::String& name) : juce::Button (name) {}
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;

        bool attention = false;
        bool pulseResting = false;
    };

    /** The pitch fader. A press never moves the tempo (a stray click on stage must not); a drag
        moves it from where it stands by at most `mostRatioPerPixel` of the tempo a pixel, with
        the cap under the pointer only where the fader is long enough for that, and five times
        finer with Shift held: a short fader sets the tempo as finely as a long one. */
    class TempoFader : public juce::Slider
    {
    public:
        explicit TempoFader (const Deck& deck);

        /** The pixels of drag that move the fader from end to end with these modifiers, at the
            deck's pitch range and the fader's length now. */
        int dragPixelsForWholeRange (juce::ModifierKeys) const;

        void mouseDown (const juce::MouseEvent&) override;

        /** 0.1 BPM at 128 BPM is 0.078 %: a pixel of drag stays well below it. */
        static constexpr double mostRatioPerPixel = 0.0005;

    private:
        const Deck& deck;
    };

    /** The small SYNC and MASTER switches of the header. */
    class TinyIndicator : public juce::Button
    {
    public:
        TinyIndicator (const juce::String& text, juce::Colour litColour);
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;

        juce::Colour litColour;
    };

    /** What the deck menu acts on: the deck's library track id (0 without a track), its
        tempo and whether it holds a track, captured when the menu opens. */
    struct DeckMenuContext
    {
        std::int64_t trackId = 0;
        double bpm = 0.0;
        bool hasTrack = false;
    };

    //==============================================================================
    /** Builds the panel of deck `deckIndex` (0..3). The waveforms read files through the
        engine's track loader and draw their fallback thumbnails through `cache`. */
    DeckPanel (AudioEngine& engine, LibraryService& library, int deckIndex, juce::AudioThumbnailCache& cache);
    ~DeckPanel() override;

    //==============================================================================
    // Controls

    /** Sets the deck's manual ratio from the fader, the pitch range and the held bend. */
    void updatePitchFromSlider();
    /** Sets the manual ratio that plays the track at `bpm`; nothing without a track tempo
        or for a tempo not above 0. Drops a held bend. */
    void applyTargetBpm (double bpm);
    /** The tempo field's text as a tempo: "," read as ".", the leading number, 0 without. */
    static double parseBpmText (const juce::String& text);
    /** Moves the effective tempo by delta (±0.1). */
    void stepBpm (double delta);
    /** Takes the effective tempo of another deck once (no phase, no sync). */
    void copyTempoFrom (const Deck& source);
    /** ACTIVE: toggles a stored loop, else starts an auto loop of the current size. */
    void toggleLoopActive();
    /** The beat-jump width button: 1, 2, 4, 8, 1. */
    void cycleBeatJumpWidth();
    /** One zoom step of the detail waveform's own window, stepped or stepless. */
    void zoomDetail (bool zoomIn);

    /** The loop sizes in beats, 1/32 to 32, index clamped to 0..10. */
    static double loopSizeBeats (int index);
    /** Whole beats as a number, smaller sizes as "1/n". */
    static juce::String loopSizeLabel (double beats);
    /** Selects a loop size (clamped to 0..10) for the deck's next auto loop and shows it;
        with applyToActiveLoop a running loop takes the new size. */
    void setLoopSizeIndex (int index, bool applyToActiveLoop);

    //==============================================================================
    // Layout

    void resized() override;
    void layoutMiniColumn (juce::Rectangle<int> column);
    void setMusicChildrenVisible (bool visible);
    /** 2 or 4 decks on screen (any value but 2 counts as 4); re-lays out on a change. */
    void setVisibleDeckCount (int count);

    //==============================================================================
    // Refresh: the 20 Hz poll of the deck.

    void timerCallback() override;

    //==============================================================================
    // Menus. Each is built apart from showing, so its items can be read without a screen.

    void showKeyMenu();
    void showKeyShiftMenu();
    void showLoopSizeMenu();
    /** The beat-grid and deck menu, shown at target (the jog or LCD display or the gear). */
    void showBeatgridMenu (juce::Component& target);

    juce::PopupMenu buildKeyMenu() const;
    void handleKeyMenuResult (int id);
    juce::PopupMenu buildKeyShiftMenu() const;
    void handleKeyShiftMenuResult (int id);
    juce::PopupMenu buildLoopSizeMenu() const;
    void handleLoopSizeMenuResult (int id);
    DeckMenuContext captureDeckMenuContext() const;
    juce::PopupMenu buildBeatgridMenu (const DeckMenuContext&) const;
    void handleBeatgridMenuResult (int id, const DeckMenuContext&);

    /** Fine beat-grid editing on or off; calls onGridEditChanged. Ending it stores the grid
        the editor left on the deck (see endGridEdit). */
    void setGridEditActive (bool on);

    //==============================================================================
    // Loading, drag and drop, views, settings and jog background

    /** An existing file with an audio extension the library takes (any case). */
    static bool isSupportedAudioFile (const juce::File&);

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;

    /** Switches the view (0 DECK, 1 PAD, 2 STEMS, clamped); with store the choice is
        written to the settings file. */
    void setDeckMode (int mode, bool store);
    /** While on, the stem view shows the stems without writing to the deck. */
    void setStemMonitorMode (bool on);
    /** Takes the user settings file (may be null), hands it to the pad and stem views and
        restores the stored view and jog background. */
    void attachSettings (juce::PropertiesFile* file);
    /** Asks for a picture or GIF as the jog-wheel background. */
    void chooseJogBackground();
    /** Opens the GIF search dialog of this deck, or brings the open one to the front. Does
        nothing while no key for the GIF service is set. */
    void openKlipySearch();
    /** The setting "klipyApiKey", trimmed; empty without settings. */
    juce::String klipyApiKey() const;
    /** "JogGifCache" in the program's application-data folder. */
    static juce::File gifCacheFolder();
    /** Makes the file the jog background and stores its path for this deck. */
    void setJogBackground (const juce::File& file);

    /** How the panel shows its file chooser (title, name patterns, the answer) and its GIF
        dialog; tests put their own in. The chooser calls back with the picked file (a
        nonexistent one when cancelled); the dialog launcher returns the component that is the
        open dialog. */
    std::function<void (const juce::String&, const juce::String&, std::function<void (const juce::File&)>)> launchFileChooser;
    std::function<juce::Component* (juce::DialogWindow::LaunchOptions&)> launchDialog;

    //==============================================================================
    // Painting

    void paint (juce::Graphics&) override;

    //==============================================================================
    std::function<void (bool)> onGridEditChanged;
    AudioEngine& engine;
    LibraryService& library;
    Deck& deck;
    const int deckIndex;
    const juce::Colour deckColour;
    CircularDeckDisplay jogDisplay;
    LcdDeckDisplay lcdDisplay;
    int shownDisplayType = -1;
    WaveformView overviewWaveform;
    WaveformView detailWaveform;
    juce::TextButton zoomOutButton;
    juce::TextButton zoomInButton;
    juce::Label titleLabel;
    juce::Label artistLabel;
    juce::Label remainLabel;
    juce::Label lengthLabel;
    juce::Label keyLabel;
    juce::Label rangeLabel;
    juce::TextButton bpmDownButton;
    juce::TextButton bpmUpButton;
    juce::TextEditor bpmEditor;
    juce::TextButton copyBpmButtons[4];
    juce::TextButton masterBpmButton;
    TinyIndicator syncIndicator;
    TinyIndicator masterIndicator;
    BeatPhaseMeter phaseMeter;
    juce::TextButton slipButton;
    juce::TextButton quantizeButton;
    TempoFader pitchSlider;
    HoldButton bendDownButton;
    HoldButton bendUpButton;
    double bendFactor = 1.0;
    bool wasSynced = false;
    double syncedRatio = 1.0;
    std::uint32_t pitchSetsWhileSynced = 0; // the deck's pitchSetCount at the last tick with SYNC on
    int loopSizeIndex = 7;
    juce::TextButton loopInButton;
    juce::TextButton loopOutButton;
    juce::TextButton loopSizeDownButton;
    juce::TextButton loopSizeUpButton;
    juce::TextButton loopSizeButton;
    juce::TextButton autoLoopButtons[5];
    juce::TextButton loopActiveButton;
    juce::TextButton loopDoubleButton;
    int beatJumpBeats = 1;
    juce::TextButton jumpBack4Button;
    juce::TextButton jumpBackButton;
    juce::TextButton jumpSizeButton;
    juce::TextButton jumpForwardButton;
    juce::TextButton jumpForward4Button;
    juce::TextButton keyLockButton;
    juce::TextButton keyButton;
    juce::TextButton keyShiftButton;
    juce::TextButton syncButton;
    EjectButton ejectButton { "eject" };
    HoldButton cueButton;
    PlayButton playButton { "play" };
    GearButton gearButton { "deckSettings" };
    juce::OwnedArray<HotcuePad> hotcuePads;
    int deckMode = 0;
    int visibleDeckCount = 4;
    juce::TextButton modeButtons[3];
    bool modeButtonsInHeader = false;
    /** A deck too short for its three rows (beat jump, loop, hot cues) keeps one place whose
        row these tabs switch (BEAT JUMP, LOOP, HOT CUE): the rows left out stay one click
        away. The stem view of such a deck shares its place between the loop row, the hot cues
        and its own side controls (STEM: mode, compute, status; FX: master and stem effect).
        `switchedRow` is the row last chosen there (0 JUMP … 4 FX), `rowPlaces` how many rows
        the last layout placed (3, 2 or 1). */
    static constexpr int numRowTabs = 5;
    juce::TextButton rowTabs[numRowTabs];
    int switchedRow = 1;
    int rowPlaces = 3;
    std::unique_ptr<PadDeckView> padView;
    std::unique_ptr<StemDeckView> stemView;
    juce::PropertiesFile* settings = nullptr;
    juce::Component::SafePointer<juce::Component> gifDialog;
    bool gridEditActive = false;
    int syncWarning = 0;
    juce::Rectangle<int> beatJumpGroupBounds;
    int beatJumpDividerX = 0;
    int timeDividerX = 0;
    int ejectDividerX = 0;
    bool dropHighlight = false;
    int seenStateRevision = 0;
    std::uint32_t stateSaveDueMs = 0;
    bool stateSavePending = false;
    LoadedTrack* shownTrack = nullptr;
    bool playCounted = false;
    int shownDeckState = 0;
    double attentionSinceMs = 0.0; // when the loaded track began to wait

    /** The three view button texts. */
    static const char* const modeLabels[3];

    /** The height a four-deck panel needs for its detail waveform at its smallest readable
        height with the row of beat jump, key and SYNC and one switched row below it. */
    static constexpr int shortDeckHeight = 3 + 30 + 1 + (8 + 3 + 40 + 3 + 22 + 4 + 22) + 3 + 24 + 3;

private:
    /** Grid editing ended (switched off, track gone or changed, tempo lost, panel gone):
        stores the grid last seen on the edited track, when it has a tempo. */
    void endGridEdit();
    /** Keeps the edited track's grid of this tick, for endGridEdit. */
    void followGridEdit (const LoadedTrack* track);
    /** Stores the cue and loop state kept while a save waited, then forgets it. */
    void flushPendingStateSave();
    void applyDisplayType (int type);
    void refreshPlayPulse (bool attention);
    void refreshTexts (const LoadedTrack* track, Deck::State s, double length, double position);
    void refreshTempoAndSync (bool loaded);
    void refreshLoops (bool loaded, bool gridded);
    void refreshSyncWarning (Deck::State s);
    void layoutHeaderRow (juce::Rectangle<int> row, bool compactHeader);
    void layoutLoopRow (juce::Rectangle<int> row);
    void layoutJumpRow (juce::Rectangle<int> row);
    void layoutModeBlock (juce::Rectangle<int> block, int slipWidth, int qGap, int modeGap);
    void layoutTransportRow (juce::Rectangle<int> row, int buttonSize);
    void pickedGif (const juce::File& file);

    PanelFace face; // the background, kept as a picture between repaints

    // What the texts were last made from: a tick builds a text only when what it shows
    // changed, so the 20 Hz tick of a playing deck makes a string about once a second.
    struct ShownTexts
    {
        const LoadedTrack* track = nullptr;
        int state = -1;
        int language = -1;
        juce::int64 remainSeconds = -2; // -1 for "--:--"
        double bpm = -1.0, length = -1.0, range = -1.0;
        juce::String key;
        int shift = 0;
        bool bpmEdited = false;
        bool valid = false;
    };
    ShownTexts shownTexts;

    // While a cue or loop save waits: the state and track it is for, from the last tick.
    StoredDeckState pendingState;
    std::int64_t pendingStateTrackId = 0;
    // While the grid is edited: the track, and its grid at the last tick.
    std::int64_t gridEditTrackId = 0;
    const LoadedTrack* gridEditTrack = nullptr;
    double gridEditBpm = 0.0, gridEditAnchor = 0.0, gridEditDownbeat = -1.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeckPanel)
};
