/*
 * Draws a deck's readouts over a tinted screen picture and decides when to redraw them. The
 * constructor fetches the picture and derives one screen colour from it, which onScreen uses to
 * choose readable text shades. From then on the timer calls tick, which compares the deck's values
 * with the ones it last stored and asks for a repaint. paint places the picture and hands over to
 * the compact or the full layout; both take tempo, remaining time and pulse from readoutFor, so
 * they agree on texts and colours. Deck values are read afresh while painting, not passed on from
 * tick.
 */
#include "ui/deck/LcdDeckDisplay.h"

#include "core/ViewClock.h"
#include "look/DeckDisplayOptions.h"
#include "look/Localization.h"
#include "look/PanelFace.h"
#include "look/Tokens.h"
#include "look/ZelLookAndFeel.h"
#include "DeckArt.h"
#include "ui/deck/DeckReadouts.h"

#include <algorithm>
#include <cmath>

namespace
{
/** The screen picture of a deck colour: the embedded artwork, decoded, brought down to
    700 px wide and tinted once. The framework's image cache keeps it while displays use
    it and for a few seconds after, so rebuilding the panels (every language, theme and
    import change) decodes nothing again; the cache is emptied before the framework
    shuts down. */
juce::Image screenPicture (float hue)
{
    constexpr juce::int64 baseKey = 0x6b6176726f4c4344; // the untinted artwork
    auto base = juce::ImageCache::getFromHashCode (baseKey);
    if (! base.isValid())
    {
        base = juce::ImageFileFormat::loadFrom (DeckArt::lcd_display_png, (size_t) DeckArt::lcd_display_pngSize);
        if (! base.isValid())
            return {};
        // Only shrinks, and keeps the proportions: 1400 x 1000 becomes 700 x 500.
        if (base.getWidth() > 700)
            base = base.rescaled (700, base.getHeight() * 700 / base.getWidth(), juce::Graphics::highResamplingQuality);
        juce::ImageCache::addImageToCache (base, baseKey);
    }

    // Subtracting the floor wraps the hue into one turn, so -0.25 and 0.75 share an entry. Hue 0.5
    // gives baseKey + 50001; the extra 1 keeps hue 0 from landing on the untinted picture's key.
    const auto tintKey = baseKey + 1 + juce::roundToInt ((hue - std::floor (hue)) * 100000.0f);
    auto tinted = juce::ImageCache::getFromHashCode (tintKey);
    if (! tinted.isValid())
    {
        tinted = LcdDeckDisplay::tintToHue (base, hue);
        juce::ImageCache::addImageToCache (tinted, tintKey);
    }
    return tinted;
}
} // namespace

namespace
{
/** The size rule of every text: max(fraction x inner height, minimum) times the element's
    size option (limited to 0.3..3), rounded, at least 1. */
float fontHeight (float innerHeight, float fraction, float minimum, const deckdispopts::Elem& e)
{
    // With an inner height of 100, fraction 0.16 and minimum 14, size 1.5 gives 16 x 1.5 = 24. The
    // minimum applies before the size option, so an option below 1 can still go under it: at
    // height 50 the 14 px minimum with size 0.5 gives 7.
    return (float) std::max (1, juce::roundToInt (std::max (fraction * innerHeight, minimum) * juce::jlimit (0.3, 3.0, e.size.load())));
}

void fitted (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> r)
{
    deckreadout::drawFitted (g, text, r.toNearestInt());
}

juce::String tr (const char* germanUtf8) { return i18n::Localization::get().translate (germanUtf8); }
} // namespace

LcdDeckDisplay::LcdDeckDisplay (Deck& d, juce::Colour colour, const juce::String& name)
    : deck (d), deckColour (colour), deckName (name)
{
    // The background has to be set before the screen colour is sampled from it, and both before
    // the timer starts.
    background = screenPicture (deckColour.getHue());
    screen = screenColourOf (background);
    startTimerHz (30);
    setOpaque (false);
}

LcdDeckDisplay::~LcdDeckDisplay() { stopTimer(); }

juce::Image LcdDeckDisplay::tintToHue (const juce::Image& picture, float hue)
{
    // convertedToFormat hands back the same shared pixels when the picture is already ARGB. The
    // extra copy keeps the tint from being written into the caller's picture, here the cached
    // artwork.
    auto image = picture.convertedToFormat (juce::Image::ARGB).createCopy();
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
    // One pass over the raw (premultiplied) pixels: for a premultiplied pixel the hue and the
    // saturation are those of the colour itself, and the brightness scales with the alpha, so
    // the new hue can be written straight back without leaving the premultiplied form.
    const float h6 = (hue - std::floor (hue)) * 6.0f;
    const int sector = (int) h6 % 6;
    const float f = h6 - std::floor (h6);
    for (int y = 0; y < pixels.height; ++y)
    {
        auto* p = reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (y));
        for (int x = 0; x < pixels.width; ++x, ++p)
        {
            if (p->getAlpha() == 0)
                continue;
            const float r = p->getRed(), g = p->getGreen(), b = p->getBlue();
            const float v = std::max ({ r, g, b });
            const float s = v > 0.0f ? (v - std::min ({ r, g, b })) / v : 0.0f;
            // Nearly grey pixels have no clear hue to turn; black also ends here, as its
            // saturation is set to 0 above to avoid dividing by zero.
            if (s < 0.06f)
                continue;
            // The largest channel stays v and the smallest stays lo, which preserves brightness
            // and saturation; the third is down or up, depending on the sector. For the pixel
            // (200, 100, 100) and hue 0.6, s is 0.5, lo 100 and down 140, so sector 3 writes (100,
            // 140, 200).
            const float lo = v * (1.0f - s), down = v * (1.0f - s * f), up = v * (1.0f - s * (1.0f - f));
            float nr = v, ng = up, nb = lo;
            // Sector 0 is covered by the starting values above.
            switch (sector)
            {
                case 1: nr = down; ng = v; nb = lo; break;
                case 2: nr = lo; ng = v; nb = up; break;
                case 3: nr = lo; ng = down; nb = v; break;
                case 4: nr = up; ng = lo; nb = v; break;
                case 5: nr = v; ng = lo; nb = down; break;
                default: break;
            }
            // No channel exceeds the old maximum v, so a valid premultiplied pixel stays valid
            // with its alpha unchanged.
            p->setARGB (p->getAlpha(), (juce::uint8) juce::roundToInt (nr), (juce::uint8) juce::roundToInt (ng),
                        (juce::uint8) juce::roundToInt (nb));
        }
    }
    return image;
}

juce::Colour LcdDeckDisplay::screenColourOf (const juce::Image& picture)
{
    if (! picture.isValid())
        return {};
    // The texts lie on the middle of the screen; its glass highlight makes part of it lighter,
    // and a light text has to read there too: the screen's colour is taken near its lightest.
    std::vector<std::pair<float, juce::Colour>> samples;
    const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::readOnly);
    // Leaves out the borders and takes every fourth pixel in both directions, about one in
    // sixteen. A 700 x 500 picture is sampled from x = 84 to below 616 and from y = 75 to below
    // 425. Pixels that are not fully opaque are skipped.
    for (int y = pixels.height * 15 / 100; y < pixels.height * 85 / 100; y += 4)
        for (int x = pixels.width * 12 / 100; x < pixels.width * 88 / 100; x += 4)
            if (const auto c = pixels.getPixelColour (x, y); c.getAlpha() == 255)
                samples.emplace_back (c.getPerceivedBrightness(), c);
    if (samples.empty())
        return {};
    // Picks the sample at nine tenths of the brightness order: of 1000 samples, the one at index
    // 900. With at least one sample the index stays below the size, so it never points past the
    // end. nth_element puts just that one in its place, without sorting the rest.
    const auto at = samples.begin() + (long) samples.size() * 9 / 10;
    std::nth_element (samples.begin(), at, samples.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
    return at->second;
}

juce::Colour LcdDeckDisplay::onScreen (juce::Colour c) const
{
    // A transparent colour means that there was no picture or no opaque sample to judge by.
    return screen.isTransparent() ? PanelFace::readableOn (c) : ZelLookAndFeel::readableShadeOn (c, screen);
}

void LcdDeckDisplay::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown() && onRightClick != nullptr)
        onRightClick();
}

bool LcdDeckDisplay::tick()
{
    const double position = deck.positionSeconds.load();
    const double bpm = deck.currentBpm.load();
    const double range = deck.pitchRangePercent;
    const int state = (int) deck.state.load();
    // Values are compared with those of the last change, not of the last tick, so slow drifts add
    // up until they pass a threshold. The stored position, tempo and pitch range start at -1, so a
    // deck at position 0 already counts as changed on the first tick.
    const bool changed = std::abs (position - lastPosition) > 0.02 || std::abs (bpm - lastBpm) > 0.005 || state != lastState
                         || deck.keyText != lastKey || std::abs (range - lastPitchRange) > 0.01;
    if (changed)
    {
        lastPosition = position;
        lastBpm = bpm;
        lastState = state;
        lastKey = deck.keyText;
        lastPitchRange = range;
    }
    // While playing the beat pulse and the warning blink move on every tick.
    const bool due = changed || state == (int) Deck::State::Playing;
    if (due)
        repaint();
    return due;
}

void LcdDeckDisplay::timerCallback() { tick(); }

//==============================================================================
juce::Rectangle<float> LcdDeckDisplay::pictureArea (juce::Rectangle<int> bounds, float aspect)
{
    const float w = (float) std::max (0, bounds.getWidth() - 4), h = (float) std::max (0, bounds.getHeight() - 4);
    // The height gives way when space is short, but the width does not. Bounds of 204 x 204 at
    // aspect 0.79 give 200 x 158 with its top 23 px down; bounds of 204 x 104 give 200 x 100, into
    // which paint stretches the picture.
    const float height = std::min (h, w * aspect);
    return { (float) bounds.getX() + 2.0f, (float) bounds.getY() + 2.0f + (h - height) / 2.0f, w, height };
}

void LcdDeckDisplay::paint (juce::Graphics& g)
{
    const float aspect = background.isValid() ? (float) background.getHeight() / (float) std::max (background.getWidth(), 1) : 0.79f;
    const auto picture = pictureArea (getLocalBounds(), aspect);
    // Without a picture no backdrop is drawn; the component is not opaque, so what lies behind it
    // shows through under the texts.
    if (background.isValid())
    {
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (background, picture, juce::RectanglePlacement::stretchToFit);
    }

    if (isCompact (picture.getHeight()))
        paintCompact (g, picture);
    else
        paintFull (g, picture);
}

LcdDeckDisplay::Readout LcdDeckDisplay::readoutFor (const Deck& deck, juce::Colour deckColour)
{
    using namespace deckdispopts;
    Readout s;
    const bool loaded = deckreadout::isLoaded (deck.state.load());
    const double length = deck.lengthSeconds.load(), position = deck.positionSeconds.load();
    s.tempo = deckreadout::tempoText (deck.currentBpm.load());
    s.elapsed = loaded ? deckreadout::minutesSeconds (position) : juce::String ("--:--");
    s.remaining = loaded ? "-" + deckreadout::minutesSeconds (length - position) : juce::String ("--:--");

    // The colours gathered here are not yet adapted to the screen; the paint methods pass them
    // through onScreen.
    s.tempoColour = deckreadout::elementColour (lcdBpm.colour.load(), tokens::textPrimary);
    if (pulseEnabled.load())
    {
        const float p = deckreadout::beatPulse (deck);
        const float k = (float) juce::jlimit (0.0, 2.0, pulseStrength.load());
        // Mode 0 pulses the colour, 1 the size and 2 both. With p at 1 and strength 2, the text
        // grows by 24 % and its colour moves 80 % of the way to the deck colour.
        const int mode = pulseMode.load();
        if (mode == 1 || mode == 2)
            s.tempoScale = 1.0f + 0.12f * p * k;
        if (mode == 0 || mode == 2)
            s.tempoColour = s.tempoColour.interpolatedWith (deckColour, 0.4f * p * k);
    }

    // During the warning the element's own colour option is ignored, and the text alternates
    // between white and the warning colour.
    if (deckreadout::remainingWarning (deck))
        s.remainingColour = deckreadout::blinkWhite (viewclock::nowMs()) ? juce::Colours::white
                                                                         : deckreadout::elementColour (lcdWarn.load(), tokens::accentDanger);
    else
        s.remainingColour = deckreadout::elementColour (lcdRemain.colour.load(), tokens::textPrimary.withAlpha (0.92f));
    return s;
}

void LcdDeckDisplay::paintCompact (juce::Graphics& g, juce::Rectangle<float> picture)
{
    using namespace deckdispopts;
    const float mx = 0.075f * picture.getWidth(), my = 0.11f * picture.getHeight();
    // At a picture height of 100, the margins of 11 leave 78, of which the tempo gets 48.36 and
    // the remaining time 29.64.
    const float wi = std::max (0.0f, picture.getWidth() - 2.0f * mx), hi = picture.getHeight() - 2.0f * my;
    const auto s = readoutFor (deck, deckColour);
    const juce::Rectangle<float> tempoRow (picture.getX() + mx, picture.getY() + my, wi, 0.62f * hi);
    const juce::Rectangle<float> remainRow (tempoRow.getX(), tempoRow.getBottom(), wi, hi - tempoRow.getHeight());

    // The pulse scale is applied after fontHeight has rounded, so the digits can grow by fractions
    // of a pixel instead of jumping between whole sizes.
    g.setFont (deckreadout::boldFont (fontHeight (hi, 0.66f, 18.0f, lcdBpm) * s.tempoScale));
    g.setColour (onScreen (s.tempoColour));
    fitted (g, s.tempo, tempoRow);
    g.setFont (deckreadout::boldFont (fontHeight (hi, 0.36f, 12.0f, lcdRemain)));
    g.setColour (onScreen (s.remainingColour));
    fitted (g, s.remaining, remainRow);
}

void LcdDeckDisplay::paintFull (juce::Graphics& g, juce::Rectangle<float> picture)
{
    using namespace deckdispopts;
    const float mx = 0.075f * picture.getWidth(), my = 0.1f * picture.getHeight();
    const float wi = std::max (0.0f, picture.getWidth() - 2.0f * mx), hi = picture.getHeight() - 2.0f * my;
    const float left = picture.getX() + mx, top = picture.getY() + my;
    const bool loaded = deckreadout::isLoaded (deck.state.load());
    const auto s = readoutFor (deck, deckColour);

    float y = top;
    // Cuts the next strip off the top of what is left, so the order of the calls is the order on
    // screen. The height is a fraction of the whole inner height, limited to the space remaining;
    // a call whose result is dropped just leaves a gap.
    auto row = [&] (float fraction)
    {
        const float height = std::min (std::max (0.0f, top + hi - y), fraction * hi);
        const juce::Rectangle<float> r (left, y, wi, height);
        y += height;
        return r;
    };
    const auto header = row (0.15f);
    row (0.02f);
    const auto tempoRow = row (0.44f);
    const auto unitRow = row (0.09f);
    row (0.03f);
    // The rows and gaps so far use 0.73 of the height. Headings take 38 % of the rest and the
    // values all that remains after them, divided by hi because row multiplies by it again. For an
    // inner height of 200 that is about 20.5 and 33.5; the tiny lower bound prevents a division by
    // zero.
    const auto headsRow = row (0.38f * std::max (0.0f, top + hi - y) / std::max (hi, 1.0e-6f));
    const auto valuesRow = row (std::max (0.0f, top + hi - y) / std::max (hi, 1.0e-6f));

    // Header: "DECK" a little lower than the number, the chip on the right.
    const auto labelFont = deckreadout::boldFont (fontHeight (hi, 0.10f, 10.0f, lcdDeckNum));
    // The trailing space is measured too, so the number starts one space and 4 px after the word.
    const float labelWidth = labelFont.getStringWidthFloat ("DECK ");
    g.setFont (labelFont);
    g.setColour (onScreen (tokens::textSecondary));
    g.drawText ("DECK", juce::Rectangle<float> (left, top + 0.01f * hi, labelWidth, header.getHeight()),
                juce::Justification::centredLeft, false);
    g.setFont (deckreadout::boldFont (fontHeight (hi, 0.17f, 15.0f, lcdDeckNum)));
    g.setColour (onScreen (deckreadout::elementColour (lcdDeckNum.colour.load(), deckColour.brighter (0.1f))));
    const float numberX = left + labelWidth + 4.0f;
    g.drawText (deckName, juce::Rectangle<float> (numberX, top, std::max (0.0f, left + wi - numberX), header.getHeight()),
                juce::Justification::centredLeft, false);

    if (loaded)
    {
        const auto chip = deckreadout::pitchRangeChip (deck.pitchRangePercent);
        const auto chipFont = deckreadout::boldFont (fontHeight (hi, 0.09f, 10.0f, lcdChip));
        // The text gets 6 px of room on each side, and the box is set against the right edge. At a
        // picture height of 130 the inner height is 104, where 12 % would be about 12.5, so the 14
        // px minimum takes over.
        const float chipW = chipFont.getStringWidthFloat (chip) + 12.0f;
        const float chipH = std::max (0.12f * hi, 14.0f);
        const juce::Rectangle<float> box (left + wi - chipW, header.getCentreY() - chipH / 2.0f, chipW, chipH);
        g.setColour (tokens::borderSubtle.brighter (0.2f));
        g.drawRoundedRectangle (box, 3.0f, 1.0f);
        g.setFont (chipFont);
        g.setColour (onScreen (deckreadout::elementColour (lcdChip.colour.load(), tokens::textPrimary.withAlpha (0.85f))));
        g.drawText (chip, box, juce::Justification::centred, false);
    }

    g.setFont (deckreadout::boldFont (fontHeight (hi, 0.46f, 26.0f, lcdBpm) * s.tempoScale));
    g.setColour (onScreen (s.tempoColour));
    fitted (g, s.tempo, tempoRow);

    g.setFont (deckreadout::boldFont (fontHeight (hi, 0.085f, 9.0f, lcdUnit)));
    g.setColour (onScreen (deckreadout::elementColour (lcdUnit.colour.load(), tokens::textSecondary)));
    g.drawText ("BPM", unitRow, juce::Justification::centred, false);

    const float cellWidth = wi / 3.0f;
    // Three equal columns across the inner width: with 300 px, they start 0, 100 and 200 px from
    // the left margin.
    auto cell = [&] (juce::Rectangle<float> r, int i) { return juce::Rectangle<float> (left + (float) i * cellWidth, r.getY(), cellWidth, r.getHeight()); };
    g.setFont (deckreadout::boldFont (fontHeight (hi, 0.085f, 9.0f, lcdColHead)));
    g.setColour (onScreen (deckreadout::elementColour (lcdColHead.colour.load(), tokens::textSecondary)));
    fitted (g, tr ("KEY"), cell (headsRow, 0));
    fitted (g, tr ("TIME"), cell (headsRow, 1));
    fitted (g, tr ("REMAINING"), cell (headsRow, 2));

    const juce::String key = deck.keyText;
    g.setFont (deckreadout::boldFont (fontHeight (hi, 0.16f, 14.0f, lcdKey)));
    g.setColour (onScreen (deckreadout::elementColour (lcdKey.colour.load(), deckColour.brighter (0.1f))));
    // A key text still present on a deck that is not loaded is hidden behind the dashes, in line
    // with the time columns.
    fitted (g, key.isEmpty() || ! loaded ? juce::String ("--") : key, cell (valuesRow, 0));
    g.setFont (deckreadout::boldFont (fontHeight (hi, 0.16f, 14.0f, lcdTime)));
    g.setColour (onScreen (deckreadout::elementColour (lcdTime.colour.load(), tokens::textPrimary.withAlpha (0.92f))));
    fitted (g, s.elapsed, cell (valuesRow, 1));
    g.setFont (deckreadout::boldFont (fontHeight (hi, 0.16f, 14.0f, lcdRemain)));
    g.setColour (onScreen (s.remainingColour));
    fitted (g, s.remaining, cell (valuesRow, 2));
}
