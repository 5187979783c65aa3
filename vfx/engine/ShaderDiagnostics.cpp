/*
 * Reads a compile log line by line, tries the NVIDIA, Mesa and ANGLE forms in turn and takes the
 * numbers and severity from the first that matches. The stored message still carries its location;
 * withoutLocation takes that prefix off with a second set of patterns. Both functions share one
 * set of compiled expressions and keep no other state.
 */
#include "vfx/engine/ShaderDiagnostics.h"

#include <charconv>
#include <optional>
#include <regex>
#include <string>

namespace vfx::diag
{
namespace
{
struct Patterns
{
    static constexpr auto flags = std::regex::ECMAScript | std::regex::icase;
    const std::regex nvidia { R"(^\s*\d+\((\d+)\)\s*:\s*(error|warning))", flags };
    const std::regex mesa { R"(^\s*\d+:(\d+)\((\d+)\)\s*:\s*(error|warning)?)", flags };
    const std::regex angle { R"((?:ERROR|WARNING)\s*:\s*\d+:(\d+):)", flags };
    // The locations alone, for taking them off a message.
    const std::regex nvidiaLocation { R"(^\s*\d+\(\d+\)\s*:\s*)", flags };
    const std::regex mesaLocation { R"(^\s*\d+:\d+\(\d+\)\s*:\s*)", flags };
    const std::regex angleLocation { R"(^(\s*(?:ERROR|WARNING)\s*:\s*)\d+:\d+:\s*)", flags };
};

const Patterns& patterns()
{
    static const Patterns p; // built once per process, shared by every call
    return p;
}

// The group must have matched at least one character, since its first iterator is dereferenced;
// the callers pass only groups of one or more digits. Overflow gives nullopt: 99999999999 does not
// fit an int.
std::optional<int> toInt (const std::ssub_match& group)
{
    int value = 0;
    const auto* first = &*group.first;
    const auto* last = first + group.length();
    const auto result = std::from_chars (first, last, value);
    if (result.ec != std::errc() || result.ptr != last)
        return std::nullopt;
    return value;
}

bool containsWord (const juce::String& line, const char* word) { return line.containsIgnoreCase (word); }
} // namespace

std::vector<ShaderDiagnostic> parseCompilerLog (const juce::String& log)
{
    std::vector<ShaderDiagnostic> diagnostics;
    const auto& p = patterns();

    juce::StringArray lines;
    lines.addLines (log.replace ("\r\n", "\n").replaceCharacter ('\r', '\n'));
    for (const auto& raw : lines)
    {
        const auto line = raw.trim();
        if (line.isEmpty())
            continue;
        const std::string text = line.toStdString();

        // A line that names a warning is an error only when it names an error too.
        const bool defaultError = ! containsWord (line, "warning") || containsWord (line, "error");

        std::smatch m;
        // Only column starts at 0; lineNumber stays empty until a form matches. The NVIDIA and
        // ANGLE branches leave column at 0.
        std::optional<int> lineNumber, column = 0;
        bool isError = defaultError;
        if (std::regex_search (text, m, p.nvidia))
        {
            lineNumber = toInt (m[1]);
            isError = juce::String (m[2].str()).equalsIgnoreCase ("error");
        }
        else if (std::regex_search (text, m, p.mesa))
        {
            lineNumber = toInt (m[1]);
            column = toInt (m[2]);
            // The severity is optional in this form; without it the guess from the whole line
            // stands.
            if (m[3].matched)
                isError = juce::String (m[3].str()).equalsIgnoreCase ("error");
        }
        else if (std::regex_search (text, m, p.angle))
        {
            lineNumber = toInt (m[1]);
            isError = containsWord (line, "error");
        }
        else
        {
            continue;
        }

        if (! lineNumber || ! column)
            continue; // a number too large for an int: no line to point at
        diagnostics.push_back ({ *lineNumber, *column, line, isError });
    }
    return diagnostics;
}

juce::String withoutLocation (const juce::String& message)
{
    const auto& p = patterns();
    const std::string text = message.toStdString();
    std::smatch m;
    // Both patterns are anchored at the start, so the match length is also where the rest begins:
    // "0:7(15): warning: x" becomes "warning: x".
    for (const auto* location : { &p.mesaLocation, &p.nvidiaLocation })
        if (std::regex_search (text, m, *location))
            return juce::String (text.substr ((size_t) m.length (0))).trim();
    // Here the severity precedes the location, so it is captured and put back: "ERROR: 0:3: x"
    // becomes "ERROR: x".
    if (std::regex_search (text, m, p.angleLocation))
        return juce::String (m[1].str() + text.substr ((size_t) m.length (0))).trim();
    return message;
}
} // namespace vfx::diag
