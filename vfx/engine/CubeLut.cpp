/*
 * Loads a colour table from a text file and refuses it as a whole, with a reason, as soon as
 * something does not fit. File type and size are checked before the content is loaded; then one
 * pass over the lines collects the values and the table size, and a final comparison decides. A
 * refused table carries no values, so callers need to look only at isValid or the error. The stamp
 * is separate from reading and lets a caller notice that a file has changed.
 */
#include "vfx/engine/CubeLut.h"

#include "core/SafeText.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <sys/stat.h>

namespace vfx
{
namespace
{
bool isSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

bool startsNumber (char c) noexcept { return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.'; }

// Only the file's text is raised to upper case, so the keyword has to be passed in capitals. It
// matches as a prefix; what follows it is not looked at.
bool startsWithKeyword (const char* p, const char* end, const char* keyword) noexcept
{
    const auto n = std::strlen (keyword);
    if ((size_t) (end - p) < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::toupper ((unsigned char) p[i]) != keyword[i])
            return false;
    return true;
}

float number (const char* begin, const char* end) noexcept
{
    // std::from_chars does not accept a leading plus, so it is skipped: +0.5 reads as 0.5. Parsing
    // stops at the first character that does not belong to the number, so trailing text is
    // ignored.
    if (begin < end && *begin == '+')
        ++begin;
    float value = 0.0f;
    if (std::from_chars (begin, end, value).ec != std::errc())
        return 0.0f;
    return value;
}
} // namespace

juce::String CubeLut::stamp (const juce::File& file)
{
    struct stat st {};
    if (::stat (file.getFullPathName().toRawUTF8(), &st) != 0)
        return {};
    // The nanoseconds tell apart two versions of equal size written within the same second.
    return file.getFullPathName() + "|" + juce::String ((juce::int64) st.st_size) + "|"
           + juce::String ((juce::int64) st.st_mtim.tv_sec) + "." + juce::String ((juce::int64) st.st_mtim.tv_nsec);
}

CubeLut CubeLut::read (const juce::File& file, int maxSize)
{
    CubeLut lut;
    // Size and values are cleared with every refusal, so a half-filled table never leaves this
    // method.
    auto refuse = [&lut] (const juce::String& why) {
        lut.size = 0;
        lut.values.clear();
        lut.error = why;
        return lut;
    };

    struct stat st {};
    if (::stat (file.getFullPathName().toRawUTF8(), &st) != 0)
        return refuse ("nicht gefunden");
    // This comes before loading because opening a pipe or device could block or never end.
    if (! S_ISREG (st.st_mode))
        return refuse ("keine normale Datei");
    if (st.st_size > maxFileBytes)
        return refuse (juce::String::fromUTF8 ("größer als 64 MiB"));

    juce::MemoryBlock data;
    if (! file.loadFileAsData (data))
        return refuse ("nicht lesbar");

    // Sizes above 256 are refused whatever the caller allows, which bounds a table to 256^3 * 3 =
    // 50331648 floats.
    const auto limit = std::min (256, maxSize);
    const auto* p = static_cast<const char*> (data.getData());
    const auto* const end = p + data.getSize();
    juce::int64 expected = -1; // values the size line asks for

    while (p < end)
    {
        const auto* lineEnd = static_cast<const char*> (std::memchr (p, '\n', (size_t) (end - p)));
        // The last line may lack its line feed.
        if (lineEnd == nullptr)
            lineEnd = end;
        while (p < lineEnd && isSpace (*p))
            ++p;

        if (p < lineEnd && startsNumber (*p))
        {
            const char* pieces[3][2] {};
            int count = 0;
            for (auto* q = p; q < lineEnd && count < 3;)
            {
                while (q < lineEnd && isSpace (*q))
                    ++q;
                const auto* start = q;
                while (q < lineEnd && ! isSpace (*q))
                    ++q;
                if (q > start)
                {
                    pieces[count][0] = start;
                    pieces[count][1] = q;
                    ++count;
                }
            }
            // A line with fewer than three pieces is skipped without an error; if it was meant as
            // an entry, the final count comes out short and the file is refused.
            if (count == 3)
            {
                // Before the size line only the general limit holds, afterwards the exact count:
                // with N = 2 there are 24 values, so an eighth entry is accepted and a ninth
                // refused.
                if (expected < 0 ? (juce::int64) lut.values.size() >= (juce::int64) limit * limit * limit * 3
                                 : (juce::int64) lut.values.size() >= expected)
                    return refuse (juce::String::fromUTF8 ("mehr Werte als die Größe erlaubt"));
                for (auto& piece : pieces)
                    lut.values.push_back (number (piece[0], piece[1]));
            }
        }
        else if (startsWithKeyword (p, lineEnd, "LUT_1D_SIZE"))
        {
            return refuse (juce::String::fromUTF8 ("1D-Tabellen werden nicht unterstützt"));
        }
        else if (startsWithKeyword (p, lineEnd, "LUT_3D_SIZE"))
        {
            // The size follows the first space; a tab in its place leaves no size. The rest of
            // the line is outside bytes, read only through the text gate.
            const auto* space = std::find (p + 11, lineEnd, ' ');
            const auto* from = space == lineEnd ? lineEnd : space + 1;
            const auto text = safetext::fromUtf8 (from, (std::size_t) (lineEnd - from)).trim();
            // At most three characters are converted, so the number cannot overflow. The digit
            // test below also turns away forms such as "-5" or "8.0".
            const auto n = text.length() <= 3 ? text.getIntValue() : 0;
            if (n < 2 || n > limit || ! text.containsOnly ("0123456789"))
                return refuse (juce::String::fromUTF8 ("ungültige Größe ") + text);
            lut.size = n;
            expected = (juce::int64) n * n * n * 3;
            lut.values.reserve ((size_t) expected);
        }
        p = lineEnd + 1;
    }

    // Also catches a file without a size line, whose size is still 0. Entries read before the size
    // line count like those after it.
    if (lut.size < 2 || (juce::int64) lut.values.size() != expected)
        return refuse (juce::String::fromUTF8 ("Größe und Anzahl der Werte passen nicht"));
    return lut;
}
} // namespace vfx
