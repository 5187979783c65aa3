#pragma once

#include "audio/Deck.h"

#include <juce_graphics/juce_graphics.h>

/** Rules the deck displays (jog wheel and LCD) share for their readouts. Message thread. */
namespace deckreadout
{
/** Loaded, playing, paused or cue held: the deck holds a track it can play. */
bool isLoaded (Deck::State state) noexcept;

/** Whole seconds (truncated, 0 when not positive) as "mm:ss"; minutes may have more digits. */
juce::String minutesSeconds (double seconds);

/** The pitch-range chip: "±" and the nearest whole percent, "±10%" for 9.5. */
juce::String pitchRangeChip (double rangePercent);

/** The tempo as shown: two decimals when above 0, else "--". */
juce::String tempoText (double bpm);

/** The beat pulse: (1 - beat phase)^3 while the deck plays with a beat grid, else 0. */
float beatPulse (const Deck& deck) noexcept;

/** Playing with a length and no more than the warning time left. */
bool remainingWarning (const Deck& deck) noexcept;

/** The warning blink: true (white) in every odd 400 ms slice of the clock. */
bool blinkWhite (double nowMs) noexcept;

/** An element colour option: alpha 0 selects the element's own default colour. */
juce::Colour elementColour (juce::uint32 argb, juce::Colour fallback) noexcept;

/** The bold default typeface at a height. */
juce::Font boldFont (float height);

/** Draws one line centred in the area with the current font, made smaller (never wider or
    squeezed) when the text would not fit the width, so no digit is cut off. */
void drawFitted (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area);

/** The text without the characters the font has no glyph for (symbols such as a hand that
    the installed typeface may lack), trimmed; plain text comes back unchanged. */
juce::String drawableText (const juce::Font& font, const juce::String& text);
} // namespace deckreadout
