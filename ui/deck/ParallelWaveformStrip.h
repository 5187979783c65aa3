#pragma once

#include "look/FrameTimer.h"
#include "ui/deck/WaveformView.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class AudioEngine;

/** The detail waveforms of decks 0..3 stacked in rows for beat matching by eye.

    Every row shows a window around its own deck's playhead, scaled by the deck's playback
    ratio, with all playheads at one x: decks at the same effective tempo show their beats
    at the same spacing, and beats in phase line up. Above the rows runs the bar ruler of
    deck 0 with the zoom and grid buttons, on the left a header column with each deck's
    badge, SYNC and MASTER; over the rows the bar grid, the common playhead and the phase
    comparison of every deck against the master or the playhead.

    Start-up: the strip reads startArguments (the program sets its command line there)
    and, given "--striptracks=<absolute path of a file>", loads that file into all four
    decks ("--stripplay" starts them, "--stripzoom=<seconds>" sets the shared window).

    Message thread only.
*/
class ParallelWaveformStrip : public juce::Component, public FrameTimer
{
public:
    /** The time window of a row, in track seconds. */
    struct DeckWindow
    {
        double start = 0.0, end = 0.0;
        bool wholeTrack = false;
    };

    /** The arguments the start-up harness reads when a strip is built; the program puts
        its command line here for the first strip it builds. Message thread. */
    inline static juce::StringArray startArguments;

    ParallelWaveformStrip (AudioEngine& engine, juce::AudioThumbnailCache& thumbnailCache);
    ~ParallelWaveformStrip() override;

    /** Called with (row, on) when a row's grid badge asks to switch the deck's grid editor;
        the strip follows only through setGridEditEnabled. */
    std::function<void (int, bool)> onRowGridEditToggled;

    /** Shows the first n rows, at least 2 and at most 4, and lays out again. */
    void setVisibleDecks (int n);
    int getVisibleDecks() const noexcept { return visibleCount; }

    /** Puts a row's view into or out of grid-edit mode; ignored for a row outside 0..3. */
    void setGridEditEnabled (int row, bool on);

    /** The view of a row (0..3). */
    WaveformView& rowView (int row) const { return *rows[(size_t) row].view; }

    /** The window of the row that shows the deck. */
    DeckWindow deckWindow (Deck& deck) const;
    /** The x of a row's playhead in strip coordinates; -1 when its deck has no track. */
    int rowHeadX (int row) const;
    /** The window of deck 0, which the ruler shows. */
    DeckWindow rulerWindow() const;
    /** Where wave content is drawn: the rows' bounds inset by 2 pixels on each side. */
    juce::Rectangle<int> waveColumnArea() const;

    /** Zoom buttons: one step of the shared window, out to the whole track and back. */
    void zoomOut();
    void zoomIn();

    /** The GRID menu as it stands now, and what choosing an id of it does. */
    juce::PopupMenu buildGridMenu() const;
    static void applyGridMenuChoice (int id);
    void showGridMenu();

    /** The menu of a row with its grid-editor item (id 1), opened at the row's view. */
    juce::PopupMenu buildRowGridMenu (int row) const;
    void showRowGridMenu (int row);

    /** Hands each visible row the downbeat residue it borrows from the playing master. */
    void updateInheritedDownbeats();

    /** A deck's distance from the reference in beats, from the two beat phases: in
        -0.5 < off <= 0.5, positive when the deck is ahead. */
    static double phaseOffset (double phase, double referencePhase);
    /** Green in phase, through yellow, to red half a beat off. */
    static juce::Colour phaseColour (double offsetBeats);
    /** "+0.25 beat" (translated unit), with "  [MASTER]" appended for the reference deck. */
    static juce::String phaseLabel (double offsetBeats, bool reference);

    /** What the last timer tick asked to repaint: the whole bounds, some parts or nothing. */
    const std::vector<juce::Rectangle<int>>& lastTickRepaints() const noexcept { return tickRepaints; }

    juce::TextButton& getZoomOutButton() noexcept { return zoomOutButton; }
    juce::TextButton& getZoomInButton() noexcept { return zoomInButton; }
    juce::TextButton& getGridButton() noexcept { return gridButton; }

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    void paintBarRuler (juce::Graphics&, juce::Rectangle<int> area);
    void paintPhaseAlign (juce::Graphics&);

private:
    struct Row
    {
        std::unique_ptr<WaveformView> view;
        juce::Colour colour;
        juce::String label;
    };

    /** Per visible row: tempo, window start and end, grid anchor, whole-track flag. */
    using WindowState = std::array<double, 20>;

    static constexpr int rulerHeight = 16, headerWidth = 74;

    int rowHeight() const;
    void stepZoom (double factor);
    double playheadFraction() const;
    int commonPlayheadX() const;
    void rowGridBadgeClicked (int row);
    void runStartupHarness();
    void startHarnessDecks (int delayMs, bool play, int triesLeft);
    void paintHeader (juce::Graphics&);
    void paintBarGrid (juce::Graphics&);
    void paintPlayheads (juce::Graphics&);

    AudioEngine& engine;
    std::vector<Row> rows;
    int visibleCount = 2;
    juce::TextButton zoomOutButton { "-" };
    juce::TextButton zoomInButton { "+" };
    juce::TextButton gridButton { "GRID" };

    WindowState lastWindows {};
    bool windowsSeen = false;
    int lastVisibleCount = 0;
    std::array<double, 4> lastPositions {};
    int lastFlags = -1;
    std::vector<juce::Rectangle<int>> tickRepaints;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ParallelWaveformStrip)
    JUCE_DECLARE_NON_COPYABLE (ParallelWaveformStrip)
};
