#pragma once

#include "audio/Deck.h"
#include "gif/GifDecoder.h"
#include "look/FrameTimer.h"
#include "ui/deck/JogEffects.h"
#include "ui/deck/JogGlowLayer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

/** The round jog-wheel display of one deck: a platter with a position ring, start mark,
    hot-cue marks and needle, the cover or an animated background in the centre label, a
    mini waveform, the deck's readouts, an optional text turning around the platter and,
    when jog effects are on, an animated light effect in the ring.

    Pressing and dragging on the platter scratches the deck: one turn of the pointer around
    the centre moves the track by two seconds; holding still holds the deck there.

    The display polls its deck at 30 Hz and repaints only when something it shows changed,
    or every tick while an effect animates or the ring text turns. Background frames run
    with the track time, not the wall clock. Message thread only.
*/
class CircularDeckDisplay : public juce::Component, public FrameTimer
{
public:
    /** deckIndex (clamped to 0..3) selects the ring-text options of the deck. */
    CircularDeckDisplay (Deck& deck, juce::Colour deckColour, const juce::String& deckName, int deckIndex);
    ~CircularDeckDisplay() override;

    /** Called on a right-button press; set by the owner. */
    std::function<void()> onRightClick;

    /** The library id of the track whose cover belongs here (0: none). A new id drops the
        cover until the matching setCoverImage arrives. */
    void setCoverTrack (juce::int64 trackId);

    /** The cover for a track; ignored unless the id is the current one. */
    void setCoverImage (juce::Image image, juce::int64 trackId);

    /** Loads a GIF or a still picture as the centre background (nothing for a missing or
        unreadable file). */
    void setBackgroundMedia (const juce::File& file);

    /** Takes decoded frames as the background: each frame larger than 256 px a side is
        scaled down to fit, one at a time, its full-size picture dropped at once. */
    void setBackgroundFrames (std::vector<media::Frame> newFrames);

    /** Removes the background; the cover shows again. */
    void clearBackgroundMedia();

    /** The platter's measures for a component size: centre, radii of the platter, the ring
        and the centre label, the mini waveform strip and whether the readouts take their
        compact form (label radius below 44). Angles run clockwise from twelve o'clock. */
    struct Geometry
    {
        explicit Geometry (juce::Rectangle<int> bounds);

        float cx, cy, r, rOuter, rInner, rLabel, rMid;
        juce::Rectangle<float> stripe; // empty when the label is too small for it
        bool compact;

        juce::Point<float> centre() const { return { cx, cy }; }
        juce::Rectangle<float> circle (float radius) const { return { cx - radius, cy - radius, 2.0f * radius, 2.0f * radius }; }
        juce::Point<float> at (double angle, float radius) const;
    };

    /** The pointer's angle around the centre in radians: 0 right, clockwise, -pi..pi. */
    float angleAt (const juce::MouseEvent& e) const;

    /** One 30 Hz step: change check and frame clock. Returns whether it asked for a repaint. */
    bool tick();

    /** The background frames as held, and the one shown. */
    const std::vector<media::Frame>& getBackgroundFrames() const noexcept { return frames; }
    int getFrameIndex() const noexcept { return frameIndex; }
    const NeonBloomCache& getBloomCache() const noexcept { return bloomCache; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void timerCallback() override;

private:
    bool stepFrameClock();
    void rebuildBackdrop (int litSegments, bool playing, bool loaded);
    void findBackdropPieces (const Geometry&);
    void rebuildStripeImage (int width, int height);
    void drawRingText (juce::Graphics&, juce::Point<float> centre, float labelRadius, float radius);
    void drawCentreImage (juce::Graphics&, const Geometry&, bool loaded);
    void drawStripe (juce::Graphics&, const Geometry&, bool loaded, double progress);
    void drawReadouts (juce::Graphics&, const Geometry&, bool loaded, float pulse, bool imageBehind);
    void drawLabelRim (juce::Graphics&, const Geometry&) const;
    juce::Array<juce::Colour> effectPalette() const;
    double effectPhase();

    bool dragging = false;
    double dragStartSeconds = 0.0;
    double lastDragAngle = 0.0;
    double dragAngleSum = 0.0;
    juce::Image backdrop;
    juce::Image backdropOpaque; // the backdrop as RGB, right where the backdrop is opaque

    // The backdrop is drawn in pieces: where it is opaque from its RGB copy, around that
    // from the ARGB picture, and not at all where backdrop and halo leave pixels clear.
    struct BackdropPiece
    {
        juce::Rectangle<int> area;
        bool opaque;
    };
    std::vector<BackdropPiece> backdropPieces;
    JogGlowLayer glowLayer;
    int backdropWidth = 0, backdropHeight = 0;
    int backdropLitSegments = -1;
    bool backdropPlaying = false, backdropLoaded = false, backdropEffectsOn = false;
    juce::Image coverImage;
    juce::int64 coverTrackId = 0;
    std::vector<media::Frame> frames;
    int frameIndex = 0;
    double frameAccumMs = 0.0;
    double frameClockLastSeconds = -1.0;
    Deck& deck;
    juce::Colour deckColour;
    juce::String deckName;
    int deckIndex;
    double lastSeenPosition = -1.0;
    double lastSeenBpm = -1.0;
    double lastSeenPitchRange = -1.0;
    int lastSeenState = 0;
    juce::String lastSeenKey;
    std::shared_ptr<const WaveformData> stripeWaveform;
    juce::Image stripeImage;
    int stripeProfileGen = -1;
    const WaveformData* lastSeenWaveform = nullptr;
    NeonBloomCache bloomCache;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CircularDeckDisplay)
};
