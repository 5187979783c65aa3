#include "ui/library/LibraryPanel.h"

#include "look/Localization.h"
#include "look/Tokens.h"
#include "ui/library/TextWidths.h"

#include <cmath>
#include <string_view>
#include <unordered_set>

namespace
{
int measure (const juce::String& text, const juce::Font& font)
{
    return (int) std::ceil (font.getStringWidthFloat (text));
}

int measure (const juce::String& text, TextWidths& widths)
{
    return (int) std::ceil (widths.width (text));
}

juce::String headerText (juce::TableListBox& table, int columnId)
{
    return table.getHeader().getColumnName (columnId);
}

/** The bytes of a text, as the key under which its width is measured once. The text's own
    UTF-8 is read in place: counting its bytes through the string class decodes every character. */
std::string_view bytesOf (const juce::String& text) { return text.toRawUTF8(); }

/** The widest of the texts of the rows in one column, each distinct text measured once;
    stops as soon as the column's maximum is reached, since nothing can widen it further.
    The keys are cheap to hash and copy (numbers, or views of the rows' own bytes), so a pass
    over 100 000 rows neither copies nor allocates a text per row. */
template <typename Key, typename MakeText>
int widestOf (const std::vector<TrackRow>& rows, TextWidths& widths, int start, int pad, int maxWidth,
              Key&& keyOf, MakeText&& textOf)
{
    using K = std::decay_t<decltype (keyOf (rows.front()))>;
    std::unordered_set<K> seen;
    int w = start;
    for (const auto& r : rows)
    {
        if (w >= maxWidth)
            break;
        if (! seen.insert (keyOf (r)).second)
            continue;
        w = juce::jmax (w, measure (textOf (r), widths) + pad);
    }
    return w;
}

/** The same for a column showing a text field of the row as it stands. A plain ASCII text is
    summed from kept advances, cheaper than looking it up among those already seen; any other
    text is measured by the font once per distinct text, found by a view of its own bytes. */
template <typename Field>
int widestTextOf (const std::vector<TrackRow>& rows, TextWidths& widths, int start, int pad, int maxWidth, Field&& fieldOf)
{
    std::unordered_set<std::string_view> seen;
    int w = start;
    for (const auto& r : rows)
    {
        if (w >= maxWidth)
            break;
        const juce::String& text = fieldOf (r);
        if (const auto ascii = widths.asciiWidth (text))
            w = juce::jmax (w, (int) std::ceil (*ascii) + pad);
        else if (seen.insert (bytesOf (text)).second)
            w = juce::jmax (w, measure (text, widths.getFont()) + pad);
    }
    return w;
}

juce::String bpmText (long long tenths) { return tenths > 0 ? juce::String ((double) tenths / 10.0, 1) : juce::String ("-"); }

long long bpmTenths (double bpm) { return bpm > 0.0 ? (long long) std::llround (bpm * 10.0) : 0; }

juce::String durationText (long long seconds) { return juce::String::formatted ("%d:%02d", (int) (seconds / 60), (int) (seconds % 60)); }
} // namespace

void LibraryPanel::rebuildCellFonts()
{
    cellFont = juce::Font (13.0f, juce::Font::plain);
    cellFontBold = juce::Font (13.0f, juce::Font::bold);
}

std::pair<int, int> LibraryPanel::flexibleWidths (int remainder) noexcept
{
    const int title = juce::jmax (120, (int) std::lround (remainder * 0.6));
    return { title, juce::jmax (90, remainder - title) };
}

void LibraryPanel::autoSizeColumns()
{
    const int width = table.getWidth();
    if (width <= 0)
        return;

    auto& header = table.getHeader();
    const juce::Font rowFont (13.0f), headerFont (12.0f), labelFont (11.0f);
    TextWidths rowWidths (rowFont);
    auto headerWidth = [&] (int id) { return measure (headerText (table, id), headerFont) + 22; };

    header.setColumnWidth (2, 46);
    header.setColumnWidth (12, 160);
    header.setColumnWidth (15, 56);
    header.setColumnWidth (1, juce::jlimit (28, 46, measure (juce::String ((int) rows.size()), rowFont) + 16));

    // The content widths only change with the rows; a resize reuses them.
    if (measured.rowsGeneration != rowsGeneration)
    {
        measured.rowsGeneration = rowsGeneration;
        const bool any = ! rows.empty();
        auto& w = measured.widths;
        w[0] = juce::jlimit (46, 72, any ? widestOf (rows, rowWidths, headerWidth (5), 24, 72,
                                                     [] (const TrackRow& r) { return bpmTenths (r.bpm); },
                                                     [] (const TrackRow& r) { return bpmText (bpmTenths (r.bpm)); })
                                         : headerWidth (5));
        w[1] = juce::jlimit (38, 60, any ? widestOf (rows, rowWidths, headerWidth (6), 12, 60,
                                                     [] (const TrackRow& r) { return bytesOf (r.key); },
                                                     [] (const TrackRow& r) {
                                                         const auto name = tokens::camelotName (r.key);
                                                         return name.isEmpty() ? juce::String ("-") : name;
                                                     })
                                         : headerWidth (6));
        w[2] = juce::jlimit (48, 70, any ? widestOf (rows, rowWidths, headerWidth (8), 12, 70,
                                                     [] (const TrackRow& r) { return (long long) std::llround (r.duration); },
                                                     [] (const TrackRow& r) { return durationText (std::llround (r.duration)); })
                                         : headerWidth (8));
        w[3] = juce::jlimit (90, 260, any ? widestTextOf (rows, rowWidths, headerWidth (4), 12, 260,
                                                          [] (const TrackRow& r) -> const juce::String& { return r.artist; })
                                          : headerWidth (4));
        w[4] = juce::jlimit (70, 200, any ? widestTextOf (rows, rowWidths, headerWidth (9), 12, 200,
                                                          [] (const TrackRow& r) -> const juce::String& { return r.genre; })
                                          : headerWidth (9));
        w[5] = juce::jlimit (84, 120, juce::jmax (headerWidth (10), any ? measure ("0000-00-00", rowFont) + 12 : 0));
        w[6] = juce::jlimit (54, 90, juce::jmax (headerWidth (13), any ? measure ("888", rowFont) + 12 : 0));
    }
    const int contentIds[] = { 5, 6, 8, 4, 9, 10, 13 };
    for (int i = 0; i < 7; ++i)
        header.setColumnWidth (contentIds[i], measured.widths[i]);

    header.setColumnWidth (7, juce::jlimit (78, 100, juce::jmax (headerWidth (7), measure (juce::String::fromUTF8 ("★★★★★"), rowFont) + 12)));
    int widestWord = 0;
    for (int level = 1; level <= 10; ++level)
        widestWord = juce::jmax (widestWord, measure (powerlevel::word (level), labelFont));
    header.setColumnWidth (14, juce::jlimit (56, 96, widestWord + 34));

    int others = 0;
    for (int id : { 1, 2, 5, 6, 14, 15, 4, 12, 8, 7, 9, 10, 13 })
        others += header.getColumnWidth (id);
    const auto [title, name] = flexibleWidths (width - others);
    header.setColumnWidth (3, title);
    header.setColumnWidth (11, name);
}
