#pragma once

#include "library/TrackList.h"
#include "ui/library/TextWidths.h"

#include <array>
#include <vector>

/** The widest cell text of each table column whose width depends on the rows' contents
    ("BPM", "KEY", "DAUER", "INTERPRET", "GENRE"), plus the column's pad.

    Measured where the rows are made, on the library thread, from a shared TextWidths table:
    printable ASCII texts are measured there at once; every other distinct text is kept, to be
    measured with the font on the message thread by finish(). A column stops looking once it
    reached its maximum width, since nothing can widen it further. */
struct RowColumnWidths
{
    enum Column { bpm, key, duration, artist, genre, count };

    /** The table column, the pad added to a text's width and the column's width bounds. */
    struct Bounds
    {
        int columnId, pad, minWidth, maxWidth;
    };
    static constexpr std::array<Bounds, count> bounds { {
        { 5, 24, 46, 72 }, { 6, 12, 38, 60 }, { 8, 12, 48, 70 }, { 4, 12, 90, 260 }, { 9, 12, 70, 200 } } };

    /** Measures the rows' texts as far as the table can. Any thread; the table is only read. */
    static RowColumnWidths measure (const TrackList& rows, const TextWidths& widths);

    /** Measures the texts the table could not with its font and folds them in. Message thread. */
    void finish (const TextWidths& widths);

    std::array<int, count> widest {};                    ///< widest measured text plus pad, 0 with no rows
    std::array<std::vector<juce::String>, count> pending; ///< distinct texts left to finish()
};
