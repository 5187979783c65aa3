/*
 * Turns a small subset of HTML into a flat list of typed blocks, and that list into plain text.
 * The head, script, style and comment regions are cut out first; scan then splits the rest into
 * text for addText and tags for tag. Text gathers as runs in one open block, each with the bold,
 * italic and link state of that moment, and flushBlock trims the block and appends it to the
 * result. Blocks don't nest: starting one ends the one before. A Parser serves a single page,
 * since its result is moved out at the end.
 */
#include "updates/HtmlParser.h"

#include "core/SafeText.h"
#include "core/Utf8.h"

#include <cstring>
#include <string>
#include <string_view>

namespace kavro::updates
{
namespace
{
    bool isSpace (char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
    char lower (char c) { return c >= 'A' && c <= 'Z' ? (char) (c + 32) : c; }

    bool matchesAt (std::string_view text, std::size_t pos, std::string_view marker)
    {
        if (pos + marker.size() > text.size())
            return false;
        for (std::size_t i = 0; i < marker.size(); ++i)
            if (lower (text[pos + i]) != marker[i])
                return false;
        return true;
    }

    // The first occurrence of the (lower-case) marker at or after `from`, case ignored;
    // `needsSpaceOrGt` also asks for a ">" or whitespace right after it.
    std::size_t find (std::string_view text, std::size_t from, std::string_view marker, bool needsSpaceOrGt = false)
    {
        // The marker must not be empty, as its first byte is read unchecked. memchr jumps from
        // candidate to candidate, so the full comparison runs only there.
        const auto first = marker[0];
        while (from < text.size())
        {
            const void* hit = std::memchr (text.data() + from, first, text.size() - from);
            if (hit == nullptr)
                return std::string_view::npos;
            const auto pos = (std::size_t) (static_cast<const char*> (hit) - text.data());
            if (matchesAt (text, pos, marker))
            {
                const auto next = pos + marker.size();
                if (! needsSpaceOrGt || (next < text.size() && (text[next] == '>' || isSpace (text[next]))))
                    return pos;
            }
            from = pos + 1;
        }
        return std::string_view::npos;
    }

    /* Cuts every region from an opening to its closing marker, as if the first one were
       removed and the search started again from the top until none is left; the text is cut
       at an opening marker that has no closing one. Done in one pass, in place: after a cut,
       the last few kept characters are searched again, since they may form a new opening
       marker with what follows the cut. */
    void removeRegions (std::string& text, std::string_view open, std::string_view close, bool needsSpaceOrGt = false)
    {
        // How many kept characters could begin a new marker: one less than its length, or all of
        // it when the character after it counts too. For "<script" that is 6. In
        // "<scr<script>x</script>ipt>" the cut leaves "<scr" and "ipt>"; the 4 kept characters are
        // put right before the rest, so the next round finds "<script>".
        const auto keepLength = open.size() - (needsSpaceOrGt ? 0 : 1);
        std::size_t pos = 0, kept = 0; // read position; end of what is kept
        for (;;)
        {
            const auto start = find (text, pos, open, needsSpaceOrGt);
            // The search begins at the opening marker itself, so the two may share characters:
            // "<!-->" is a complete comment.
            const auto end = start == std::string::npos ? std::string::npos : find (text, start, close);
            const auto upTo = start == std::string::npos ? text.size() : start;
            std::memmove (text.data() + kept, text.data() + pos, upTo - pos);
            kept += upTo - pos;
            if (end == std::string::npos)
            {
                text.resize (kept);
                return;
            }
            // The removed region is longer than keepLength, so the kept characters moved
            // back to its end neither overlap themselves nor anything still to be read.
            const auto resume = end + close.size();
            const auto keep = std::min (kept, keepLength);
            std::memcpy (text.data() + resume - keep, text.data() + kept - keep, keep);
            kept -= keep;
            pos = resume - keep;
        }
    }


    constexpr long long saturated = 0x110000; // any value above the last code point

    // The code of a numeric reference's name ("#65", "#x41"); below 1 when it is none.
    long long numericCode (std::string_view name)
    {
        long long value = 0;
        // In hex, characters that are no hex digits are skipped rather than ending the number.
        // "#x41" gives 4, then 4 * 16 + 1 = 65. The cap at each step keeps long input from
        // overflowing.
        if (name.size() >= 2 && (name[1] == 'x' || name[1] == 'X'))
        {
            for (auto c : name.substr (2))
            {
                const int digit = c >= '0' && c <= '9' ? c - '0' : lower (c) >= 'a' && lower (c) <= 'f' ? lower (c) - 'a' + 10 : -1;
                if (digit >= 0)
                    value = std::min (value * 16 + digit, saturated);
            }
            return value;
        }
        // In decimal, an optional sign is followed by digits up to the first other character, so
        // "#65x" gives 65. A negative number ends up below 1 and is no reference.
        std::size_t i = 1;
        bool negative = false;
        if (i < name.size() && (name[i] == '+' || name[i] == '-'))
            negative = name[i++] == '-';
        for (; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i)
            value = std::min (value * 10 + (name[i] - '0'), saturated);
        return negative ? -value : value;
    }

    // Names match exactly, case included. "nbsp" gives a plain space, which later collapses with
    // its neighbours.
    bool namedCharacter (std::string_view name, juce::uint32& c)
    {
        static constexpr struct { std::string_view name; juce::uint32 code; } names[] = {
            { "amp", '&' }, { "lt", '<' }, { "gt", '>' }, { "quot", 34 }, { "apos", 39 }, { "nbsp", 32 },
            { "copy", 169 }, { "mdash", 8212 }, { "ndash", 8211 }, { "hellip", 8230 }
        };
        for (auto& n : names)
            if (n.name == name)
            {
                c = n.code;
                return true;
            }
        return false;
    }

    // Replaces character references, left to right; a decoded "&" starts nothing.
    void decodeEntities (std::string_view raw, std::string& out)
    {
        out.clear();
        out.reserve (raw.size() + 1);
        for (std::size_t i = 0; i < raw.size(); ++i)
        {
            const auto amp = raw.find ('&', i);
            out.append (raw.substr (i, (amp == std::string_view::npos ? raw.size() : amp) - i));
            if (amp == std::string_view::npos)
                return;
            i = amp;
            // The ";" must stand at most 12 characters after the "&".
            std::size_t semicolon = std::string_view::npos;
            int characters = 0;
            for (std::size_t j = i + 1; j < raw.size() && characters < 12; ++j)
            {
                // UTF-8 continuation bytes are not counted, so the limit is in characters, not
                // bytes.
                if (((unsigned char) raw[j] & 0xc0) == 0x80)
                    continue;
                ++characters;
                if (raw[j] == ';')
                {
                    semicolon = j;
                    break;
                }
            }
            juce::uint32 c = 0;
            bool reference = false;
            if (semicolon != std::string_view::npos)
            {
                const auto name = raw.substr (i + 1, semicolon - i - 1);
                if (! name.empty() && name[0] == '#')
                {
                    const auto code = numericCode (name);
                    reference = code >= 1;
                    // Surrogates and codes past the last code point become U+FFFD; the cap in
                    // numericCode lies just inside that range. With a code below 1, c is not used.
                    c = code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff) ? 0xfffd : (juce::uint32) code;
                }
                else
                {
                    reference = namedCharacter (name, c);
                }
            }
            if (! reference)
            {
                out += '&';
                continue;
            }
            utf8::append (out, c);
            // The loop's own step then passes the ";". Decoded output is not read again, so
            // "&amp;lt;" becomes "&lt;".
            i = semicolon;
        }
    }

    void collapseWhitespace (std::string& text)
    {
        // Works in place, as w can't pass the read position. One space at either end stays, since
        // it may separate this run from the next.
        std::size_t w = 0;
        bool inSpace = false;
        for (auto c : text)
        {
            const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r';
            if (space && inSpace)
                continue;
            text[w++] = space ? ' ' : c;
            inSpace = space;
        }
        text.resize (w);
    }

    std::string_view trimmedStart (std::string_view s)
    {
        while (! s.empty() && isSpace (s.front()))
            s.remove_prefix (1);
        return s;
    }

    std::string_view trimmedEnd (std::string_view s)
    {
        while (! s.empty() && isSpace (s.back()))
            s.remove_suffix (1);
        return s;
    }

    std::string_view trimmed (std::string_view s) { return trimmedEnd (trimmedStart (s)); }

    bool isBlank (std::string_view s) { return trimmed (s).empty(); }

    // The value of an attribute in a tag's text ("src" finds data-src too, as a plain search).
    std::string_view readAttr (std::string_view tagText, std::string_view name)
    {
        // The "=" must follow the name directly. A quoted value runs to the next quote of the same
        // kind and may hold spaces; an unquoted one ends at whitespace. A missing attribute and an
        // unclosed quote both give an empty view.
        std::string key (name);
        key += '=';
        const auto at = find (tagText, 0, key);
        if (at == std::string_view::npos)
            return {};
        auto start = at + key.size();
        if (start >= tagText.size())
            return {};
        const auto quote = tagText[start];
        if (quote == '"' || quote == '\'')
        {
            const auto end = tagText.find (quote, start + 1);
            return end == std::string_view::npos ? std::string_view() : tagText.substr (start + 1, end - start - 1);
        }
        auto end = start;
        while (end < tagText.size() && ! isSpace (tagText[end]))
            ++end;
        return tagText.substr (start, end - start);
    }

    class Parser
    {
    public:
        std::vector<HtmlBlock> parse (std::string page)
        {
            auto& text = page;
            // Without the check of the next character, "<header" would count as an opening
            // "<head".
            removeRegions (text, "<head", "</head>", true);
            removeRegions (text, "<script", "</script>");
            removeRegions (text, "<style", "</style>");
            removeRegions (text, "<!--", "-->");
            result.reserve (text.size() / 64);
            scan (text);
            flushBlock();
            return std::move (result);
        }

    private:
        void scan (std::string_view w)
        {
            std::size_t i = 0;
            while (i < w.size())
            {
                if (w[i] != '<')
                {
                    const auto lt = w.find ('<', i);
                    const auto end = lt == std::string_view::npos ? w.size() : lt;
                    addText (w.substr (i, end - i));
                    i = end;
                    continue;
                }
                const auto gt = w.find ('>', i);
                if (gt == std::string_view::npos)
                {
                    // A "<" with no ">" after it is ordinary text, so "a < b" keeps its sign.
                    addText (w.substr (i));
                    return;
                }
                tag (trimmed (w.substr (i + 1, gt - i - 1)));
                i = gt + 1;
            }
        }

        void tag (std::string_view tagText)
        {
            if (tagText.empty())
                return;
            const bool closing = tagText[0] == '/';
            auto rest = closing ? tagText.substr (1) : tagText;
            std::size_t n = 0;
            while (n < rest.size() && ! isSpace (rest[n]) && rest[n] != '/')
                ++n;
            // Names longer than any known tag stay unknown.
            char lowered[8] = {};
            // Seven letters, as in section and article, still fit; a longer tag name would need a
            // larger array.
            if (n >= sizeof (lowered))
                return;
            for (std::size_t c = 0; c < n; ++c)
                lowered[c] = lower (rest[c]);
            const std::string_view name (lowered, n);

            using T = HtmlBlock::Type;
            // An opening tag starts a block; a closing tag ends whatever block is open, without
            // checking that the two match. In "<div>a<p>b</p>c</div>" a, b and c become three
            // paragraphs, the last one opened by addText.
            auto heading = [&] (T type) { closing ? flushBlock() : startBlock (type); };
            if (name == "h1")
                heading (T::Heading1);
            else if (name == "h2")
                heading (T::Heading2);
            else if (name == "h3" || name == "h4" || name == "h5" || name == "h6")
                heading (T::Heading3);
            else if (name == "p" || name == "div" || name == "section" || name == "article" || name == "header" || name == "footer")
                heading (T::Paragraph);
            else if (name == "li")
                heading (T::ListItem);
            else if (name == "ul" || name == "ol")
                flushBlock();
            else if (name == "hr")
            {
                flushBlock();
                result.push_back ({ T::Rule, {}, {} });
            }
            else if (name == "br")
                addText (" \n");
            else if (name == "img")
            {
                const auto src = readAttr (tagText, "src");
                if (! src.empty())
                {
                    // The open text is finished first to keep the page's order. Text after the
                    // image goes to a new paragraph, even inside a list item.
                    flushBlock();
                    result.push_back ({ T::Image, {}, safetext::fromUtf8 (src) });
                }
            }
            else if (name == "b" || name == "strong")
                bold = ! closing;
            else if (name == "i" || name == "em")
                italic = ! closing;
            else if (name == "a")
            {
                const auto href = closing ? std::string_view() : readAttr (tagText, "href");
                link = safetext::fromUtf8 (href);
            }
        }

        void startBlock (HtmlBlock::Type type)
        {
            // Must come first, because flushBlock resets isOpen and openType.
            flushBlock();
            openType = type;
            isOpen = true;
        }

        static bool isBlankRun (const juce::String& s)
        {
            for (auto p = s.getCharPointer(); ! p.isEmpty(); ++p)
                if (! (*p == ' ' || (*p >= '\t' && *p <= '\r')))
                    return false;
            return true;
        }

        void flushBlock()
        {
            if (! isOpen)
                return;
            isOpen = false;
            auto& runs = openRuns;
            // Blank runs are dropped at the two ends only; those in between hold the spaces
            // between differently styled words. If no run is left, no block is added.
            std::size_t first = 0, last = runs.size();
            while (first < last && isBlankRun (runs[first].text))
                ++first;
            while (last > first && isBlankRun (runs[last - 1].text))
                --last;
            if (first < last)
            {
                auto& head = runs[first].text;
                if (isSpace ((char) head[0]))
                    head = head.trimStart();
                auto& tail = runs[last - 1].text;
                if (isSpace ((char) tail.getLastCharacter()))
                    tail = tail.trimEnd();
                // The open block's list is kept for the next block; the result gets an exact copy.
                HtmlBlock block { openType, {}, {} };
                block.runs.reserve (last - first);
                for (auto r = first; r < last; ++r)
                    block.runs.push_back (std::move (runs[r]));
                result.push_back (std::move (block));
            }
            // Done for a block of blank runs too, so that they don't turn up in the next one.
            runs.clear();
            openType = HtmlBlock::Type::Paragraph;
        }

        void addText (std::string_view raw)
        {
            // References are decoded before whitespace is collapsed, so a space written as a
            // reference merges with those around it.
            decodeEntities (raw, buffer);
            collapseWhitespace (buffer);
            if (buffer.empty())
                return;
            if (! isOpen)
            {
                // Whitespace between blocks opens no paragraph; inside an open block it is kept as
                // a run.
                if (isBlank (buffer))
                    return;
                startBlock (HtmlBlock::Type::Paragraph);
            }
            openRuns.push_back ({ safetext::fromUtf8 (buffer), bold, italic, link });
        }

        std::vector<HtmlBlock> result;
        HtmlBlock::Type openType = HtmlBlock::Type::Paragraph;
        std::vector<TextRun> openRuns;
        // The styles are plain flags that block ends don't reset: an unclosed b goes on into later
        // blocks, and one closing tag ends nested bold.
        bool isOpen = false, bold = false, italic = false;
        juce::String link; // shared by the runs it marks, not copied
        std::string buffer;
    };
} // namespace

std::vector<HtmlBlock> parseHtmlLite (const juce::String& html)
{
    return Parser().parse (html.toStdString());
}

// Styles, link targets and image sources are dropped, and headings look like paragraphs.
// "<h1>A</h1><li>b</li>" gives the lines "A" and " - b", without a line break at the end.
juce::String htmlLiteToPlainText (const juce::String& html)
{
    // Built in one buffer: a string appended to run by run is copied whole each time.
    juce::MemoryOutputStream text;
    for (auto& block : parseHtmlLite (html))
    {
        if (block.type == HtmlBlock::Type::Rule)
            text << "----\n";
        else if (block.type == HtmlBlock::Type::Image)
            text << "[img]\n";
        else
        {
            if (block.type == HtmlBlock::Type::ListItem)
                text << " - ";
            for (auto& run : block.runs)
                text << run.text;
            text << "\n";
        }
    }
    return text.toUTF8().trimEnd();
}
} // namespace kavro::updates
