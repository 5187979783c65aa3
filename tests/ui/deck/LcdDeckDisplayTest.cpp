/*
 * Checks a display that shows a deck's times and tempo over a tinted picture. Most tests write
 * values straight into a Deck's published fields, ask the static readoutFor for the texts, colours
 * and scale they should give, and compare these with literals; the layout helpers are tested in
 * the same direct way. The screenshot test then paints whole displays and looks for that same
 * readout among the recorded texts, which ties the arithmetic to the painting. Blinking and the
 * beat pulse depend on time and on global options, so the clock is frozen and the options are set
 * before a readout is taken.
 */
#include "ui/deck/LcdDeckDisplay.h"

#include "DeckArt.h"
#include "look/DeckDisplayOptions.h"
#include "look/Tokens.h"
#include "tests/support/TextRecorder.h"
#include "tests/support/ViewRig.h"
#include "ui/deck/DeckReadouts.h"

#include <gtest/gtest.h>

using namespace viewtest;

namespace
{
struct LcdDeckDisplayTest : ::testing::Test
{
    ViewRig rig;
    FrozenClock clock { 0.0 };

    /** A deck whose published values are set by the test (nothing pumps it). */
    Deck deck { 0 };

    // Writes the fields directly, with no audio block in between, so a readout taken next sees
    // exactly these values. The default phase of 0 means on the beat, where the pulse is at its
    // strongest.
    void publish (Deck::State state, double length, double position, double bpm = 128.0, double beatPhase = 0.0)
    {
        deck.state = state;
        deck.lengthSeconds = length;
        deck.positionSeconds = position;
        deck.currentBpm = bpm;
        deck.beatPhase = beatPhase;
    }
};
} // namespace

TEST_F (LcdDeckDisplayTest, EmbeddedPictureIsTheFullSizeArtworkWithAlpha)
{
    const auto art = juce::ImageFileFormat::loadFrom (DeckArt::lcd_display_png, (size_t) DeckArt::lcd_display_pngSize);
    ASSERT_TRUE (art.isValid());
    EXPECT_EQ (art.getWidth(), 1407);
    EXPECT_EQ (art.getHeight(), 1118);
    EXPECT_TRUE (art.hasAlphaChannel());
    EXPECT_EQ (art.getPixelAt (3, 3).getAlpha(), 0); // transparent corners
    EXPECT_GT (art.getPixelAt (703, 101).getSaturation(), 0.6f); // the rim, 9 % below the top

    // The display keeps a reduced copy of the artwork: at 700 wide the height is 1118 * 700 / 1407
    // = 556.2, so 556.
    LcdDeckDisplay display (deck, tokens::deckB, "2");
    EXPECT_EQ (display.getBackground().getWidth(), 700);
    EXPECT_EQ (display.getBackground().getHeight(), 556);
}

TEST_F (LcdDeckDisplayTest, TintTurnsColouredPixelsToTheHueAndKeepsGreys)
{
    // The image is cleared on creation, so a pixel that is not set has alpha 0. The grey's
    // channels are 128, 130 and 132, which gives a saturation of 4 / 132 = 0.03.
    juce::Image picture (juce::Image::ARGB, 4, 1, true, juce::SoftwareImageType());
    const auto grey = juce::Colour (0xff808284);            // saturation below 0.06
    const auto green = juce::Colour::fromHSV (0.33f, 0.8f, 0.9f, 1.0f);
    const auto faint = juce::Colour::fromHSV (0.33f, 0.2f, 0.12f, 1.0f); // the screen's own faint tint
    picture.setPixelAt (0, 0, grey);
    picture.setPixelAt (1, 0, green);
    picture.setPixelAt (2, 0, faint);
    // pixel 3 stays transparent

    const auto tinted = LcdDeckDisplay::tintToHue (picture, 0.6f);
    EXPECT_EQ (tinted.getPixelAt (0, 0), grey);
    const auto g = tinted.getPixelAt (1, 0);
    EXPECT_NEAR (g.getHue(), 0.6f, 0.01f);
    EXPECT_NEAR (g.getSaturation(), 0.8f, 0.01f);
    EXPECT_NEAR (g.getBrightness(), 0.9f, 0.01f);
    // The tolerance is wider here because the pixel is so dark: its channels lie between about 24
    // and 31, and with so few steps 8-bit rounding shifts the hue noticeably.
    EXPECT_NEAR (tinted.getPixelAt (2, 0).getHue(), 0.6f, 0.05f);
    EXPECT_EQ (tinted.getPixelAt (3, 0).getAlpha(), 0);
    // A juce::Image copy shares its pixels with the source, so tinting a plain copy in place would
    // show up here.
    EXPECT_EQ (picture.getPixelAt (1, 0), green); // the original is not touched
}

TEST_F (LcdDeckDisplayTest, TimesAndTempoAsShown)
{
    // Fractions of a second are dropped: 245.7 s left is 4 * 60 + 5, shown as 04:05 and not 04:06.
    publish (Deck::State::Paused, 245.7, 0.0);
    auto r = LcdDeckDisplay::readoutFor (deck, tokens::deckA);
    EXPECT_EQ (r.elapsed, "00:00");
    EXPECT_EQ (r.remaining, "-04:05");
    EXPECT_EQ (r.tempo, "128.00");

    // Minutes run on past 59 without an hours field: 6000 s is 100:00, and the 1000 s left are
    // 16:40.
    publish (Deck::State::Playing, 7000.0, 6000.0);
    r = LcdDeckDisplay::readoutFor (deck, tokens::deckA);
    EXPECT_EQ (r.elapsed, "100:00");
    EXPECT_EQ (r.remaining, "-16:40");

    publish (Deck::State::Empty, 0.0, 0.0, 0.0, -1.0);
    r = LcdDeckDisplay::readoutFor (deck, tokens::deckA);
    EXPECT_EQ (r.tempo, "--");
    EXPECT_EQ (r.elapsed, "--:--");
    EXPECT_EQ (r.remaining, "--:--");
}

TEST_F (LcdDeckDisplayTest, CompactBelow130PixelsOfPicture)
{
    const float aspect = 556.0f / 700.0f;
    // These are the two heights on either side of the limit. The picture keeps 2 px free on each
    // side, hence height + 4, and 400 px of width is ample (130 px of height needs about 164), so
    // the height decides the size.
    for (int height : { 129, 130 })
    {
        const auto area = LcdDeckDisplay::pictureArea ({ 0, 0, 400, height + 4 }, aspect);
        EXPECT_FLOAT_EQ (area.getHeight(), (float) height);
        EXPECT_EQ (LcdDeckDisplay::isCompact (area.getHeight()), height < 130);
    }
    // Here the width is the limit: 204 - 4 = 200 px wide gives about 158.9 px of height, centred
    // in the 400 px available.
    const auto wide = LcdDeckDisplay::pictureArea ({ 0, 0, 204, 400 }, aspect);
    EXPECT_FLOAT_EQ (wide.getWidth(), 200.0f);
    EXPECT_NEAR (wide.getHeight(), 200.0f * aspect, 1.0e-3f);
    EXPECT_NEAR (wide.getCentreY(), 200.0f, 1.0e-3f);

    // On screen: only the full layout has the deck number in the header.
    publish (Deck::State::Loaded, 200.0, 10.0);
    LcdDeckDisplay display (deck, tokens::deckA, "1");
    // The number is recognised by its colour, a slightly brightened deck colour, with a tolerance
    // that also takes in softened glyph edges.
    const auto number = [] (juce::Colour c) { return near (c, tokens::deckA.brighter (0.1f), 30); };
    for (int height : { 129, 130 })
    {
        // The extra 8 px of width make sure that the height limits the picture. For 130 the width
        // is 164 + 8 = 172, and the searched header area is 57 x 21 px at (23, 18).
        const int width = juce::roundToInt (height / aspect) + 8;
        const auto image = paint (display, width + 4, height + 4);
        const auto header = juce::Rectangle<int> (2 + width / 8, 2 + height / 8, width / 3, height / 6);
        if (height < 130)
            EXPECT_EQ (countPixels (image, header, number), 0);
        else
            EXPECT_GT (countPixels (image, header, number), 10);
    }
}

TEST_F (LcdDeckDisplayTest, BeatPulseScalesAndColoursTheTempo)
{
    deckdispopts::pulseEnabled = true;
    deckdispopts::pulseStrength = 2.0;
    const auto deckColour = tokens::deckB;
    // The expected scale on the beat is 1 + 0.12 * strength, so 1.24 at strength 2. Mode 0 pulses
    // the colour, mode 1 the size and mode 2 both; a paused deck does neither, whatever the mode.
    struct Case { int mode; Deck::State state; float scale; float colourShare; };
    const Case cases[] = { { 2, Deck::State::Playing, 1.24f, 0.8f }, { 0, Deck::State::Playing, 1.0f, 0.8f },
                           { 1, Deck::State::Playing, 1.24f, 0.0f }, { 2, Deck::State::Paused, 1.0f, 0.0f } };
    for (const auto& c : cases)
    {
        deckdispopts::pulseMode = c.mode;
        publish (c.state, 200.0, 10.0, 128.0, 0.0); // on the beat
        const auto r = LcdDeckDisplay::readoutFor (deck, deckColour);
        EXPECT_FLOAT_EQ (r.tempoScale, c.scale) << c.mode;
        EXPECT_EQ (r.tempoColour, tokens::textPrimary.interpolatedWith (deckColour, c.colourShare)) << c.mode;
    }
    deckdispopts::pulseStrength = 5.0; // counts as 2
    deckdispopts::pulseMode = 1;
    // The pulse decays with the cube of the rest of the beat: (1 - 0.5)^3 = 0.125, so the scale is
    // 1 + 0.12 * 0.125 * 2 = 1.03.
    publish (Deck::State::Playing, 200.0, 10.0, 128.0, 0.5); // half a beat on: (0.5)^3
    EXPECT_FLOAT_EQ (LcdDeckDisplay::readoutFor (deck, deckColour).tempoScale, 1.0f + 0.12f * 0.125f * 2.0f);
}

TEST_F (LcdDeckDisplayTest, RemainingTimeBlinksWhilePlayingInTheWarning)
{
    publish (Deck::State::Playing, 200.0, 171.0); // 29 s left
    // The blink depends on the clock alone: the deck's values stay the same while 0, 400 and 800
    // ms give warn colour, white and warn colour again.
    clock.set (0.0);
    EXPECT_EQ (LcdDeckDisplay::readoutFor (deck, tokens::deckA).remainingColour, tokens::accentDanger);
    clock.set (400.0);
    EXPECT_EQ (LcdDeckDisplay::readoutFor (deck, tokens::deckA).remainingColour, juce::Colours::white);
    // Setting the option between two blinks shows that it replaces the default danger colour at
    // the next readout.
    deckdispopts::lcdWarn = 0xff00ff00;
    clock.set (800.0);
    EXPECT_EQ (LcdDeckDisplay::readoutFor (deck, tokens::deckA).remainingColour, juce::Colour (0xff00ff00));

    // Paused, or with more time left, no blink; an element colour of alpha 0 is the default.
    publish (Deck::State::Paused, 200.0, 171.0);
    EXPECT_EQ (LcdDeckDisplay::readoutFor (deck, tokens::deckA).remainingColour, tokens::textPrimary.withAlpha (0.92f));
    deckdispopts::lcdRemain.colour = 0x00ff0000;
    EXPECT_EQ (LcdDeckDisplay::readoutFor (deck, tokens::deckA).remainingColour, tokens::textPrimary.withAlpha (0.92f));
    // Any alpha above 0 counts as a chosen colour and is used as it stands, including its
    // transparency.
    deckdispopts::lcdRemain.colour = 0x80ff0000;
    EXPECT_EQ (LcdDeckDisplay::readoutFor (deck, tokens::deckA).remainingColour, juce::Colour (0x80ff0000));
}

TEST_F (LcdDeckDisplayTest, RepaintsOnChangesAndEveryTickWhilePlaying)
{
    // The display is built before the values are published, so the first tick finds a change and
    // the second finds none.
    LcdDeckDisplay display (deck, tokens::deckA, "1");
    publish (Deck::State::Loaded, 200.0, 10.0);
    EXPECT_TRUE (display.tick());
    EXPECT_FALSE (display.tick());
    deck.positionSeconds = 10.01; // within 0.02 s
    EXPECT_FALSE (display.tick());
    // The position is still within its tolerance, so the key text alone must cause this repaint.
    deck.keyText = "Am";
    EXPECT_TRUE (display.tick());
    deck.state = Deck::State::Playing;
    EXPECT_TRUE (display.tick());
    // Nothing has changed since the last tick; a playing deck asks for a repaint all the same, as
    // the pulse and the blink move with time.
    EXPECT_TRUE (display.tick());

    int clicks = 0;
    // A right click with no handler set must do nothing; calling an empty std::function would
    // throw.
    press (display, { 10, 10 }, right); // no callback yet
    display.onRightClick = [&] { ++clicks; };
    press (display, { 10, 10 });
    press (display, { 10, 10 }, right);
    EXPECT_EQ (clicks, 1);
}

TEST_F (LcdDeckDisplayTest, Screenshots)
{
    ContactSheet sheet (3, juce::Colour (0xff0a0b0e));
    // Every picture shows the readout's digits in the readout's colours: the tempo and the
    // remaining time always, the elapsed time only on a display tall enough for all three.
    auto shoot = [&] (LcdDeckDisplay& display, juce::Colour colour, int width, int height, const juce::String& caption) {
        SCOPED_TRACE (caption);
        display.setSize (width, height);
        juce::Image image;
        const auto texts = recordTexts (display, image);
        // Taken after painting, yet comparable with it, because neither the frozen clock nor the
        // deck has moved in between.
        const auto r = LcdDeckDisplay::readoutFor (deck, colour);
        const auto aspect = (float) display.getBackground().getHeight() / (float) display.getBackground().getWidth();
        const bool compact = LcdDeckDisplay::isCompact (LcdDeckDisplay::pictureArea (display.getLocalBounds(), aspect).getHeight());
        auto shown = [&] (const juce::String& text, juce::Colour c) {
            for (const auto& t : texts)
                if (t.text == text && t.colour == c)
                    return true;
            return false;
        };
        EXPECT_TRUE (shown (r.tempo, r.tempoColour)) << r.tempo << " in " << describe (texts);
        EXPECT_TRUE (shown (r.remaining, r.remainingColour)) << r.remaining << " in " << describe (texts);
        EXPECT_EQ (findText (texts, r.elapsed) != nullptr, ! compact) << r.elapsed << " in " << describe (texts);
        sheet.add (image, caption);
        return r;
    };
    const juce::Colour colours[] = { tokens::deckA, tokens::deckB, tokens::deckC, tokens::deckD };
    for (int i = 0; i < 4; ++i)
    {
        // The elapsed times are 0, 61.3, 122.6 and 183.9 s. The last deck is Empty although a
        // length is published, so its picture shows what the state does to the readout.
        publish (i == 3 ? Deck::State::Empty : Deck::State::Paused, 245.7, 61.3 * i, i == 3 ? 0.0 : 124.0 + i);
        deck.keyText = i == 1 ? "" : "8A";
        deck.pitchRangePercent = 8.0 + 2.0 * i;
        LcdDeckDisplay display (deck, colours[i], tokens::deckLetter (i));
        shoot (display, colours[i], 320, 260, i == 3 ? "empty deck" : "full, deck " + tokens::deckLetter (i));
    }
    {
        // 25 s are left, inside the warning. At phase 0.05 the pulse is 0.95^3 = 0.857, so the
        // tempo is drawn at about 1.21 times its size.
        publish (Deck::State::Playing, 200.0, 175.0, 128.0, 0.05);
        deckdispopts::pulseMode = 2;
        deckdispopts::pulseStrength = 2.0;
        LcdDeckDisplay display (deck, tokens::deckB, "2");
        clock.set (0.0);
        const auto warned = shoot (display, tokens::deckB, 320, 260, "warning (warn colour), pulse on the beat");
        clock.set (400.0);
        const auto white = shoot (display, tokens::deckB, 320, 260, "warning (white)");
        EXPECT_NE (warned.remainingColour, white.remainingColour) << "the last 30 s blink";
        // At 130 px of height the picture gets at most 126, below the limit of 130, so this is the
        // compact layout. The 320 x 260 shots have a picture about 251 px high and use the full
        // one.
        shoot (display, tokens::deckB, 200, 130, "compact, warning");
        clock.set (0.0);
        shoot (display, tokens::deckB, 200, 130, "compact, warn colour");
        deckdispopts::lcdBpm.size = 1.4;
        deckdispopts::lcdBpm.colour = 0xffffd24b;
        deckdispopts::lcdKey.colour = 0xffff6bd6;
        // Pausing ends the pulse, which would otherwise mix the deck colour into the tempo and
        // spoil the exact comparison with the option's colour.
        deck.state = Deck::State::Paused;
        EXPECT_EQ (shoot (display, tokens::deckB, 320, 260, "element options: tempo 1.4 x, colours").tempoColour, juce::Colour (0xffffd24b));
    }
    EXPECT_TRUE (sheet.write ("lcd_displays").existsAsFile());
}
