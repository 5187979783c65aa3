/*
 * Sizes the columns of the track table to fit their contents. autoSizeColumns() first gives the
 * content columns their clamped widths, then hands whatever the table has left to columns 3 and 11
 * through flexibleWidths(). Row measurements are cached under rowsGeneration, and the font table
 * they are made with is shared through rowWidthsTable().
 */
#include "ui/library/LibraryPanel.h"

#include <cmath>

namespace
{
// Rounds up, so a text 40.2 wide gets 41 and does not lose its last fraction.
int measure (const juce::String& text, const juce::Font& font)
{
    return (int) std::ceil (font.getStringWidthFloat (text));
}

juce::String headerText (juce::TableListBox& table, int columnId)
{
    return table.getHeader().getColumnName (columnId);
}
} // namespace

void LibraryPanel::rebuildCellFonts()
{
    cellFont = juce::Font (13.0f, juce::Font::plain);
    cellFontBold = juce::Font (13.0f, juce::Font::bold);
}

// Splits the remainder 60 to 40: 400 gives 240 and 160. The minimums win in a narrow table, so 150
// gives 120 and 90, more than there was.
std::pair<int, int> LibraryPanel::flexibleWidths (int remainder) noexcept
{
    const int title = juce::jmax (120, (int) std::lround (remainder * 0.6));
    return { title, juce::jmax (90, remainder - title) };
}

// A changed typeface gets a new table instead of an edit of the old one, so holders of the earlier
// pointer keep consistent widths.
const std::shared_ptr<const TextWidths>& LibraryPanel::rowWidthsTable()
{
    // Fonts resolve their typeface through the default look and feel, which may change.
    if (rowTextWidths == nullptr || rowTextWidths->getFont().getTypefacePtr() != juce::Font (13.0f).getTypefacePtr())
        rowTextWidths = std::make_shared<const TextWidths> (juce::Font (13.0f));
    return rowTextWidths;
}

void LibraryPanel::autoSizeColumns()
{
    const int width = table.getWidth();
    if (width <= 0)
        return;

    auto& header = table.getHeader();
    const juce::Font rowFont (13.0f), headerFont (12.0f), labelFont (11.0f);
    auto headerWidth = [&] (int id) { return measure (headerText (table, id), headerFont) + 22; };

    header.setColumnWidth (2, 46);
    header.setColumnWidth (12, 160);
    header.setColumnWidth (15, 56);
    header.setColumnWidth (1, juce::jlimit (28, 46, measure (juce::String ((int) rows.size()), rowFont) + 16));

    // Answers bring their rows measured; rows replaced any other way are measured here.
    if (measured.rowsGeneration != rowsGeneration)
    {
        const auto& widths = *rowWidthsTable();
        measured = { rowsGeneration, RowColumnWidths::measure (rows, widths) };
        measured.rows.finish (widths);
    }
    const bool any = ! rows.empty();
    for (size_t c = 0; c < RowColumnWidths::count; ++c)
    {
        const auto& column = RowColumnWidths::bounds[c];
        // The column's limits have the last word, even over a wider header or cell.
        header.setColumnWidth (column.columnId, juce::jlimit (column.minWidth, column.maxWidth,
                                                              juce::jmax (headerWidth (column.columnId), any ? measured.rows.widest[c] : 0)));
    }
    header.setColumnWidth (10, juce::jlimit (84, 120, juce::jmax (headerWidth (10), any ? measure ("0000-00-00", rowFont) + 12 : 0)));
    header.setColumnWidth (13, juce::jlimit (54, 90, juce::jmax (headerWidth (13), any ? measure ("888", rowFont) + 12 : 0)));

    header.setColumnWidth (7, juce::jlimit (78, 100, juce::jmax (headerWidth (7), measure (juce::String::fromUTF8 ("★★★★★"), rowFont) + 12)));
    int widestWord = 0;
    for (int level = 1; level <= 10; ++level)
        widestWord = juce::jmax (widestWord, measure (powerlevel::word (level), labelFont));
    header.setColumnWidth (14, juce::jlimit (56, 96, widestWord + 34));

    int others = 0;
    // Every column but 3 and 11, read back from the header, so this sum must follow all the widths
    // set above.
    for (int id : { 1, 2, 5, 6, 14, 15, 4, 12, 8, 7, 9, 10, 13 })
        others += header.getColumnWidth (id);
    const auto [title, name] = flexibleWidths (width - others);
    header.setColumnWidth (3, title);
    header.setColumnWidth (11, name);
}
