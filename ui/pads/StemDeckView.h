#pragma once

#include "audio/AudioEngine.h"
#include "look/FrameTimer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

/** The STEMS face of one deck: four rows VOCALS, DRUMS, BASS and MELODY with solo, mute, pan,
    volume, icon and waveform lane, and a side column with the stem mode, a master slider, the
    stem effect target, the compute button and a status line.

    The stems come from the engine's stem engine (its cache or a separation); when they arrive
    the view installs them on the deck and writes the deck's stem gains, pans, effect target
    and stem playback flag. In monitor mode the automatic DJ owns the deck's stems: the view
    shows them and its sliders follow the deck, but it writes nothing into the deck except
    the user's own changes of the effect target.

    Controls are kept in the settings file under "stemDeck<deck>…". A click or drag across
    the lanes seeks the deck. Message thread only.
*/
class StemDeckView : public juce::Component,
                     public FrameTimer
{
public:
    StemDeckView (AudioEngine& engine, int deckIndex, juce::Colour deckColour);
    ~StemDeckView() override;

    /** While set, the view shows the stems but writes nothing to the deck (the automatic
        DJ drives them). */
    bool monitorMode = false;

    /** Keeps the settings file for later saves and restores the controls from it without
        notifications (nothing reaches the deck); with null it only keeps the pointer. */
    void loadState (juce::PropertiesFile* file);
    void saveState (juce::PropertiesFile* file) const;

    /** Shows or hides the view and starts or stops its use of the deck's stems. */
    void setActive (bool active);
    bool isActive() const noexcept { return active; }

    /** The deck's track changed: the old stems are dropped. */
    void trackChanged();

    void applyStemGains();
    void applyStemFx();
    /** Asks the stem engine for the stems of the deck's current track. */
    void computeStems();
    void onStemsReady (std::shared_ptr<juce::AudioBuffer<float>> buffer, bool startPlayback);
    void refreshStemColours();
    void setStatus (const juce::String& text);
    /** One peak per pixel column of each lane, from the stems buffer. */
    void computePeaks();

    /** The short form, for a deck too short for four rows beside the side column: the owner
        keeps `place`, a strip along the view's bottom in the view's own coordinates, for rows
        of its own; the stems take the height above it, in four rows or, lower still, side by
        side in four columns, and the side column's controls show in `place` as `setup` says:
        0 none (the owner's row shows there), 1 the stem mode, the compute button and the
        status, 2 the master and the stem effect. An empty place is the regular form. */
    void setSharedPlace (juce::Rectangle<int> place, int setup);
    /** Whether a view of this size holds the regular form: four rows beside the side column. */
    static bool fitsRegularForm (int width, int height);
    /** The height of a stem row's controls in the short form, and the least a lane keeps. */
    static constexpr int shortRowHeight = 18, shortLaneHeight = 6;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;

    /** What the 30 Hz timer does: takes up changed stem colours, ends a wait for a request
        that another requester superseded, drops stems the deck no longer holds, lets the
        volume sliders follow the deck in monitor mode and, while showing, repaints when the
        track, the playhead, the loop or a cue moved. */
    void tick();

    /** 0 no stems, 1 computing, 2 loading from the cache, 3 ready, 4 failed or nothing to do. */
    int getState() const noexcept { return state; }
    float getProgress() const noexcept { return progress; }
    const std::shared_ptr<juce::AudioBuffer<float>>& getStems() const noexcept { return stems; }
    const std::array<std::vector<float>, 4>& getPeaks() const noexcept { return peaks; }
    const std::array<juce::Rectangle<int>, 4>& getLaneAreas() const noexcept { return laneAreas; }
    const std::array<juce::Rectangle<int>, 4>& getIconAreas() const noexcept { return iconAreas; }

    struct Row
    {
        juce::Label nameLabel, valueLabel;
        juce::TextButton soloButton { "S" }, muteButton { "M" };
        juce::Slider panKnob, volumeSlider;
    };

    std::array<Row, 4> rows;
    juce::Label modeLabel, masterLabel, fxLabel;
    juce::ComboBox modeBox, fxTargetBox;
    juce::Slider masterSlider;
    juce::TextButton fxOnButton { "ON" }, computeButton;
    juce::Label statusLabel;

    void timerCallback() override;

private:
    void scrubFromMouse (const juce::MouseEvent&);
    void controlChanged();
    void store();
    void showVolume (int stem, double value);
    void dropStems();
    bool trackHasCache() const;
    /** Shows the stems the deck plays when they are not the view's own (another requester,
        such as the automatic DJ, installed them). True when it took them up. */
    bool adoptDeckStems();
    /** While another requester's job runs for the deck's track, the view shows it: state 1
        or 2, the compute button disabled. True while such a job runs. */
    bool followOtherRequest();
    /** Whether the deck is still to take up the stems this view installed. */
    bool stemsAwaitingDeck() const;
    /** Per-block bounds of |sample| of the stems, so a new layout rescans nothing finer. */
    void buildBlockPeaks();
    /** The widths and gaps of a stem row, left to right and then from the right: icon cell
        and its inset, name, gap, S and M (at most `button` square, `buttonGap` apart), gap,
        percentage, gap, volume and its height, pan knob width (0: as high as the row), gap,
        and the lane's inset in what is left. */
    struct RowSizes
    {
        int icon, iconInset, name, nameGap, button, buttonGap, afterButtons, value, valueGap, volume, volumeHeight, panWidth, laneGap,
            laneInsetX, laneInsetY;
    };
    /** One stem's controls and lane along a row. */
    void layoutRow (int stem, juce::Rectangle<int> strip, const RowSizes&);
    /** One stem of the short form down a column. */
    void layoutShortColumn (int stem, juce::Rectangle<int> column);
    void layoutShortForm();
    /** Where the markers are drawn and a click seeks: the lanes as one span where they stand
        one above the other, else each lane on its own. */
    std::vector<juce::Rectangle<int>> markerSpans() const;

    /** What the lanes show of the deck besides the stems: a tick repaints when it changed. */
    struct DeckMarks
    {
        double length = 0.0, position = 0.0, loopIn = 0.0, loopOut = 0.0, cue = 0.0;
        bool moving = false, loopActive = false;
        std::array<double, 8> hotcues {};
        bool operator== (const DeckMarks&) const = default;
    };
    DeckMarks readDeckMarks() const;

    AudioEngine& engine;
    const int deckIndex;
    const juce::Colour deckColour;
    Deck* deck;
    StemEngine* stemEngine;

    std::array<juce::Rectangle<int>, 4> iconAreas, laneAreas;
    juce::Rectangle<int> sharedPlace;
    int sharedSetup = 0;
    std::shared_ptr<juce::AudioBuffer<float>> stems;
    std::array<std::vector<float>, 4> peaks;
    static constexpr int blockSize = 256;
    std::array<std::vector<float>, 4> blockPeaks; // max |sample| of each block of blockSize samples
    const juce::AudioBuffer<float>* blockPeaksOf = nullptr;

    bool active = false;
    int mode = 1;
    float master = 1.0f;
    int state = 0;
    float progress = 0.0f;
    juce::PropertiesFile* settings = nullptr;
    int colourGeneration = -1;
    DeckMarks shownMarks;

    // Callbacks of a request count only while no later track change or request superseded it.
    int trackEpoch = 0;
    int requestCount = -1;

    JUCE_DECLARE_WEAK_REFERENCEABLE (StemDeckView)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StemDeckView)
};
