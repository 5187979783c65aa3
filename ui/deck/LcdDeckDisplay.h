#pragma once

#include "audio/Deck.h"
#include "look/FrameTimer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The LCD-style alternative to the jog wheel: a picture of a backlit screen tinted to the
    deck colour, with the deck number, the pitch-range chip, the tempo in large digits and
    columns for key, elapsed and remaining time (only tempo and remaining time when the
    picture is less than 130 px high).

    It only reads the deck's published state, at 30 Hz, and repaints when a shown value
    changed, or every tick while the deck plays (beat pulse, warning blink). The base
    picture is decoded once and shared while any display exists. Message thread only.
*/
class LcdDeckDisplay : public juce::Component, public FrameTimer
{
public:
    LcdDeckDisplay (Deck& deck, juce::Colour deckColour, const juce::String& deckName);
    ~LcdDeckDisplay() override;

    /** Called on a right-button press; set by the owner. */
    std::function<void()> onRightClick;

    /** One 30 Hz step; returns whether it asked for a repaint. */
    bool tick();

    /** The tinted background this display paints (invalid without the base picture). */
    const juce::Image& getBackground() const noexcept { return background; }

    /** The texts and colours a repaint shows: the tempo with its colour and its font scale
        (the beat pulse), elapsed and remaining time, and the remaining time's colour (the
        warning blink on the clock). */
    struct Readout
    {
        juce::String tempo, elapsed, remaining;
        juce::Colour tempoColour, remainingColour;
        float tempoScale = 1.0f;
    };

    static Readout readoutFor (const Deck& deck, juce::Colour deckColour);

    /** Where the picture goes in a component: full width less 2 px a side, vertically
        centred, at the picture's aspect (height / width; 0.79 without a picture). */
    static juce::Rectangle<float> pictureArea (juce::Rectangle<int> bounds, float aspect);

    /** Below 130 px of picture height only the tempo and the remaining time are shown. */
    static bool isCompact (float pictureHeight) noexcept { return pictureHeight < 130.0f; }

    /** A copy of the picture with every coloured pixel (saturation 0.06 or more) turned to
        the hue, keeping its saturation, brightness and alpha; greys stay as they are. */
    static juce::Image tintToHue (const juce::Image& picture, float hue);

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void timerCallback() override;

    /** The colour of the screen where the texts lie, near its lightest (transparent without
        a picture). */
    static juce::Colour screenColourOf (const juce::Image& picture);

private:
    /** The nearest shade of a text colour that reads on the screen (the panel's face without
        a picture): the screen stays dark in every design. */
    juce::Colour onScreen (juce::Colour) const;

    void paintCompact (juce::Graphics&, juce::Rectangle<float> picture);
    void paintFull (juce::Graphics&, juce::Rectangle<float> picture);

    Deck& deck;
    const juce::Colour deckColour;
    const juce::String deckName;
    juce::Image background;
    juce::Colour screen;
    double lastPosition = -1.0, lastBpm = -1.0, lastPitchRange = -1.0;
    int lastState = 0;
    juce::String lastKey;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LcdDeckDisplay)
};
