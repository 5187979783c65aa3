/*
 * Turns a deck's live state and plain numbers into what the displays show: texts, a pulse level, a
 * warning flag, colours and fitted drawing. The functions keep nothing between calls. Those given
 * a Deck load its values one by one, so two values in one result may come from slightly different
 * moments.
 */
#include "ui/deck/DeckReadouts.h"

#include "look/GeneralOptions.h"

#include <cmath>
#include <optional>

namespace deckreadout
{
bool isLoaded (Deck::State state) noexcept
{
    return state == Deck::State::Loaded || state == Deck::State::Playing || state == Deck::State::Paused
           || state == Deck::State::CueHeld;
}

juce::String minutesSeconds (double seconds)
{
    // Truncating gives 00:59 for 59.9, and 6000 gives 100:00. A NaN fails the comparison and so
    // also ends as 0.
    const auto whole = seconds > 0.0 ? (juce::int64) seconds : (juce::int64) 0;
    return juce::String::formatted ("%02d:%02d", (int) (whole / 60), (int) (whole % 60));
}

juce::String pitchRangeChip (double rangePercent)
{
    return juce::String::fromUTF8 ("\xc2\xb1") + juce::String ((juce::int64) std::lround (rangePercent)) + "%";
}

juce::String tempoText (double bpm)
{
    return bpm > 0.0 ? juce::String (bpm, 2) : juce::String ("--");
}

float beatPulse (const Deck& deck) noexcept
{
    const double phase = deck.beatPhase.load();
    // A negative phase stands for no beat grid, so the pulse rests at 0. On the beat the level is
    // 1; at phase 0.5 it has fallen to 0.125.
    if (deck.state.load() != Deck::State::Playing || phase < 0.0)
        return 0.0f;
    const double q = 1.0 - phase;
    return (float) (q * q * q);
}

bool remainingWarning (const Deck& deck) noexcept
{
    const double length = deck.lengthSeconds.load();
    return deck.state.load() == Deck::State::Playing && length > 0.0
           && length - deck.positionSeconds.load() <= deckwarn::warnSeconds.load();
}

bool blinkWhite (double nowMs) noexcept
{
    // The lowest bit of the slice number alternates: 0 to 399 ms is false, 400 to 799 ms is true,
    // so a full blink lasts 800 ms.
    return ((juce::int64) std::floor (nowMs / 400.0) & 1) != 0;
}

juce::Colour elementColour (juce::uint32 argb, juce::Colour fallback) noexcept
{
    return (argb >> 24) == 0 ? fallback : juce::Colour (argb);
}

juce::Font boldFont (float height)
{
    return juce::Font (height, juce::Font::bold);
}

void drawFitted (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area)
{
    const auto font = g.getCurrentFont();
    const float width = font.getStringWidthFloat (text);
    if (width > (float) area.getWidth() && width > 0.0f)
    {
        // Made smaller, the text keeps 2 px clear on each side, so neighbouring cells never touch.
        const float room = (float) std::max (1, area.getWidth() - 4);
        // A text 120 px wide in an area of 100 has room 96, so a font height of 20 becomes 16.
        g.setFont (font.withHeight (std::max (1.0f, font.getHeight() * room / width)));
    }
    g.drawText (text, area, juce::Justification::centred, false);
    g.setFont (font);
}

juce::String drawableText (const juce::Font& font, const juce::String& text)
{
    // A character the typeface lacks is drawn as its "missing" box, which has the same outline
    // as any other missing character, such as one from the last private-use plane.
    const auto outline = [&font] (juce::juce_wchar c)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, juce::String::charToString (c), 0.0f, 0.0f);
        juce::Path path;
        glyphs.createPath (path);
        return path.getBounds();
    };
    juce::String result;
    std::optional<juce::Rectangle<float>> missing;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c >= 0x80)
        {
            // Measured once, at the first character beyond ASCII, so plain texts cost no outline.
            if (! missing)
                missing = outline (0x10fffd);
            if (outline (c) == *missing)
                continue;
        }
        result += juce::String::charToString (c);
    }
    return result.trim();
}
} // namespace deckreadout
