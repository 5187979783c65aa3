// What the page shows of a plan: statistics and their cards, the set table, the energy curve
// and the detail pane of the selected slot.
#include "setcreator/SetCreatorPanel.h"

#include "automix/KeyCost.h"
#include "look/Localization.h"
#include "look/ShapedTypeface.h"
#include "look/Tokens.h"
#include "look/ZelLookAndFeel.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace
{
using Rect = juce::Rectangle<int>;

// The German wording in the code doubles as the lookup key, so rewording a literal here also means
// rewording its entry in the translations.
juce::String tr (const char* german) { return i18n::Localization::get().translate (german); }

// Halves move away from zero before the cast, so 4.5 becomes 5. A bare cast would cut 89.9 down to
// 89.
int roundHalfAway (double v) { return (int) std::round (v); }

/** A 64-bit hash of the text with its letters lower-cased, so artists that differ only in
    case hash alike without building lower-case copies. */
std::uint64_t foldedHash (const juce::String& text)
{
    std::uint64_t hash = 1469598103934665603ull;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        // Mixes in one whole character per round, not one byte. getAndAdvance also moves the
        // pointer on, which is what ends the loop. An empty text would return the start value
        // unchanged, so computeStats leaves empty artists out before hashing.
        hash ^= (std::uint64_t) juce::CharacterFunctions::toLowerCase (p.getAndAdvance());
        hash *= 1099511628211ull;
    }
    return hash;
}

/** A number in general notation with up to six significant digits (128, 127.5, 124.333). */
juce::String general (double v)
{
    char text[32];
    // %g drops trailing zeros, so a tempo of 128.0 reads "128". Its longest results, such as
    // -1.23457e-308, have 13 characters and fit the buffer with room to spare.
    std::snprintf (text, sizeof (text), "%g", v);
    return text;
}

/** A text colour that reads where it is drawn: some designs bring the greys and the fixed
    score and role colours close to their panels. */
juce::Colour ink (juce::Colour text, juce::Colour background = tokens::backgroundPanel)
{
    // A panel colour may be translucent, so it is first laid over the page background. Contrast is
    // then judged against the colour that ends up on screen.
    return ZelLookAndFeel::readableOn (text, tokens::backgroundPrimary.overlaidWith (background));
}

void drawPanelFrame (juce::Graphics& g, Rect r)
{
    const auto f = r.toFloat();
    g.setColour (tokens::backgroundPanel);
    g.fillRoundedRectangle (f, 8.0f);
    g.setColour (tokens::borderSubtle);
    // The half pixel inset centres the 1 px line on the pixel grid and keeps it inside r. The
    // width and height shrink by the same pixel, held at 0 for an empty panel.
    g.drawRoundedRectangle (f.getX() + 0.5f, f.getY() + 0.5f, juce::jmax (f.getWidth() - 1.0f, 0.0f), juce::jmax (f.getHeight() - 1.0f, 0.0f),
                            8.0f, 1.0f);
}

// Cuts the strip off the caller's rectangle, so repeated calls on one area stack rows downwards. A
// negative height takes nothing.
Rect takeTop (Rect& area, int height) { return area.removeFromTop (juce::jmax (0, height)); }
} // namespace

//==============================================================================
namespace setcreator
{
juce::String fmtDuration (double seconds)
{
    // Rounds before splitting into minutes and seconds: 59.6 s becomes 60 and reads "1:00", where
    // rounding the seconds alone would give "0:60". Adding 0.5 and truncating rounds correctly for
    // lengths of 0 and more. Minutes are not carried into hours.
    const int s = (int) (seconds + 0.5);
    return juce::String (s / 60) + ":" + juce::String (s % 60).paddedLeft ('0', 2);
}

int energyLevel (double energy)
{
    // Spreads 0..1 over nine steps between ten levels. 0.05 gives 0.45, rounds to 0 and is level
    // 1; 0.5 gives 4.5, rounds to 5 and is level 6. The two end levels therefore cover half as
    // much energy as the ones between.
    const double e = energy < 0.0 ? 0.0 : energy > 1.0 ? 9.0 : energy * 9.0;
    return juce::jlimit (1, 10, roundHalfAway (e) + 1);
}

juce::Colour levelColour (int level)
{
    // Level 1 maps to 0 and level 10 to 1, and the hue runs from 0.583333 (210 degrees, blue) down
    // to 0 (red), passing green around level 5. Levels outside the range take the end colours.
    const float t = juce::jlimit (0.0f, 1.0f, (float) (level - 1) / 9.0f);
    return juce::Colour::fromHSV (0.583333f * (1.0f - t), 0.78f, 0.95f, 1.0f);
}

juce::String levelWord (int level)
{
    static const char* const words[10] = {"Ruhig", "Sanft", "Warm", "Groovy", "Club", "Treibend", "Druckvoll", "Peak", "Rave", "Eskalation"};
    // Clamping comes before the index, so level 0 reads as the first word and 14 as the last. The
    // table has to keep ten entries.
    return words[juce::jlimit (1, 10, level) - 1];
}

TransitionScore transitionScore (const setplanner::Track& from, const setplanner::Track& to)
{
    // A key cost of 0 gives the full share, and 3 or more gives nothing.
    const double k = juce::jlimit (0.0, 1.0, 1.0 - automix::keyCost (from.key, to.key) / 3.0);
    // The tempo share falls in a straight line: 6 BPM apart gives 0.5. Half and double tempo are
    // not treated as related, so 70 against 140 gives 0.
    const double t = juce::jlimit (0.0, 1.0, 1.0 - std::abs (from.bpm - to.bpm) / 12.0);
    TransitionScore s;
    // With a key cost of 0 and tempos of 128 and 131, k is 1 and t is 0.75, so the score is 60 +
    // 30 = 90 and shows green.
    s.score = roundHalfAway ((0.6 * k + 0.4 * t) * 100.0);
    // The bounds belong to the better colour: 85 is green and 65 is the warning colour. A perfect
    // key match with no tempo share reaches 60 and still shows as danger.
    s.colour = s.score >= 85 ? kGood : s.score >= 65 ? tokens::accentWarning : tokens::accentDanger;
    return s;
}

juce::String harmonyWord (int harmony)
{
    if (harmony > 84)
        return tr ("Sehr gute Harmonie");
    if (harmony > 69)
        return tr ("Gute Harmonie");
    // Scores below 50 are taken out here, so the last return stands for 50 to 69.
    if (harmony < 50)
        return tr ("Durchwachsen");
    return tr ("Solide Harmonie");
}

Stats computeStats (const setplanner::Result& plan, const std::vector<setplanner::Track>& pool)
{
    Stats s;
    const int n = (int) plan.slots.size();
    // Leaving here also keeps the divisions by n below away from 0. The key stays empty in this
    // case, not "-".
    if (n == 0)
        return s;

    // Counts per Camelot code (index (number - 1) * 2 + minor) and the artists, gathered
    // without building a text per track: this runs three times per paint.
    std::array<int, 24> keyCounts {};
    // Holds one code per slot in play order, so the transition loop can compare neighbours without
    // parsing the keys again.
    std::vector<automix::CamelotCode> codes;
    codes.reserve ((size_t) n);
    std::vector<std::uint64_t> artists; // case-folded hashes of the non-empty artists
    artists.reserve ((size_t) n);
    double bpmSum = 0.0, energySum = 0.0;
    for (const auto& slot : plan.slots)
    {
        // poolIndex is used unchecked, so plan and pool have to belong together: replacing the
        // pool while keeping an older plan would read the wrong track or run past the end.
        const auto& t = pool[(size_t) slot.poolIndex];
        bpmSum += t.bpm;
        energySum += t.energy;
        s.totalMinutes += t.lengthSec / 60.0;
        // The code is stored even when its number is outside 1..12, because codes[i] must stay in
        // step with plan.slots[i]. Such a code is left out of the key counts but still takes part
        // in the transitions.
        codes.push_back (automix::camelotCode (t.key));
        // The range test keeps the index within the 24 counters. 8A lands at (8 - 1) * 2 = 14 and
        // 8B at 15.
        if (codes.back().number >= 1 && codes.back().number <= 12)
            ++keyCounts[(size_t) ((codes.back().number - 1) * 2 + (codes.back().minor ? 0 : 1))];
        if (t.artist.isNotEmpty())
            artists.push_back (foldedHash (t.artist));
    }
    s.trackCount = n;
    s.avgBpm = bpmSum / n;
    s.avgEnergy = energySum / n;

    // The most frequent code; on equal counts the one that sorts first as text ("10A" before "1A").
    static const std::vector<juce::String> codesAsText = [] {
        // Built once, on the first call, and reused by later ones. The text order runs 10A, 10B,
        // 11A and so on to 12B, then 1A, 1B, 2A, which is what settles ties below.
        std::vector<juce::String> all;
        for (int number = 1; number <= 12; ++number)
            for (const char* letter : {"A", "B"})
                all.push_back (juce::String (number) + letter);
        std::sort (all.begin(), all.end());
        return all;
    }();
    s.mainKey = "-";
    int best = 0;
    for (const auto& code : codesAsText)
    {
        // getIntValue reads the leading digits, so "10A" gives 10 and index 18. This must stay the
        // same formula as in the counting loop above, or counts would be credited to the wrong
        // key.
        const int count = keyCounts[(size_t) ((code.getIntValue() - 1) * 2 + (code.endsWithChar ('A') ? 0 : 1))];
        // The strict comparison keeps the earlier code on equal counts: with three tracks each in
        // 8A and 10A the result is 10A. A count of 0 cannot win either, so a set without a
        // readable key keeps "-".
        if (count > best)
        {
            best = count;
            s.mainKey = code;
        }
    }

    if (n < 2)
    {
        // A single track has no transition to rate and counts as perfect. The branch also avoids
        // dividing by n - 1 = 0.
        s.harmony = 100;
    }
    else
    {
        double scoreSum = 0.0;
        for (size_t i = 1; i < (size_t) n; ++i)
        {
            // Costs of 2.5 and more (a neighbour in the other mode, farther keys, an unreadable
            // key) are clashes.
            const double cost = automix::keyCost (codes[i - 1], codes[i]);
            // Tempo plays no part here, unlike in transitionScore, so this mean can differ from
            // the mean of the scores shown in the table. Costs of 0, 1 and 3 add 1, 0.667 and 0;
            // over three transitions that makes a harmony of 56 with one clash.
            scoreSum += juce::jlimit (0.0, 1.0, 1.0 - cost / 3.0);
            if (cost >= 2.5)
                ++s.keyClashes;
            const auto& a = pool[(size_t) plan.slots[i - 1].poolIndex].artist;
            // Two neighbours without an artist are not a repeat. Three tracks of one artist in a
            // row count as two repeats, while the same artist further apart counts as none.
            if (a.isNotEmpty() && a.equalsIgnoreCase (pool[(size_t) plan.slots[i].poolIndex].artist))
                ++s.artistRepeats;
        }
        s.harmony = roundHalfAway (100.0 * scoreSum / (n - 1));
    }
    s.harmonyWord = harmonyWord (s.harmony);

    // std::unique merges equal values only where they are adjacent, hence the sort. Just the
    // length of the merged range is used; what lies behind it is left alone.
    std::sort (artists.begin(), artists.end());
    const auto distinct = std::unique (artists.begin(), artists.end()) - artists.begin();
    // Divides by all tracks, including those without an artist, so missing artist texts lower the
    // variety. Six different artists in ten tracks give 0.6, the middle word.
    const double variety = (double) distinct / n;
    s.varietyWord = variety >= 0.7 ? tr ("Hoch") : variety >= 0.4 ? tr ("Mittel") : tr ("Niedrig");
    return s;
}
} // namespace setcreator

//==============================================================================
void SetCreatorPanel::paintStatCards (juce::Graphics& g, Rect area)
{
    const auto s = computeStats();
    const bool hasSet = s.trackCount != 0;
    struct Card
    {
        juce::String caption, value, unit;
    };
    // The first card shows the summed length of the planned tracks, not the duration slider, and
    // converts minutes back to seconds for fmtDuration. The last card shows the harmony value,
    // which rates keys and ignores tempo.
    const Card cards[5] = {
        {tr ("ZIELZEIT"), hasSet ? setcreator::fmtDuration (s.totalMinutes * 60.0) : "-", tr ("min")},
        {tr ("TRACKS"), hasSet ? juce::String (s.trackCount) : "-", tr ("Tracks")},
        {tr ("Ø BPM"), hasSet ? general (s.avgBpm) : "-", "BPM"},
        {tr ("SCHLÜSSEL"), hasSet ? s.mainKey : "-", tr ("Haupttonart")},
        {tr ("GLOBAL SCORE"), hasSet ? juce::String (s.harmony) : "-", hasSet ? "/100" : ""},
    };

    // The 40 px are the four gaps of 10 between five cards. A width of 640 gives cards of 120 px
    // starting at 0, 130, 260, 390 and 520. What the integer division leaves over, at most 4 px,
    // stays free on the right.
    const int w = (area.getWidth() - 40) / 5, h = area.getHeight();
    for (int i = 0; i < 5; ++i)
    {
        const auto box = Rect (area.getX() + i * (w + 10), area.getY(), w, h);
        drawPanelFrame (g, box);
        auto inner = Rect (box.getX() + 12, box.getY() + 10, juce::jmax (w - 24, 0), juce::jmax (h - 20, 0));
        const auto& card = cards[i];

        g.setColour (ink (tokens::textSecondary));
        g.setFont (juce::Font (10.0f, juce::Font::bold));
        g.drawText (card.caption, takeTop (inner, juce::jmin (inner.getHeight(), 14)), juce::Justification::centredLeft, true);

        auto valueRow = takeTop (inner, juce::jmin (inner.getHeight(), 28));
        // The last card gets its colour and the word below it when there is a set; otherwise it
        // shows a plain dash.
        const bool score = i == 4 && hasSet;
        const juce::Font valueFont (22.0f, juce::Font::bold);
        g.setFont (valueFont);
        g.setColour (ink (score ? setcreator::kGood : tokens::textPrimary));
        // The measured width is rounded up with 4 px to spare because the value is drawn without
        // an ellipsis and would lose its edge in too tight a box. It also tells where the unit
        // starts, so it is capped at the inner width of the card.
        const int valueWidth = juce::jmin ((int) std::ceil (valueFont.getStringWidthFloat (card.value)) + 4, juce::jmax (w - 24, 0));
        g.drawText (card.value, valueRow.removeFromLeft (valueWidth), juce::Justification::centredLeft, false);
        if (card.unit.isNotEmpty())
        {
            valueRow.removeFromLeft (4);
            g.setColour (ink (tokens::textSecondary));
            g.setFont (juce::Font (11.0f));
            g.drawText (card.unit, valueRow, juce::Justification::bottomLeft, true);
        }
        if (score)
        {
            g.setColour (ink (tokens::textSecondary));
            g.setFont (juce::Font (10.5f));
            g.drawText (s.harmonyWord, takeTop (inner, juce::jmin (inner.getHeight(), 14)), juce::Justification::centredLeft, true);
        }
    }
}

//==============================================================================
namespace
{
/** The set table's columns for a row or heading width. */
struct Columns
{
    explicit Columns (int width)
    {
        // 384 px go to the fixed columns and the remainder to title and artist, but no less than
        // 140. A width of 694 leaves 310, split into 179 and 131. Below 524 the minimum applies
        // and the columns reach past the right edge.
        flexible = width - 384 >= 140 ? width - 384 : 140;
        title = (int) (flexible * 0.58);
        // Taking the remainder instead of 42 percent makes the two widths add up to flexible
        // exactly, which the columns to the right rely on.
        artist = flexible - title;
    }
    int flexible, title, artist;
};
} // namespace

void SetCreatorPanel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // A ListBox may ask for rows beyond the number of items, so a missing track is normal here and
    // leaves the row unpainted.
    const auto* track = slotTrack (row);
    if (track == nullptr)
        return;
    const Columns c (width);
    const int F = c.flexible;
    // Measures and draws with the font and colour currently set on g, so both have to be set
    // before each call.
    auto text = [&] (const juce::String& t, int x, int w) {
        g.drawText (ShapedTypeface::fitToWidth (t, g.getCurrentFont(), (float) w), x, 0, juce::jmax (w, 0), height,
                    juce::Justification::centredLeft, true);
    };

    // Works out the colour the row will have once its tints are painted, for the contrast checks
    // of the texts. It has to layer the same tints with the same alphas as the fillAll calls
    // below; changing one without the other would judge the texts against the wrong background.
    const auto listBack = tokens::backgroundPrimary.overlaidWith (setList.findColour (juce::ListBox::backgroundColourId));
    const auto rowBack = selected ? listBack.overlaidWith (tokens::accentPrimary.withAlpha (0.16f))
                       : row % 2 == 1 ? listBack.overlaidWith (tokens::backgroundPanel.withAlpha (0.3f))
                                      : listBack;
    if (selected)
    {
        g.fillAll (tokens::accentPrimary.withAlpha (0.16f));
        g.setColour (tokens::accentPrimary);
        g.fillRect (0, 0, 3, height);
        // Centres the 9 px high triangle vertically in the row.
        const float t = (float) ((juce::jmax (height, 0) - 9) / 2);
        juce::Path triangle;
        triangle.addTriangle (13.0f, t, 13.0f, t + 9.0f, 21.0f, t + 4.5f);
        g.fillPath (triangle);
    }
    else if (row % 2 == 1)
    {
        g.fillAll (tokens::backgroundPanel.withAlpha (0.3f));
    }

    g.setFont (juce::Font (11.0f));
    g.setColour (ink (selected ? tokens::textPrimary : tokens::textSecondary, rowBack));
    // The number moves right to clear the triangle, which ends at x = 21. Both variants end at x =
    // 46, before the title column.
    if (selected)
        text (juce::String (row + 1), 24, 22);
    else
        text (juce::String (row + 1), 10, 36);

    g.setFont (juce::Font (12.0f));
    g.setColour (ink (tokens::textPrimary, rowBack));
    text (track->title, 50, c.title - 4);
    g.setFont (juce::Font (11.5f));
    g.setColour (ink (tokens::textSecondary, rowBack));
    text (track->artist, 50 + c.title, c.artist - 4);
    g.setColour (ink (tokens::textPrimary, rowBack));
    // From here on the columns are placed relative to F, since title and artist together span
    // exactly F px starting at x = 50.
    text (general (track->bpm), F + 50, 50);

    const auto camelot = tokens::camelotName (track->key);
    g.setFont (juce::Font (11.5f, juce::Font::bold));
    g.setColour (ink (tokens::keyColour (track->key), rowBack));
    text (camelot.isEmpty() ? juce::String ("-") : camelot, F + 104, 40);

    g.setFont (juce::Font (11.0f, juce::Font::bold));
    g.setColour (ink (setcreator::roleColour, rowBack));
    // slotTrack returned a track for this row, so the index is known to lie inside the plan.
    text (plan.slots[(size_t) row].role, F + 148, 74);

    const float barY = (float) ((height - 6) / 2);
    // Clamped because it scales the bar: an energy of 0.5 fills 44 of the 88 px, and a value above
    // 1 would run over the track of the bar.
    const double e = juce::jlimit (0.0, 1.0, track->energy);
    g.setColour (tokens::backgroundPrimary.withAlpha (0.8f));
    g.fillRoundedRectangle ((float) (F + 228), barY, 88.0f, 6.0f, 3.0f);
    g.setColour (setcreator::levelColour (setcreator::energyLevel (track->energy)));
    g.fillRoundedRectangle ((float) (F + 228), barY, 88.0f * (float) e, 6.0f, 3.0f);

    // The first row has nothing before it and keeps the default score of 100 in green. Every later
    // row rates the change from the track above into its own.
    setcreator::TransitionScore score;
    score.colour = setcreator::kGood;
    if (row > 0)
        if (const auto* previous = slotTrack (row - 1))
            score = setcreator::transitionScore (*previous, *track);
    const auto badge = juce::Rectangle<float> ((float) (F + 328), (float) ((height - 18) / 2), 40.0f, 18.0f);
    g.setColour (score.colour.withAlpha (0.16f));
    g.fillRoundedRectangle (badge, 4.0f);
    g.setColour (score.colour);
    g.drawRoundedRectangle (badge.getX() + 0.5f, badge.getY() + 0.5f, 39.0f, 17.0f, 4.0f, 1.0f);
    // The number stands on the tinted badge, so its contrast is checked against the tint over the
    // row colour and not against the row alone.
    g.setColour (ink (score.colour, rowBack.overlaidWith (score.colour.withAlpha (0.16f))));
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    g.drawText (juce::String (score.score), badge, juce::Justification::centred, false);
}

void SetCreatorPanel::paintTableHeader (juce::Graphics& g, Rect r)
{
    auto rest = r;
    const auto titleRow = takeTop (rest, juce::jmin (r.getHeight(), 24));
    auto title = tr ("SET-VORSCHAU");
    if (! plan.slots.empty())
        title << "  (" << (int) plan.slots.size() << " " << tr ("Tracks") << ")";
    g.setFont (juce::Font (13.0f, juce::Font::bold));
    g.setColour (tokens::textPrimary);
    g.drawText (title, titleRow, juce::Justification::centredLeft, true);

    const auto captionRow = takeTop (rest, juce::jmin (rest.getHeight(), 22));
    // Uses the same column split as the rows, so the captions line up as long as this width equals
    // the width of a row.
    const Columns c (r.getWidth());
    const int F = c.flexible;
    struct Caption
    {
        juce::String text;
        int x, w;
    };
    // These offsets repeat the ones in paintListBoxItem and have to be changed together with them.
    // The last two captions start slightly before their bar and badge, at 226 against 228 and 322
    // against 328.
    const Caption captions[] = {{"#", 10, 36},
                                {tr ("Track"), 50, c.title - 4},
                                {tr ("Interpret"), 50 + c.title, c.artist - 4},
                                {"BPM", F + 50, 50},
                                {tr ("Key"), F + 104, 40},
                                {tr ("Rolle"), F + 148, 74},
                                {tr ("Power"), F + 226, 92},
                                {"Score", F + 322, 52}};
    g.setFont (juce::Font (10.0f, juce::Font::bold));
    g.setColour (ink (tokens::textSecondary));
    for (const auto& cap : captions)
        g.drawText (cap.text, r.getX() + cap.x, captionRow.getY(), juce::jmax (cap.w, 0), captionRow.getHeight(),
                    juce::Justification::centredLeft, true);
    g.setColour (tokens::borderSubtle);
    // Sits on the last pixel line of the caption row and spans from 8 px inside the left edge past
    // the last column.
    g.fillRect (r.getX() + 8, titleRow.getHeight() + captionRow.getHeight() + r.getY() - 1, F + 368, 1);
}

//==============================================================================
void SetCreatorPanel::paintEnergyPanel (juce::Graphics& g, Rect r)
{
    drawPanelFrame (g, r);
    const int x0 = r.getX() + 16, y0 = r.getY() + 12, iw = juce::jmax (r.getWidth() - 32, 0), ih = juce::jmax (r.getHeight() - 24, 0);
    const int th = juce::jmin (ih, 18);
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    g.setColour (ink (tokens::textSecondary));
    g.drawText (tr ("ENERGIEKURVE"), x0, y0, iw, th, juce::Justification::centredLeft, true);

    const int n = (int) plan.slots.size();
    // A curve needs two points, and the spacing further down divides by n - 1. A message in
    // emptyText takes precedence over the general hint and is shown in the warning colour.
    if (n < 2)
    {
        g.setFont (juce::Font (12.0f));
        g.setColour (ink (emptyText.isNotEmpty() ? tokens::accentWarning : tokens::textSecondary));
        g.drawText (emptyText.isNotEmpty() ? emptyText : tr ("Parameter wählen und \"Generieren\", um die Energiekurve zu sehen."),
                    x0, y0 + th, iw, ih - th, juce::Justification::centred, true);
        return;
    }

    // Title, gap and time row each take their height from what is left, and the plot gets the
    // rest, so a panel that is too low ends with a plot height of 0 and not a negative one. A
    // panel of 200 px leaves 176 inside the margins and 134 for the plot.
    const int g1 = juce::jmin (ih - th, 6);
    const int lw = juce::jmin (iw, 30);
    const int timeRow = juce::jmin (ih - th - g1, 18);
    const int timeY = y0 + ih - timeRow;
    const float pl = (float) (x0 + lw), pw = (float) (iw - lw), pt = (float) (y0 + th + g1), ph = (float) (ih - th - g1 - timeRow);
    const float pb = pt + ph;

    const auto axisColour = ink (tokens::textSecondary.withAlpha (0.8f));
    g.setFont (juce::Font (9.5f));
    for (int k = 0; k < 3; ++k)
    {
        // Lines for 0, 0.5 and 1, counted up from the bottom edge; y grows downwards, so the
        // offset is subtracted.
        const int yk = (int) (pb - (float) k * ph * 0.5f);
        g.setColour (axisColour);
        g.drawText (juce::String (k * 0.5, 1), x0, yk - 7, lw - 4, 14, juce::Justification::centredRight, true);
        g.setColour (tokens::borderSubtle.withAlpha (0.5f));
        g.fillRect (pl, (float) yk, (float) (x0 + iw) - pl, 1.0f);
    }
    const double total = computeStats().totalMinutes;
    g.setColour (axisColour);
    g.drawText ("0:00", (int) pl - 30, timeY, 60, 14, juce::Justification::centredLeft, false);
    g.drawText (setcreator::fmtDuration (total * 0.5 * 60.0), (int) (pl + pw * 0.5f) - 30, timeY, 60, 14, juce::Justification::centred, false);
    // The end time ends where the plot ends: centred on it, it would reach past the panel.
    g.drawText (setcreator::fmtDuration (total * 60.0), (int) (pl + pw) - 60, timeY, 60, 14, juce::Justification::centredRight, false);

    // The curve shows the energy the planner aimed for at each slot. Points are spread evenly by
    // slot number, so a position is the place in the order and not a start time: five slots on 400
    // px stand 100 px apart.
    std::vector<juce::Point<float>> points ((size_t) n);
    for (int i = 0; i < n; ++i)
        points[(size_t) i] = {pl + (float) i * pw / (float) (n - 1),
                              pb - (float) juce::jlimit (0.0, 1.0, plan.slots[(size_t) i].targetEnergy) * ph};

    // An interpolating cubic spline through every point; the ends repeat their end point.
    auto p = [&] (int i) { return points[(size_t) juce::jlimit (0, n - 1, i)]; };
    juce::Path curve;
    curve.startNewSubPath (points[0]);
    for (int i = 1; i < n; ++i)
    {
        // Each control point lies a sixth of the distance between the two surrounding points away
        // from its own. Adjoining segments thus share their direction where they meet and show no
        // kink. Between two equal peaks with lower neighbours the curve swells slightly above
        // both. For the first and last segment p clamps the index, so the missing neighbour is the
        // end point itself.
        const auto c1 = p (i - 1) + (p (i) - p (i - 2)) / 6.0f;
        const auto c2 = p (i) - (p (i + 1) - p (i - 1)) / 6.0f;
        curve.cubicTo (c1, c2, p (i));
    }

    // A copy is closed down to the baseline for filling. The curve itself stays open, otherwise
    // the strokes below would also trace the baseline and the sides.
    juce::Path area (curve);
    area.lineTo (points.back().x, pb);
    area.lineTo (points[0].x, pb);
    area.closeSubPath();
    g.setGradientFill (juce::ColourGradient (tokens::accentPrimary.withAlpha (0.22f), pl, pt, tokens::accentPrimary.withAlpha (0.02f), pl, pb, false));
    g.fillPath (area);

    // Ordered from wide and faint to narrow and strong. The strokes overlap, so their alphas add
    // up towards the middle and form the glow under the line drawn next.
    const std::pair<float, float> glow[] = {{16.0f, 0.05f}, {11.0f, 0.08f}, {7.0f, 0.14f}, {4.0f, 0.28f}};
    for (const auto& [widthPx, alpha] : glow)
    {
        g.setColour (tokens::accentPrimary.withAlpha (alpha));
        g.strokePath (curve, juce::PathStrokeType (widthPx, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    g.setColour (tokens::accentPrimary.brighter (0.35f));
    g.strokePath (curve, juce::PathStrokeType (2.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour (juce::Colours::white.withAlpha (0.5f));
    g.strokePath (curve, juce::PathStrokeType (1.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    for (int i = 0; i < n; ++i)
    {
        const auto* track = slotTrack (i);
        const double e = track != nullptr ? track->energy : 0.0;
        g.setColour (setcreator::levelColour (setcreator::energyLevel (e)));
        // The dot marks the energy of the track that was picked, at the same x as the target of
        // its slot. Its distance from the curve shows how far the pick is from the target.
        g.fillEllipse (points[(size_t) i].x - 2.5f, pb - (float) juce::jlimit (0.0, 1.0, e) * ph - 2.5f, 5.0f, 5.0f);
    }
}

//==============================================================================
void SetCreatorPanel::paintDetail (juce::Graphics& g, Rect r)
{
    if (r.getWidth() <= 0 || r.getHeight() <= 0)
        return;
    drawPanelFrame (g, r);
    auto a = r.reduced (14);

    // With nothing selected the index is -1, which yields no track and leads to the hint.
    const auto* track = slotTrack (selectedIndex);
    if (track == nullptr)
    {
        g.setFont (juce::Font (12.0f));
        g.setColour (ink (tokens::textSecondary));
        g.drawText (tr ("Track in der Liste auswählen."), a, juce::Justification::centred, true);
        return;
    }

    const auto camelot = tokens::camelotName (track->key);
    auto top = takeTop (a, juce::jmin (a.getHeight(), 56));
    const auto cover = top.removeFromLeft (juce::jmin (a.getWidth(), 56));
    const auto cached = coverCache.find (track->id);
    // An entry can exist without a usable picture, so finding the id is not enough; both cases
    // fall back to a tile in the key colour carrying the key name.
    if (cached != coverCache.end() && cached->second.isValid())
    {
        g.drawImage (cached->second, cover.toFloat(), juce::RectanglePlacement::centred | juce::RectanglePlacement::fillDestination);
    }
    else
    {
        g.setColour (tokens::keyColour (track->key).withAlpha (0.35f));
        g.fillRoundedRectangle (cover.toFloat(), 6.0f);
        g.setColour (ink (tokens::textSecondary, tokens::backgroundPanel.overlaidWith (tokens::keyColour (track->key).withAlpha (0.35f))));
        g.setFont (juce::Font (10.0f));
        g.drawText (camelot, cover, juce::Justification::centred, true);
    }
    top.removeFromLeft (10);
    g.setColour (tokens::textPrimary);
    g.setFont (juce::Font (14.0f, juce::Font::bold));
    const auto titleRow = takeTop (top, juce::jmin (top.getHeight(), 20));
    g.drawText (ShapedTypeface::fitToWidth (track->title, g.getCurrentFont(), (float) titleRow.getWidth()), titleRow,
                juce::Justification::bottomLeft, true);
    g.setColour (ink (tokens::textSecondary));
    g.setFont (juce::Font (11.5f));
    const auto artistRow = takeTop (top, juce::jmin (top.getHeight(), 16));
    g.drawText (ShapedTypeface::fitToWidth (track->artist, g.getCurrentFont(), (float) artistRow.getWidth()), artistRow,
                juce::Justification::topLeft, true);
    g.setColour (ink (tokens::accentPrimary));
    g.setFont (juce::Font (10.5f));
    g.drawText (camelot + "   " + general (track->bpm) + " BPM", top, juce::Justification::topLeft, true);

    // Rows and gaps all cut from the same rectangle a, so the order of the calls is the order on
    // screen and inserting one moves everything after it. Once the height is used up, further rows
    // shrink to nothing instead of leaving the pane.
    auto gap = [&] (int px) { takeTop (a, juce::jmin (a.getHeight(), px)); };
    gap (10);
    const auto& slot = plan.slots[(size_t) selectedIndex];
    auto badgeRow = takeTop (a, juce::jmin (a.getHeight(), 18));
    const auto badge = badgeRow.removeFromLeft (juce::jmin (a.getWidth(), 100));
    g.setColour (setcreator::roleColour.withAlpha (0.16f));
    g.fillRoundedRectangle (badge.toFloat(), 4.0f);
    g.setColour (ink (setcreator::roleColour, tokens::backgroundPanel.overlaidWith (setcreator::roleColour.withAlpha (0.16f))));
    g.setFont (juce::Font (10.5f, juce::Font::bold));
    g.drawText (slot.role, badge, juce::Justification::centred, true);
    gap (10);
    // The space starts 108 px below the top of the pane (14 + 56 + 10 + 18 + 10). The strip is a
    // component of its own and is not drawn here, so a change to the heights above has to be
    // matched where it is positioned.
    gap (44); // the pre-listen strip sits here
    gap (12);

    auto heading = [&] (const char* german) {
        g.setColour (ink (tokens::textSecondary));
        g.setFont (juce::Font (10.0f, juce::Font::bold));
        g.drawText (tr (german), takeTop (a, juce::jmin (a.getHeight(), 16)), juce::Justification::centredLeft, true);
        gap (2);
    };
    auto textRow = [&] (const juce::String& caption, const juce::String& value, juce::Colour colour) {
        auto row = takeTop (a, juce::jmin (a.getHeight(), 20));
        const auto left = row.removeFromLeft (row.getWidth() / 2);
        g.setColour (ink (tokens::textSecondary));
        g.setFont (juce::Font (11.0f));
        g.drawText (caption, left, juce::Justification::centredLeft, true);
        g.setColour (ink (colour));
        g.setFont (juce::Font (11.0f, juce::Font::bold));
        g.drawText (value, row, juce::Justification::centredRight, true);
    };
    // The caption takes 40 percent and the number up to 34 px on the right; the bar fills the
    // space between. The number shows the value as it comes, while the bar is clamped to 0..1.
    auto barRow = [&] (const juce::String& caption, double value, juce::Colour colour) {
        auto row = takeTop (a, juce::jmin (a.getHeight(), 20));
        const auto left = row.removeFromLeft (row.getWidth() * 4 / 10);
        const auto number = row.removeFromRight (juce::jmin (34, row.getWidth()));
        g.setColour (ink (tokens::textSecondary));
        g.setFont (juce::Font (11.0f));
        g.drawText (caption, left, juce::Justification::centredLeft, true);
        g.setColour (tokens::textPrimary);
        g.setFont (juce::Font (11.0f, juce::Font::bold));
        g.drawText (juce::String (value, 2), number, juce::Justification::centredRight, false);
        // A remainder under 8 px cannot give up 4 px on each side, so the bar gets a width of 0
        // there.
        const auto bar = row.getWidth() >= 8 ? row.reduced (4, 0) : Rect (row.getCentreX(), row.getY(), 0, row.getHeight());
        const auto b = juce::Rectangle<float> ((float) bar.getX(), (float) bar.getCentreY() - 3.0f, (float) bar.getWidth(), 6.0f);
        g.setColour (tokens::backgroundPrimary.withAlpha (0.8f));
        g.fillRoundedRectangle (b, 3.0f);
        g.setColour (colour);
        g.fillRoundedRectangle (b.withWidth (b.getWidth() * (float) juce::jlimit (0.0, 1.0, value)), 3.0f);
    };

    heading ("TRACK-DETAILS");
    textRow (tr ("Dauer"), setcreator::fmtDuration (track->lengthSec), tokens::textPrimary);
    // These values are filled in separately from the plan and may not have arrived yet. Until then
    // one placeholder row stands in for the three bars, so the rows below move down by 40 px when
    // they come.
    const auto contributors = contributorsCache.find (track->id);
    const bool haveContributors = contributors != contributorsCache.end();
    const int level = setcreator::energyLevel (track->energy);
    const auto colourOfLevel = setcreator::levelColour (level);
    // The bar switches to the contributors' energy once it is known. Level and colour keep
    // following the track's own energy, so they agree with the table.
    barRow (tr ("Energie"), haveContributors ? (double) contributors->second.energy : juce::jlimit (0.0, 1.0, track->energy), colourOfLevel);
    if (! haveContributors)
    {
        textRow (tr ("Tanzbarkeit"), tr ("wird berechnet…"), tokens::textSecondary);
    }
    else
    {
        barRow (tr ("Tanzbarkeit"), contributors->second.danceability, setcreator::kGood);
        barRow (tr ("Bass"), contributors->second.bass, tokens::accentWarning);
        barRow (tr ("Brillanz"), contributors->second.brilliance, tokens::accentPrimary);
    }
    textRow (tr ("Power"), juce::String (level) + "  " + setcreator::levelWord (level), colourOfLevel);
    textRow ("BPM", juce::String (track->bpm, 1), tokens::textPrimary);
    textRow (tr ("Tonart"), camelot, tokens::keyColour (track->key));
    if (track->genre.isNotEmpty())
        textRow (tr ("Genre"), track->genre, tokens::textPrimary);
    // The symbol is repeated once per rating point. A track without a rating gets no row at all,
    // as does one without a genre.
    if (track->rating > 0)
        textRow (tr ("Bewertung"), juce::String::repeatedString (juce::String::fromUTF8 ("\xe2\x98\x85"), track->rating), tokens::accentWarning);

    gap (10);
    // From here on the figures describe the whole set and do not depend on which slot is selected.
    const auto s = computeStats();
    heading ("SET-ZUSAMMENFASSUNG");
    if (s.artistRepeats != 0)
        textRow (tr ("Artist-Duplikate"), juce::String (s.artistRepeats), tokens::accentWarning);
    else
        textRow (tr ("Artist-Duplikate"), tr ("keine"), setcreator::kGood);
    textRow (tr ("Key-Clashes"), juce::String (s.keyClashes), s.keyClashes == 0 ? setcreator::kGood : tokens::accentWarning);
    textRow (tr ("Ø Energie"), juce::String (s.avgEnergy, 2), tokens::textPrimary);
    // Uses the same bound as harmonyWord, so green goes together with the two best words.
    textRow (tr ("Harmonie"), s.harmonyWord, s.harmony > 69 ? setcreator::kGood : tokens::accentWarning);
    textRow (tr ("Varietät"), s.varietyWord, tokens::textPrimary);

    if (! plan.warnings.isEmpty())
    {
        gap (8);
        g.setColour (tokens::accentDanger);
        g.setFont (juce::Font (10.0f));
        juce::StringArray shown;
        // The warnings are translated while painting, against the planner's list of notes, and
        // plan.warnings keeps the text the planner stored.
        for (const auto& w : plan.warnings)
            shown.add (i18n::Localization::get().translateFilled (w, setplanner::notes::all));
        // Uses whatever height is left in the pane, at most six lines. The scale of 1.0 rules out
        // squeezing the letters to make them fit.
        g.drawFittedText (shown.joinIntoString ("\n"), a, juce::Justification::topLeft, 6, 1.0f);
    }
}
