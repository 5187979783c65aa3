#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace kavro::updates
{
/** One styled piece of text of a block. Its text is never empty and holds no tab, line feed,
    carriage return or two blanks in a row. */
struct TextRun
{
    juce::String text;
    bool bold = false;
    bool italic = false;
    juce::String href; ///< the enclosing link's target as written; empty outside links
};

/** One block of a news page, laid out one under the other by the news view. */
struct HtmlBlock
{
    enum class Type : juce::int32
    {
        Heading1 = 0,
        Heading2 = 1,
        Heading3 = 2,  ///< h3 to h6
        Paragraph = 3, ///< p, div, section, article, header, footer and loose text
        ListItem = 4,
        Rule = 5,
        Image = 6
    };

    Type type = Type::Paragraph;
    std::vector<TextRun> runs; ///< at least one for a text block, none for Rule and Image
    juce::String imageSrc;     ///< the picture's address as written, for Image only
};

/** Reads the small HTML subset of the news page into blocks, in document order.

    A forgiving subset reader, not a document tree: it never fails, drops the head, scripts,
    style sheets and comments, ignores tags it does not know (their text flows into the open
    block), decodes a few named and every numeric character reference, and collapses
    whitespace. Pure; any thread. Linear in the length of the page.
*/
std::vector<HtmlBlock> parseHtmlLite (const juce::String& html);

/** The blocks of the page as plain text: one line per block, " - " before list items,
    "----" for rules and "[img]" for pictures. */
juce::String htmlLiteToPlainText (const juce::String& html);
} // namespace kavro::updates
