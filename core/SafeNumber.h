#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

/** The one way numbers written as text outside this run of the program become numbers:
    settings values, command-line switches, OSC strings, attributes of files a user can
    edit, names of files, numbers inside JSON.

    The framework's string-to-number calls read a leading number and ignore the rest, wrap
    long digit runs round into an unrelated value (which a later range limit then turns
    into something plausible but wrong), and give infinity or NaN for some texts. Here a
    text is a number only when it is one whole and clean: optional blanks (space, tab,
    CR, LF) around an optional sign, decimal digits with an optional fraction and
    exponent ("-12", "0.5", "+3", ".5", "1e-05"). Hexadecimal, "inf", "nan", digits that
    are not ASCII, trailing text and texts over 512 characters are refused, and so is
    every value beyond the asked range or the target type: nothing ever wraps, and there
    is no undefined behaviour for any input. Safe on any thread.
*/
namespace safenumber
{
/** The value of a clean decimal number; nothing when the text is not one or the value is
    beyond double's range (a value too small to represent reads as zero). */
std::optional<double> parseDouble (std::string_view text) noexcept;

/** The value of a clean number as a 64-bit integer. Integer texts are read exactly; a
    fraction or exponent is truncated toward zero ("2.0", the way a setting stored as a
    double reads back, is 2). Nothing when the text is not a number or the value does not
    fit. */
std::optional<std::int64_t> parseInt64 (std::string_view text) noexcept;

inline std::optional<double> parseDouble (const std::string& text) noexcept { return parseDouble (std::string_view (text)); }
inline std::optional<std::int64_t> parseInt64 (const std::string& text) noexcept { return parseInt64 (std::string_view (text)); }

/** The same on the framework's strings, refusing what lies outside [minValue, maxValue]. */
std::optional<double> parseDouble (const juce::String& text,
                                   double minValue = std::numeric_limits<double>::lowest(),
                                   double maxValue = std::numeric_limits<double>::max());
std::optional<std::int64_t> parseInt64 (const juce::String& text,
                                        std::int64_t minValue = std::numeric_limits<std::int64_t>::min(),
                                        std::int64_t maxValue = std::numeric_limits<std::int64_t>::max());
std::optional<int> parseInt (const juce::String& text,
                             int minValue = std::numeric_limits<int>::min(),
                             int maxValue = std::numeric_limits<int>::max());

/** A stored value as a number, or fallback when the key is missing or its text is not a
    clean number that fits the type. The stores' own range limits stay with the callers. */
int intValue (const juce::PropertySet& values, juce::StringRef key, int fallback);
double doubleValue (const juce::PropertySet& values, juce::StringRef key, double fallback);

/** An attribute of an element read from a file, as a number, or fallback. */
int intAttribute (const juce::XmlElement& element, juce::StringRef name, int fallback);
} // namespace safenumber
