#pragma once

#include "audio/Deck.h"
#include "look/FrameTimer.h"
#include "look/WaveProfile.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

/** One deck's waveform, as a whole-track overview or as a scrolling detail window.

    The overview seeks where it is clicked or dragged. The detail view shows a window
    around the playhead with the beat grid, cue, hot cues, loop and slip position; pressing
    it bends the tempo of a playing deck (left or right of the playhead), the right button
    holds the deck, dragging a stopped deck scrubs, the wheel zooms, and in grid-edit mode
    drags and the wheel move and stretch the beat grid.

    A detail view uses either its own window length or the one window shared by every view
    that has no own window (the beat-match strip's rows), which each may scale by its
    deck's playback ratio so that matched decks show their beats at the same spacing.

    The view polls its deck on a timer and repaints only when what it shows changed. The
    wave and grid are kept in an image three windows wide that is rebuilt about once per
    window length of play. Everything here runs on the message thread.
*/
class WaveformView : public juce::Component, public FrameTimer, public juce::ChangeListener
{
public:
    enum class Mode
    {
        overview = 0,
        detail = 1
    };

    /** The visible span of a detail view in track seconds. */
    struct Window
    {
        double start = 0.0, end = 0.0;
        bool wholeTrack = false;
    };

    /** The view keeps references to every argument; the format manager and the thumbnail
        cache serve only the thumbnail drawn while a track has no waveform data. */
    WaveformView (Deck& deck, juce::AudioFormatManager& formats, juce::AudioThumbnailCache& cache, juce::Colour deckColour,
                  Mode mode, const waveprofile::Profile& profile);
    ~WaveformView() override;

    //==============================================================================
    // Settings, written by the owner right after construction

    /** Called when the grid badge is clicked; while empty there is no badge. */
    std::function<void()> onGridButtonClicked;
    /** True: the detail window has the view's own length; false: the shared one. */
    bool ownWindow = false;
    double ownWindowSeconds = 8.0;
    bool ownFullTrack = false;
    /** The window length is multiplied by the deck's applied playback ratio. */
    bool scaleWindowByTempo = false;
    /** For a deck without a downbeat: which beats (distance from the grid anchor modulo 4)
        start a bar, taken from another deck; -1 none. */
    int inheritedDownbeatIndex = -1;

    /** The window of every view without an own window (2..32 s), and its whole-track flag. */
    inline static std::atomic<double> sharedWindowSeconds { 32.0 };
    inline static std::atomic<bool> sharedFullTrack { false };

    //==============================================================================
    /** Grid editing of a detail view (ignored by an overview). */
    void setGridEditEnabled (bool on);
    bool isGridEditEnabled() const noexcept { return gridEdit; }

    /** The visible span of a detail view now. */
    Window effectiveDetailWindow() const;

    /** One zoom step of the view's window (own or shared): 0.8 in, 1.25 out. */
    void zoomBy (double factor);

    double xToSeconds (int x, juce::Rectangle<int> area, double start, double end) const;
    void seekFromMouse (const juce::MouseEvent& e);

    /** The x of a track time in the pixels of the last wave-cache draw; false when that
        draw was scaled (or there was none), so the caller must map on its own. */
    bool waveTimeToLocalX (double seconds, int& x) const;

    /** One poll of the deck: takes a new track or waveform over and repaints when what the
        view shows has changed. Returns whether it asked for a repaint. */
    bool refresh();

    /** How often the wave cache was rebuilt since construction. */
    int getCacheRebuildCount() const noexcept { return cacheRebuilds; }

    //==============================================================================
    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    //==============================================================================
    // Painting steps

    void paintColoredWave (juce::Graphics&, juce::Rectangle<int> area, double start, double end) const;
    void paintBeatgrid (juce::Graphics&, juce::Rectangle<int> area, double start, double end) const;
    void paintMarkers (juce::Graphics&, juce::Rectangle<int> area, double start, double end) const;
    void paintLoadingOverlay (juce::Graphics&, juce::Rectangle<int> area, const juce::String& text) const;
    /** A tag in the corner saying which stored data of the track the library could not read. */
    void paintUnreadNotice (juce::Graphics&, juce::Rectangle<int> area, const juce::String& text) const;
    void rebuildWaveCache (double start, double end, int width, int height);
    bool drawCachedWave (juce::Graphics&, juce::Rectangle<int> area, double start, double end);

private:
    struct CacheKey
    {
        double start = 0.0, end = 0.0;
        int width = 0, height = 0;
        const WaveformData* waveform = nullptr;
        double bpm = -1.0e300, anchor = -1.0e300, downbeat = -1.0e300;
        int profileGen = -1;
        int inheritedDownbeat = -2;
    };

    using Signature = std::array<double, 17>;

    juce::Rectangle<int> innerArea() const;
    Window windowAt (double position) const;
    double configuredWindowSeconds() const;
    bool configuredWholeTrack() const;
    double playheadFraction() const;
    bool hasWaveform() const;
    bool isPlaying() const;
    Signature signature() const;
    /** Whether the view pulses red because the playing track is about to end. */
    bool endWarningShown() const;
    /** The x where an overview's shaded played part ends, for a track position. */
    int playedEdgeX (double positionSeconds) const;
    void releaseDeck();
    void paintGrid (juce::Graphics&, juce::Rectangle<int> area, double start, double end) const;
    void paintThumbnail (juce::Graphics&, juce::Rectangle<int> inner, double start, double end);
    void paintOverviewMarks (juce::Graphics&, juce::Rectangle<int> inner, double position) const;
    void paintDetailMarks (juce::Graphics&, juce::Rectangle<int> inner, const Window& w, double position) const;
    void paintBadges (juce::Graphics&, juce::Rectangle<int> bounds, juce::Rectangle<int> inner);

    Deck& deck;
    juce::Colour colour;
    const Mode mode;
    const waveprofile::Profile& profile;

    bool gridEdit = false;
    double gridDragAnchor = 0.0, gridDragBpm = 0.0;
    bool scrubbing = false;
    double scrubStartSeconds = 0.0;
    int scrubStartX = 0;
    bool bending = false, bendLeft = false;
    bool holding = false;
    bool pointerOver = false;
    juce::Rectangle<int> gridBadgeBounds;

    std::shared_ptr<LoadedTrack> shownTrack;
    std::shared_ptr<const WaveformData> shownWaveform;
    juce::AudioThumbnail thumbnail;

    juce::Image cacheImage;
    CacheKey cacheKey;
    int cacheRebuilds = 0;
    bool mappingValid = false;
    int mappingX = 0;
    double mappingPixelsPerSecond = 0.0, mappingStart = 0.0;

    double lastPaintPosition = -1.0;
    bool warningPainted = false; // the last paint tinted the whole view
    Signature lastSignature {};
    bool signatureSeen = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformView)
};
