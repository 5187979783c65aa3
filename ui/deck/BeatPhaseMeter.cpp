/*
 * Turns the phases of two decks into a small snapshot and paints that snapshot. The timer calls
 * tick(), which takes a fresh readState(), compares it with the one on screen and asks for a
 * repaint only when they differ. paint() works from shown alone and reads no deck, so a picture
 * can't mix values from two polls. A negative phase means unknown.
 */
#include "ui/deck/BeatPhaseMeter.h"

#include "look/Localization.h"
#include "look/Tokens.h"

#include <cmath>

namespace
{
// Floors to 64ths so that tiny moves compare equal in State: 0.5 and 0.505 both give 32. A
// negative phase gives 0, one above 1 gives 64.
int sixtyFourths (double phase)
{
    if (phase < 0.0)
        return 0;
    return phase > 1.0 ? 64 : (int) std::floor (64.0 * phase);
}

/** Distance of a phase difference from the nearest whole number. */
double offWhole (double difference)
{
    return std::abs (difference - std::round (difference));
}
} // namespace

BeatPhaseMeter::BeatPhaseMeter (AudioEngine& e, int index, juce::Colour c)
    : engine (e), deck (e.getDeck (index)), deckIndex (index), colour (c)
{
    setTooltip (i18n::Localization::get().translate ("Beat-Phase: unten dieses Deck (Segment = Beat im Takt), oben das Master-Deck als Referenz"));
    startTimerHz (30);
}

BeatPhaseMeter::State BeatPhaseMeter::readState() const
{
    State s;
    const double b = deck.beatPhase.load();
    if (b < 0.0)
        return s;

    const double a = deck.barPhase.load();
    s.valid = true;
    s.noBar = a < 0.0;
    // A bar phase of exactly 1.0 would give beat 4, past the last segment, so it is held at 3.
    s.beatInBar = s.noBar ? -1 : std::min (3, (int) std::floor (4.0 * a));
    s.beatFrac64 = sixtyFourths (b);

    auto& master = engine.getDeck (engine.masterDeckIndex.load());
    // The master has nothing to be compared with, and a stopped master or one without a tempo is
    // no reference, so top row and alarm stay off.
    if (&master == &deck || master.state.load() != Deck::State::Playing || master.trackBpm.load() <= 0.0)
        return s;

    const double bm = master.beatPhase.load(), am = master.barPhase.load();
    // The top row needs a bar phase on both decks; the alarm below also works without one, on the
    // beat phases alone.
    if (! s.noBar && am >= 0.0)
    {
        s.masterValid = true;
        s.masterBeat = std::min (3, (int) std::floor (4.0 * am));
        s.masterFrac64 = sixtyFourths (bm);
    }
    if (deck.state.load() == Deck::State::Playing)
        s.alarm = offsetAlarm (b, bm, a, am, foldBetween (deck.currentBpm.load(), master.currentBpm.load()));
    return s;
}

std::uint8_t BeatPhaseMeter::offsetAlarm (double b, double bm, double a, double am, double fold)
{
    // On the finer grid: a deck at double tempo has its beats on the master's half beats.
    const double own = fold < 1.0 ? 1.0 / fold : 1.0, theirs = fold > 1.0 ? fold : 1.0;
    // With fold 2 the master's phase counts double: b 0.0 against bm 0.5 differs by -1, a whole
    // number, so the beats are aligned.
    if (b >= 0.0 && bm >= 0.0 && offWhole (b * own - bm * theirs) > 0.15)
        return 2;
    // The difference is a fraction of a bar, so times 4 makes it beats: 0.25 against 0 is one
    // beat.
    if (a >= 0.0 && am >= 0.0 && offWhole (a * own - am * theirs) * 4.0 >= 0.5)
        return 1;
    return 0;
}

double BeatPhaseMeter::foldBetween (double deckBpm, double masterBpm)
{
    if (! (deckBpm > 0.0) || ! (masterBpm > 0.0))
        return 1.0;
    // Rounding the logarithm picks the nearest power of two: 174 against 87 gives 2, 120 against
    // 100 gives 1.
    return std::exp2 (std::round (std::log2 (deckBpm / masterBpm)));
}

bool BeatPhaseMeter::tick()
{
    const auto now = readState();
    if (now == shown)
        return false;
    shown = now;
    repaint();
    return true;
}

void BeatPhaseMeter::timerCallback() { tick(); }

void BeatPhaseMeter::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const float w = bounds.getWidth(), h = bounds.getHeight();
    if (w < 24.0f || h < 8.0f)
        return;

    const auto accent = shown.alarm == 2 ? tokens::accentDanger : (shown.alarm == 1 ? tokens::accentWarning : colour);

    g.setColour (tokens::insetBox);
    g.fillRoundedRectangle (bounds, 2.0f);
    g.setColour (tokens::borderSubtle.withAlpha (0.6f));
    g.drawRoundedRectangle (bounds.reduced (0.5f), 2.0f, 1.0f);

    const float ix = 1.5f, iy = 1.5f, iw = w - 3.0f, ih = h - 3.0f;

    if (shown.valid && shown.noBar)
    {
        g.setColour (accent.withAlpha (0.3f));
        g.fillRect (ix, iy, iw, ih);
        g.setColour (accent);
        g.fillRect (ix, iy, std::max (0.0f, (float) shown.beatFrac64 * iw / 64.0f), ih);
        g.setColour (tokens::textPrimary.withAlpha (0.75f));
        g.setFont (juce::Font (8.0f, juce::Font::bold));
        g.drawText ("BEAT", getLocalBounds(), juce::Justification::centred, true);
        return;
    }

    // Three gaps of 2 px take the 6 px: a width of 103 gives segments of 23.5, the last ending at
    // 101.5.
    const float segW = (iw - 6.0f) / 4.0f;
    const float topH = std::floor (0.42f * (h - 4.0f));
    const float bottomH = (h - 4.0f) - topH;
    const float bottomY = iy + topH + 1.0f;
    for (int i = 0; i < 4; ++i)
    {
        const float x = ix + (float) i * (segW + 2.0f);
        if (shown.masterValid)
        {
            const bool current = i == shown.masterBeat;
            g.setColour (tokens::textPrimary.withAlpha (current ? 0.32f : 0.12f));
            g.fillRect (x, iy, segW, topH);
            if (current)
            {
                g.setColour (tokens::textPrimary);
                g.fillRect (x, iy, std::max (0.0f, (float) shown.masterFrac64 * segW / 64.0f), topH);
            }
        }

        if (shown.valid)
        {
            const bool current = i == shown.beatInBar;
            g.setColour (accent.withAlpha (current ? 0.42f : 0.18f));
            g.fillRect (x, bottomY, segW, bottomH);
            if (current)
            {
                g.setColour (accent);
                g.fillRect (x, bottomY, std::max (0.0f, (float) shown.beatFrac64 * segW / 64.0f), bottomH);
            }
        }
        else
        {
            g.setColour (tokens::borderSubtle.withAlpha (0.5f));
            g.drawRect (x, bottomY, segW, bottomH, 1.0f);
        }
    }
}
