#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

/** The one reader for XML that comes from outside the program (theme files, imported
    settings, plug-in states), and the writer for what it read.

    The framework's own XML parser loops for ever on some invalid byte sequences and recurses
    once per nesting level, so outside bytes never reach it. This reader refuses anything
    above a size cap before reading, checks that the bytes are valid UTF-8, then parses them
    itself with a nesting limit, building the framework's XmlElement tree. It never throws:
    every failure gives a null pointer. Safe on any thread.

    Accepted: one root element with attributes, text, CDATA sections, comments, processing
    instructions, an XML declaration and a document type declaration (skipped, its entities
    never expanded), the five predefined entities and numeric character references. Text
    that is only white space is dropped, as the framework's reader does.

    The framework's writer is no safer: in its one-line form it hands a null line end to
    strlen for an element that follows text and holds elements or long attributes. What was
    read here is written by the writer below, never by the framework's.
*/
namespace safexml
{
    /** Elements nested deeper than this make the document invalid. */
    constexpr int maxDepth = 256;

    /** An element with more attributes than this makes the document invalid. */
    constexpr int maxAttributes = 256;

    /** A document with more distinct tag and attribute names than this is invalid: each
        becomes one of the framework's process-wide identifiers. Far above what any real
        theme or settings file holds. */
    constexpr int maxNames = 4096;

    /** Which characters a numeric character reference ("&#1;") may stand for. */
    enum class References
    {
        /** Only the characters XML allows: a reference to a control character, a surrogate,
            U+FFFE or U+FFFF makes the document invalid. */
        xmlCharacters,

        /** Every character the framework's strings hold, U+0001 to U+10FFFF, surrogates and
            U+FFFE/U+FFFF included (a surrogate becomes its own three bytes, as the
            framework's strings keep one). For files the program writes itself, whose writer
            stores any text that way. Raw bytes still have to be valid UTF-8 without control
            characters. */
        anyTextCharacter
    };

    /** Parses a whole document; null when it is larger than maxBytes, not UTF-8, not
        well-formed or beyond the limits above. */
    std::unique_ptr<juce::XmlElement> parse (const void* data, std::size_t numBytes, std::size_t maxBytes,
                                             References references = References::xmlCharacters);

    /** Parses a document held in a string, such as a settings value (which the program's own
        writers give any character as a reference: read it with anyTextCharacter). */
    std::unique_ptr<juce::XmlElement> parse (const juce::String& text, std::size_t maxBytes,
                                             References references = References::xmlCharacters);

    /** Reads and parses a file; a file larger than maxBytes is refused before it is read. */
    std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file, std::size_t maxBytes);

    /** How a writer puts the line breaks of an element's text. */
    enum class LineBreaks
    {
        /** As they are, as the framework's writer keeps them: its reader then reads a CR as a
            line feed. */
        asTheyAre,

        /** As character references, which every reader gives back as they were. */
        asReferences
    };

    /** Appends text as the framework's writer escapes it: letters, digits, the space and
        the punctuation it keeps stay as they are, every other character becomes a
        reference ("&amp;", "&quot;", "&gt;", "&lt;" or "&#N;"). In an attribute line breaks
        are references too, in text as `lineBreaks` says. The result is ASCII. */
    void appendEscaped (std::string& out, const juce::String& text, bool inAttribute,
                        LineBreaks lineBreaks = LineBreaks::asTheyAre);

    /** Appends an element laid out as the framework's writer lays it out, names as they are,
        attributes and text escaped as appendEscaped does. With an indentation of 0 or more
        it is written as the framework's document writer writes it (that many spaces before
        it, children two deeper on lines of their own ended by CR LF, attributes wrapped once a
        line's attributes pass 60 bytes); below 0 on one line, as its one-line form writes it
        where that does not crash. Any thread. */
    void appendElement (std::string& out, const juce::XmlElement& element, int indentation,
                        LineBreaks lineBreaks = LineBreaks::asTheyAre);

    /** An element on one line, without a header (appendElement with indentation -1). */
    juce::String oneLine (const juce::XmlElement& element);

    /** True when the bytes are well-formed UTF-8: no overlong forms, surrogates or code
        points above U+10FFFF. */
    bool isValidUtf8 (const void* data, std::size_t numBytes) noexcept;

    /** An integer read the way the framework reads one (leading white space, an optional
        sign, then digits up to the first other character; 0 without digits), but clamped
        to the int range instead of overflowing. */
    int readInt (const juce::String& text) noexcept;

    /** A decimal number read the way the framework reads one (leading white space, then a
        sign, digits, a fraction and an exponent, up to the first other character, or "nan" or
        "inf"; 0 without digits), without overflow: values beyond the double range give an
        infinity, values too small for it 0. */
    double readDouble (const juce::String& text) noexcept;
}
