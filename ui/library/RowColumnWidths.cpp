#include "ui/library/RowColumnWidths.h"

#include "look/Tokens.h"

#include <cmath>
#include <string_view>
#include <unordered_set>

namespace
{
/** The bytes of a text, as the key under which it is looked at once. The text's own UTF-8 is
    read in place: counting its bytes through the string class decodes every character. */
std::string_view bytesOf (const juce::String& text) { return text.toRawUTF8(); }

/** One column's pass: the widest text the table measures, and the texts it leaves over. */
struct ColumnPass
{
    const TextWidths& widths;
    RowColumnWidths::Bounds bounds;
    int& widest;
    std::vector<juce::String>& pending;

    bool full() const noexcept { return widest >= bounds.maxWidth; }

    /** A text not seen before in this column. */
    void add (const juce::String& text)
    {
        if (const auto w = widths.asciiWidth (text))
            widest = juce::jmax (widest, (int) std::ceil (*w) + bounds.pad);
        else
            pending.push_back (text);
    }
};

/** A column whose text is made from a value of the row: each distinct value made and
    measured once. The keys are cheap to hash and copy (numbers, or views of the rows' own
    bytes), so a pass over 100 000 rows neither copies nor allocates a text per row. */
template <typename KeyOf, typename TextOf>
void measureMade (const TrackList& rows, ColumnPass pass, KeyOf&& keyOf, TextOf&& textOf)
{
    using K = std::decay_t<decltype (keyOf (rows.front()))>;
    std::unordered_set<K> seen;
    for (const auto& r : rows)
    {
        if (pass.full())
            return;
        if (seen.insert (keyOf (r)).second)
            pass.add (textOf (r));
    }
}

/** A column showing a text field of the row as it stands. A plain ASCII text is summed from
    the table, cheaper than looking it up among those already seen; any other text is kept
    once per distinct text, found by a view of its own bytes. */
template <typename FieldOf>
void measureField (const TrackList& rows, ColumnPass pass, FieldOf&& fieldOf)
{
    std::unordered_set<std::string_view> seen;
    for (const auto& r : rows)
    {
        if (pass.full())
            return;
        const juce::String& text = fieldOf (r);
        if (const auto w = pass.widths.asciiWidth (text))
            pass.widest = juce::jmax (pass.widest, (int) std::ceil (*w) + pass.bounds.pad);
        else if (seen.insert (bytesOf (text)).second)
            pass.pending.push_back (text);
    }
}

// The texts shown for a row's bpm (tenths, 0 = unknown), key and duration (whole seconds).
juce::String bpmText (long long tenths)
{
    return tenths > 0 ? juce::String ((double) tenths / 10.0, 1) : juce::String ("-");
}

long long bpmTenths (double bpm) { return bpm > 0.0 ? (long long) std::llround (bpm * 10.0) : 0; }

juce::String keyText (const juce::String& key)
{
    const auto name = tokens::camelotName (key);
    return name.isEmpty() ? juce::String ("-") : name;
}

juce::String durationText (long long seconds)
{
    return juce::String::formatted ("%d:%02d", (int) (seconds / 60), (int) (seconds % 60));
}
} // namespace

RowColumnWidths RowColumnWidths::measure (const TrackList& rows, const TextWidths& widths)
{
    RowColumnWidths result;
    auto pass = [&] (Column c) { return ColumnPass { widths, bounds[(size_t) c], result.widest[(size_t) c], result.pending[(size_t) c] }; };

    measureMade (rows, pass (bpm), [] (const TrackRow& r) { return bpmTenths (r.bpm); },
                 [] (const TrackRow& r) { return bpmText (bpmTenths (r.bpm)); });
    measureMade (rows, pass (key), [] (const TrackRow& r) { return bytesOf (r.key); }, [] (const TrackRow& r) { return keyText (r.key); });
    measureMade (rows, pass (duration), [] (const TrackRow& r) { return (long long) std::llround (r.duration); },
                 [] (const TrackRow& r) { return durationText (std::llround (r.duration)); });
    measureField (rows, pass (artist), [] (const TrackRow& r) -> const juce::String& { return r.artist; });
    measureField (rows, pass (genre), [] (const TrackRow& r) -> const juce::String& { return r.genre; });
    return result;
}

void RowColumnWidths::finish (const TextWidths& widths)
{
    for (size_t c = 0; c < (size_t) count; ++c)
    {
        for (const auto& text : pending[c])
        {
            if (widest[c] >= bounds[c].maxWidth)
                break;
            widest[c] = juce::jmax (widest[c], (int) std::ceil (widths.width (text)) + bounds[c].pad);
        }
        pending[c].clear();
    }
}
