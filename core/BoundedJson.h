#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <optional>

/** The one reader for JSON that comes from outside the program or from files a user or
    another program can write: web answers, update manifests, packages, shader headers,
    show, scene, output and mapping files, settings values that hold JSON.

    The framework's JSON reader recurses once per nesting level (a text of a million brackets
    runs the thread out of stack), accepts single quotes, leading zeros and unknown escapes,
    and overflows on long digit runs. This reader is a strict one-pass parser of RFC 8259
    text: a size cap is checked before reading, nesting deeper than `maxDepth` is refused by
    the parser itself as it descends (there is no separate scan a quoting trick could fool),
    and every number is checked before it is converted. It builds the values the framework's
    reader builds (arrays, strings, int for integers whose magnitude fits 31 bits, int64 for
    larger ones, double otherwise), but objects as DocumentObject, whose member names stay in
    the document's own table instead of the framework's process-wide pool: look members up
    through the var or the object ([], hasProperty, getProperty), never in getProperties()
    directly (see DocumentObject.h). Reading costs time in proportion to the bytes read, for
    any number of documents. The root must be an object or an array. It never throws: every
    refusal gives a void var. Safe on any thread.
*/
namespace boundedjson
{
/** Objects and arrays nested deeper than this make the text invalid. */
constexpr int maxDepth = 256;

/** A text with more distinct member names than this is refused. Far above what any
    document of the program holds. */
constexpr int maxNames = 4096;

/** Texts larger than this are refused unless the caller names its own cap. */
constexpr std::size_t defaultMaxBytes = std::size_t (16) << 20;

/** The parsed root object or array; void when the text is larger than maxBytes, not UTF-8,
    nested too deep, holds more than maxNames distinct names or is not strict JSON. */
juce::var parse (const void* data, std::size_t numBytes, std::size_t maxBytes = defaultMaxBytes);
juce::var parse (const juce::String& text, std::size_t maxBytes = defaultMaxBytes);

/** As parse(), with the reason of a refusal (for logs). */
juce::Result parse (const juce::String& text, juce::var& result, std::size_t maxBytes = defaultMaxBytes);

/** Reads and parses a file; void when it is missing, larger than maxBytes (checked before
    reading) or refused. */
juce::var parseFile (const juce::File& file, std::size_t maxBytes = defaultMaxBytes);

/** An object's member named by a text known only at run time (a shader input's name), looked
    up by text without making a process-wide identifier of it; a void var when the value is no
    object or has no such member. Any object, a document's or the program's own. */
const juce::var& member (const juce::var& object, juce::StringRef name);

/** A value as a number of the target type: an int, int64, double or bool value, or a string
    holding only a number; nothing when it is none of these, not finite or outside the
    type's range. Doubles are truncated toward zero for the integer types. */
std::optional<int> toInt (const juce::var& value);
std::optional<std::int64_t> toInt64 (const juce::var& value);
std::optional<double> toDouble (const juce::var& value);
std::optional<float> toFloat (const juce::var& value);

/** The same with a fallback for what cannot be converted. */
inline int toInt (const juce::var& value, int fallback) { return toInt (value).value_or (fallback); }
inline std::int64_t toInt64 (const juce::var& value, std::int64_t fallback) { return toInt64 (value).value_or (fallback); }
inline double toDouble (const juce::var& value, double fallback) { return toDouble (value).value_or (fallback); }
inline float toFloat (const juce::var& value, float fallback) { return toFloat (value).value_or (fallback); }
} // namespace boundedjson
