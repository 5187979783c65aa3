/*
 * Paints the track table cell by cell and supplies its tooltips, with the colours and words of the
 * power levels. The table first has a row's background painted, including the progress bar of a
 * running job, then its cells over it, where paintCell picks the drawing by column id. Covers,
 * stripes and stem flags come from the panel's caches; a cell that finds nothing draws a
 * placeholder and sends a request, whose answer repaints the row. Job ids, progress and queue are
 * read from panel members and not changed here.
 */
#include "ui/library/LibraryPanel.h"

#include "audio/AudioEngine.h"
#include "look/Localization.h"
#include "look/ShapedTypeface.h"
#include "look/Tokens.h"
#include "look/ZelLookAndFeel.h"

#include <cmath>

// Each value has a full alpha byte, so none equals 0, the value for which paintCell draws no
// colour strip.
const TagColour kTagColours[8] = {
    { i18n::mark ("Rot"), 0xffe74c3c },    { i18n::mark ("Orange"), 0xffe67e22 }, { i18n::mark ("Gelb"), 0xfff1c40f },
    { i18n::mark ("Grün"), 0xff2ecc71 },   { i18n::mark ("Türkis"), 0xff1abc9c }, { i18n::mark ("Blau"), 0xff3498db },
    { i18n::mark ("Violett"), 0xff9b59b6 }, { i18n::mark ("Pink"), 0xffe84393 },
};

namespace powerlevel
{
// Maps 0..1 onto ten levels by rounding to the nearest ninth: 0 gives 1, 0.3 gives 2.7, rounded to
// 3, so level 4, and 1.0 gives 10. Negative scores are clamped to 1.
int fromScore (double score) noexcept
{
    // Large scores leave here, before the conversion to int could overflow.
    if (score > 1.0)
        return 10;
    return juce::jlimit (1, 10, (int) std::lround (score * 9.0) + 1);
}

juce::Colour colour (int level)
{
    // The hue runs from blue at level 1 (0.583, or 210 degrees) down to red at level 10 (0). Level
    // 5 gives (1 - 4/9) * 0.583 = 0.324, a green. The level is not clamped here, so callers pass
    // 1..10.
    const float hue = (1.0f - (float) (level - 1) / 9.0f) * 0.5833333f;
    return juce::Colour::fromHSV (hue, 0.78f, 0.95f, 1.0f);
}

const char* word (int level) noexcept
{
    static const char* const words[] = { "Ruhig", "Sanft", "Warm", "Groovy", "Club",
                                         "Treibend", "Druckvoll", "Peak", "Rave", "Eskalation" };
    return words[juce::jlimit (1, 10, level) - 1];
}
} // namespace powerlevel

namespace
{
juce::String tr (const char* german) { return i18n::Localization::get().translate (german); }

const juce::Colour deckColour (int deck)
{
    const juce::Colour colours[] = { tokens::deckA, tokens::deckB, tokens::deckC, tokens::deckD };
    // The mask keeps the index within the four colours; decks count from 0.
    return colours[deck & 3];
}

// 0 stands for "no level": without a tempo or a positive score there is nothing to rate, and the
// power cell and its tooltip test for it.
int powerLevelOf (const TrackRow& r) { return r.bpm > 0.0 && r.powerScore > 0.0 ? powerlevel::fromScore (r.powerScore) : 0; }

bool weakGrid (const TrackRow& r) { return ! r.missing && r.bpm > 0.0 && r.gridConfidence >= 0.0 && r.gridConfidence < 0.6; }


/** The warning sign as a drawn triangle with its mark: the fonts a desktop offers do not
    all hold the sign's glyph, and a missing glyph would hide the warning. */
void paintWarningSign (juce::Graphics& g, juce::Rectangle<float> box)
{
    const auto c = box.getCentre();
    juce::Path sign;
    // The sign has a fixed size, 12 by 10.5 pixels about the box's centre, whatever the row
    // height. The mark is laid over the triangle as a bar and a dot in the background colour.
    sign.addTriangle (c.x, c.y - 5.5f, c.x + 6.0f, c.y + 5.0f, c.x - 6.0f, c.y + 5.0f);
    g.setColour (tokens::accentWarning.withAlpha (0.85f));
    g.fillPath (sign);
    g.setColour (tokens::backgroundPrimary);
    g.fillRect (c.x - 0.75f, c.y - 2.5f, 1.5f, 4.0f);
    g.fillRect (c.x - 0.75f, c.y + 2.5f, 1.5f, 1.5f);
}
} // namespace

//==============================================================================
void LibraryPanel::paintRowBackground (juce::Graphics& g, int rowNumber, int width, int height, bool rowIsSelected)
{
    // The selection colour wins over the zebra stripe. Both are painted before the row is looked
    // up, so an index outside the rows still gets its background.
    if (rowIsSelected)
        g.fillAll (tokens::tableSelection);
    else if ((rowNumber & 1) != 0)
        g.fillAll (tokens::tableZebra);

    const auto* row = getRow (rowNumber);
    if (row == nullptr)
        return;
    // An id of 0 means that no job runs; without that test a row with id 0 would look busy.
    const bool analysing = analysingTrackId != 0 && row->id == analysingTrackId;
    const bool stemJob = stemBatchTrackId != 0 && row->id == stemBatchTrackId;
    if (! analysing && ! stemJob)
        return;
    // When both jobs concern the same row, the analysis is the one shown, as in the preview cell.
    const double p = analysing ? analysisProgress : stemBatchProgress;
    g.setColour (tokens::accentPrimary.withAlpha (0.1f));
    g.fillRect (0, 0, width, height);
    g.setColour (tokens::insetBox);
    g.fillRect (0, height - 3, width, 3);
    // The bar is at least 3 pixels wide, so a job that has just begun, or reports a negative
    // progress, is still visible. At a width of 800, 0.25 gives 200 pixels and 0.001 gives 3;
    // progress above 1 stops at the full width.
    const int w = p < 0.0 ? 3 : juce::jmax (3, (int) (width * juce::jmin (p, 1.0)));
    g.setColour (tokens::accentPrimary);
    g.fillRect (0, height - 3, w, 3);
}

void LibraryPanel::paintTextCell (juce::Graphics& g, const juce::String& text, juce::Colour colour, bool bold, int width,
                                  int height, int leftPad, int rightPad) const
{
    g.setColour (colour);
    // The font must be set before the text is fitted, since the fitting measures with the
    // context's current font.
    g.setFont (bold ? cellFontBold : cellFont);
    const auto room = width - leftPad - rightPad;
    g.drawText (ShapedTypeface::fitToWidth (text, g.getCurrentFont(), (float) room), leftPad, 0, room, height,
                juce::Justification::centredLeft, true);
}

void LibraryPanel::paintCell (juce::Graphics& g, int rowNumber, int columnId, int width, int height, bool rowIsSelected)
{
    const auto* rowPtr = getRow (rowNumber);
    if (rowPtr == nullptr)
        return;
    const auto& row = *rowPtr;
    const bool analysing = analysingTrackId != 0 && row.id == analysingTrackId;
    const bool stemJob = stemBatchTrackId != 0 && row.id == stemBatchTrackId;
    // A row with a running job is drawn at half strength. Missing rows are left out because they
    // have their own dimming, and both together would make them nearly unreadable.
    const float busy = (analysing || stemJob) && ! row.missing ? 0.5f : 1.0f;
    const auto dim = tokens::textSecondary.withAlpha (0.5f);
    // What the row is painted on (paintRowBackground): a text or star that carries meaning in
    // its colour keeps the hue in a shade that reads there, in a light preset as in a dark one.
    const auto back = rowIsSelected ? tokens::tableSelection : (rowNumber & 1) != 0 ? tokens::tableZebra : tokens::backgroundPanel;
    // Shared by the plain text columns: a missing row loses the column's own colour for the dim
    // one, while a present row keeps its hue in a shade readable on the row's background.
    auto text = [&] (const juce::String& t, juce::Colour present, bool bold = false, int rightPad = 6) {
        paintTextCell (g, t, (row.missing ? dim : ZelLookAndFeel::readableShadeOn (present, back)).withMultipliedAlpha (busy), bold,
                       width, height, 6, rightPad);
    };

    switch (columnId)
    {
        case 1:
            // The strip takes the first 4 pixels; the number starts at 6 and so stays clear of it.
            if (row.colour != 0)
            {
                g.setColour (juce::Colour (row.colour));
                g.fillRect (0, 0, 4, height);
            }
            text (juce::String (rowNumber + 1), tokens::textSecondary);
            break;
        case 2: paintCoverCell (g, row, width, height, analysing, busy); break;
        case 3: paintTitleCell (g, row, width, height, busy, back); break;
        case 4: text (row.artist, tokens::textSecondary); break;
        case 5:
        {
            const bool warn = weakGrid (row);
            // The sign covers the 12 pixels that end 3 before the cell's right edge. The text's
            // right padding grows from 6 to 18 below so that the tempo does not run underneath.
            if (warn)
                paintWarningSign (g, juce::Rectangle<float> ((float) (width - 15), 0.0f, 12.0f, (float) height));
            // Waiting for analysis comes before a stored tempo, so a queued track shows dots even
            // when it already has a value.
            const auto t = queuedAnalysisIds.count (row.id) != 0 ? juce::String ("...")
                           : row.bpm > 0.0                        ? juce::String (row.bpm, 1)
                                                                  : juce::String ("-");
            text (t, tokens::textPrimary.withAlpha (0.85f), false, warn ? 18 : 6);
            break;
        }
        case 6:
        {
            const auto name = tokens::camelotName (row.key);
            // The key colour is looked up only for a key that is there; a row without one shows a
            // dash in the ordinary text colour.
            const auto colour = row.key.isEmpty() ? tokens::textSecondary : tokens::keyColour (row.key);
            text (name.isEmpty() ? juce::String ("-") : name, colour, true);
            break;
        }
        case 7:
        {
            for (int k = 0; k < 5; ++k)
            {
                juce::Path shape;
                // The cell is split into five equal slots with a star in the middle of each: at a
                // width of 100 the centres lie at 10, 30, 50, 70 and 90. The radii follow the
                // height, so a wider column spreads the stars without enlarging them.
                const float cx = ((float) k + 0.5f) * (float) width / 5.0f, cy = (float) height / 2.0f;
                shape.addStar ({ cx, cy }, 5, 0.16f * (float) height, 0.34f * (float) height, 0.0f);
                const bool on = k < row.rating;
                float alpha = busy;
                if (row.missing)
                    alpha *= on ? 0.4f : 0.5f;
                // An empty star stays faint, so an unrated track never reads as five stars.
                const auto star = on ? ZelLookAndFeel::readableShadeOn (tokens::ratingStarOn, back) : ZelLookAndFeel::faintOn (tokens::ratingStarOff, back);
                g.setColour (star.withMultipliedAlpha (alpha));
                g.fillPath (shape);
            }
            break;
        }
        case 8:
        {
            // Rounding the whole duration before splitting it keeps the seconds below 60: 239.7
            // becomes 240 and reads 4:00, not 3:60.
            const auto s = (long long) std::llround (row.duration);
            text (isUnplayable (row) ? juce::String::fromUTF8 ("–") : juce::String::formatted ("%d:%02d", (int) (s / 60), (int) (s % 60)),
                  tokens::textSecondary);
            break;
        }
        case 9: text (row.genre, tokens::textSecondary); break;
        case 10:
            // The date is kept in milliseconds since 1970, as juce::Time takes it; 0 or less
            // leaves the cell empty.
            text (row.dateAdded > 0 ? juce::Time (row.dateAdded).formatted ("%Y-%m-%d") : juce::String(), tokens::textSecondary);
            break;
        case 11:
            // The names are a separate list parallel to the rows, so the index is checked against
            // that list's own size.
            text ((size_t) rowNumber < fileNames.size() ? fileNames[(size_t) rowNumber] : juce::String(), tokens::textSecondary);
            break;
        case 12: paintPreviewCell (g, row, width, height, analysing, stemJob); break;
        case 13:
        {
            // A track without an entry and one with a count of 0 both show the dash.
            const auto found = playStartCounts.find (row.id);
            text (found != playStartCounts.end() && found->second > 0 ? juce::String (found->second) : juce::String::fromUTF8 ("–"),
                  tokens::textSecondary);
            break;
        }
        case 14: paintPowerCell (g, row, width, height, busy); break;
        case 15: paintStemsCell (g, row, width, height); break;
        default: break;
    }
}

void LibraryPanel::paintTitleCell (juce::Graphics& g, const TrackRow& row, int width, int height, float busy, juce::Colour back)
{
    int leftPad = 6;
    // The boxes come from deckBadgesInCell, one for each deck holding this track; without a badge
    // the title keeps the usual padding of 6.
    if (const auto badges = deckBadgesInCell (row.id, height); badges.count > 0)
    {
        for (int i = 0; i < badges.count; ++i)
        {
            const auto& badge = badges.badges[(size_t) i];
            const float x = badge.number.getX(), y = badge.number.getY(), sf = badge.number.getWidth();
            const auto colour = deckColour (badge.deck);
            // The box is the page background tinted with 32 % of the deck colour. The number's
            // shade is chosen against this fill, not against the row, because the fill is what
            // lies behind it.
            const auto fill = tokens::backgroundPrimary.interpolatedWith (colour, 0.32f);
            g.setColour (fill);
            g.fillRoundedRectangle (x, y, sf, sf, 3.0f);
            g.setColour (colour);
            // The half pixel of inset keeps the outline on the box's edge, and the lower bound of
            // 0 prevents negative sizes in very small boxes.
            g.drawRoundedRectangle (x + 0.5f, y + 0.5f, juce::jmax (sf - 1.0f, 0.0f), juce::jmax (sf - 1.0f, 0.0f), 3.0f, 1.2f);
            g.setColour (ZelLookAndFeel::readableShadeOn (colour.brighter (0.7f), fill));
            g.setFont (juce::Font (sf - 5.0f, juce::Font::bold));
            g.drawText (juce::String (badge.deck + 1), badge.number, juce::Justification::centred, false);
            if (! badge.disc.isEmpty())
            {
                // Only the left edge is taken from the disc; its size and top are those of the
                // number box, so the two line up.
                const float dx = badge.disc.getX(), r = sf / 2.0f, cx = dx + r, cy = y + r;
                g.setColour (juce::Colour (0xff0b0c0f));
                g.fillEllipse (dx, y, sf, sf);
                g.setColour (colour);
                g.drawEllipse (dx + 0.75f, y + 0.75f, juce::jmax (sf - 1.5f, 0.0f), juce::jmax (sf - 1.5f, 0.0f), 1.4f);
                // The inner ring is inset by 0.42 r on both sides, hence 0.84 r less in width: a
                // box of 20 has r = 10 and a ring 11.6 wide.
                const float inner = juce::jmax (sf - 0.84f * r, 0.0f);
                g.setColour (colour.withAlpha (0.45f));
                g.drawEllipse (dx + 0.42f * r, y + 0.42f * r, inner, inner, 1.0f);
                // The phase is used as an angle in radians: 0 points right, and growing values
                // turn clockwise because y runs downwards. Playing decks share the one phase, so
                // their pointers turn in step.
                const float a = (float) playPulsePhase;
                g.setColour (colour.brighter (0.6f));
                g.drawLine (cx, cy, cx + (r - 1.8f) * std::cos (a), cy + (r - 1.8f) * std::sin (a), 1.6f);
                const float dot = juce::jmax (0.26f * r, 1.5f);
                g.setColour (colour);
                g.fillEllipse (cx - dot, cy - dot, 2.0f * dot, 2.0f * dot);
            }
        }
        leftPad = (int) badges.end + 3;
    }
    // A missing file is tested first and gets its own mark. Its title keeps the danger colour
    // instead of the dim one of the text columns, so the reason stays legible.
    const auto title = row.missing ? tr ("[FEHLT] ") + row.title : isUnplayable (row) ? tr ("[NICHT ABSPIELBAR] ") + row.title : row.title;
    const auto colour = row.missing || isUnplayable (row) ? tokens::accentDanger.withAlpha (0.8f)
                                                        : ZelLookAndFeel::readableShadeOn (tokens::textPrimary, back);
    paintTextCell (g, title, colour.withMultipliedAlpha (busy), true, width, height, leftPad, 6);
}

void LibraryPanel::paintCoverCell (juce::Graphics& g, const TrackRow& row, int width, int height, bool analysing, float busy)
{
    // The cover is a centred square 4 pixels smaller than the shorter side: a cell of 40 by 26
    // gives 22, placed at x 9 and y 2.
    const int size = juce::jmin (width, height) - 4;
    const juce::Rectangle<float> q ((float) (width - size) / 2.0f, (float) (height - size) / 2.0f, (float) size, (float) size);
    // Null means that no answer is cached and leads to a request. An invalid image means that the
    // answer brought no picture: the placeholder is drawn without asking again. The lookup also
    // renews the entry, so covers on screen are the last to be evicted.
    const auto* image = findCachedCover (row.id);
    if (image == nullptr)
        requestCover (row.id);
    if (image != nullptr && image->isValid())
    {
        // The saved state ends with this block, so the rounded clip and the opacity do not reach
        // the border drawn afterwards.
        juce::Graphics::ScopedSaveState state (g);
        juce::Path clip;
        clip.addRoundedRectangle (q, 3.0f);
        g.reduceClipRegion (clip);
        g.setOpacity (row.missing ? 0.4f : analysing ? busy : 1.0f);
        g.drawImage (*image, q, juce::RectanglePlacement::fillDestination | juce::RectanglePlacement::centred);
    }
    else
    {
        g.setColour (tokens::coverPlaceholder.withAlpha (busy * (row.missing ? 0.4f : 1.0f)));
        g.fillRoundedRectangle (q, 3.0f);
    }
    g.setColour (tokens::borderSubtle.withAlpha (image != nullptr && image->isValid() ? 0.8f : 0.6f));
    g.drawRoundedRectangle (q, 3.0f, 1.0f);
}

void LibraryPanel::paintPreviewCell (juce::Graphics& g, const TrackRow& row, int width, int height, bool analysing, bool stemJob)
{
    const juce::Rectangle<float> r (3.0f, 2.0f, (float) (width - 6), (float) (height - 4));
    // While a job runs, its text replaces the stripe. The early return also means that no stripe
    // is requested for the track in that time.
    if (analysing || stemJob)
    {
        g.setColour (tokens::stripeBackground);
        g.fillRect (r);
        juce::String label;
        double progress = stemBatchProgress;
        if (analysing)
        {
            progress = analysisProgress;
            // Stages other than 1, 2 and 3 fall back to the general word.
            label = analysisStage == 1 ? tr ("Lese Audio") : analysisStage == 2 ? tr ("Tempo") : analysisStage == 3 ? tr ("Beatgrid") : tr ("Analyse");
        }
        else
        {
            label = tr ("Stems");
        }
        g.setColour (tokens::accentPrimary);
        g.setFont (juce::Font (10.5f, juce::Font::bold));
        g.drawFittedText (label + juce::String::fromUTF8 ("  ·  ") + juce::String (percentOf (progress)) + "%",
                          r.toNearestInt(), juce::Justification::centred, 1, 0.85f);
        return;
    }
    const auto* image = findCachedStripe (row.id);
    if (image == nullptr)
        requestStripe (row.id);
    if (image != nullptr && image->isValid())
    {
        g.setOpacity (row.missing ? 0.4f : 1.0f);
        g.drawImage (*image, r, juce::RectanglePlacement::stretchToFit);
        // No state is saved here, so the opacity is put back by hand.
        g.setOpacity (1.0f);
        return;
    }
    // The flat box with a centre line stands both for a stripe still awaited and for an answer
    // without an image.
    g.setColour (tokens::stripeBackground.withAlpha (row.missing ? 0.4f : 1.0f));
    g.fillRect (r);
    g.setColour (tokens::borderSubtle.withAlpha (0.5f));
    g.fillRect (3.0f, r.getCentreY() - 0.5f, (float) (width - 6), 1.0f);
}

void LibraryPanel::paintPowerCell (juce::Graphics& g, const TrackRow& row, int width, int height, float busy) const
{
    const int level = powerLevelOf (row);
    if (level == 0)
    {
        g.setColour (tokens::textSecondary.withAlpha (0.5f));
        g.setFont (juce::Font (12.0f));
        // Dots appear only while there is no level yet; unlike the tempo column, a queued track
        // with a known level keeps showing it.
        g.drawText (queuedAnalysisIds.count (row.id) != 0 ? "..." : "-", 4, 0, width - 6, height, juce::Justification::centredLeft, true);
        return;
    }
    const juce::Rectangle<float> badge (3.0f, (float) (height - 16) / 2.0f, 24.0f, 16.0f);
    g.setColour (powerlevel::colour (level).withAlpha (busy * (row.missing ? 0.5f : 1.0f)));
    g.fillRoundedRectangle (badge, 3.0f);
    g.setColour (juce::Colours::black.withAlpha (0.85f));
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    g.drawText (juce::String (level), badge, juce::Justification::centred, false);
    // The badge ends at x 27 and the word starts at 31, so a narrower column shows the number
    // alone.
    if (width > 38)
    {
        g.setColour (tokens::textPrimary.withAlpha ((row.missing ? 0.5f : 0.9f) * busy));
        g.setFont (juce::Font (11.0f));
        g.drawFittedText (powerlevel::word (level), 31, 0, width - 33, height, juce::Justification::centredLeft, 1, 1.0f);
    }
}

void LibraryPanel::paintStemsCell (juce::Graphics& g, const TrackRow& row, int width, int height)
{
    const auto dim = tokens::textSecondary.withAlpha (0.35f);
    auto colour = dim;
    // Missing tracks keep the dim tick and send no query for their path.
    if (! row.missing)
    {
        // Unknown and "no stems" look alike, but only the unknown flag sends a request.
        if (const auto* flag = findCachedStemFlag (row.id))
            colour = *flag ? tokens::statusReady : dim;
        else
            requestStemFlag (row.id, row.filePath);
    }
    // The tick scales with the shorter side: in a cell of 50 by 26, s is 0.42 * 26 = 10.92.
    const float cx = (float) width / 2.0f, cy = (float) height / 2.0f, s = 0.42f * (float) juce::jmin (width, height);
    juce::Path tick;
    tick.startNewSubPath (cx - 0.55f * s, cy + 0.05f * s);
    tick.lineTo (cx - 0.15f * s, cy + 0.45f * s);
    tick.lineTo (cx + 0.6f * s, cy - 0.45f * s);
    g.setColour (colour);
    g.strokePath (tick, juce::PathStrokeType (2.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

juce::String LibraryPanel::getCellTooltip (int rowNumber, int columnId)
{
    const auto* row = getRow (rowNumber);
    if (row == nullptr)
        return {};
    switch (columnId)
    {
        case 5: return weakGrid (*row) ? tr ("Beatgrid unsicher — im GRID-Modus prüfen") : juce::String();
        case 14:
        {
            const int level = powerLevelOf (*row);
            return level > 0 ? "Power " + juce::String (level) + juce::String::fromUTF8 ("/10 – ") + powerlevel::word (level) : juce::String();
        }
        case 15:
        {
            // The tooltip reads the cached flag without requesting it; painting the cell does
            // that, and until the answer arrives no tooltip is shown.
            const auto* flag = findCachedStemFlag (row->id);
            if (flag == nullptr)
                return {};
            return *flag ? tr ("Stems vorhanden (im Cache)") : tr ("Keine Stems – über Rechtsklick generierbar");
        }
        default: return {};
    }
}
