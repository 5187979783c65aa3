/*
 * Checks the reading of shader compiler logs: first on logs produced here by compiling small
 * fragment shaders, then on literal lines in the styles that drivers print. Both routes end in one
 * helper, which parses a log and compares line, column and severity entry by entry, in log order.
 * A last test covers the sibling function that cuts the location out of a message and keeps the
 * rest.
 */
#include "tests/vfx/engine/Glslang.h"
#include "vfx/engine/ShaderDiagnostics.h"

#include <gtest/gtest.h>

using vfx::diag::parseCompilerLog;

namespace
{
// What one log entry must yield. Column 0 stands for a log form that gives no column, such as
// "0(12) :".
struct Expected
{
    int line, column;
    bool isError;
};

void expectDiagnostics (const juce::String& log, const std::vector<Expected>& expected)
{
    const auto found = parseCompilerLog (log);
    // The sizes must agree before the loop, because expected is indexed by the position in found.
    // A failed ASSERT leaves only this helper, so the caller goes on with its next case.
    ASSERT_EQ (found.size(), expected.size()) << log;
    for (size_t i = 0; i < found.size(); ++i)
    {
        EXPECT_EQ (found[i].line, expected[i].line) << found[i].message;
        EXPECT_EQ (found[i].column, expected[i].column) << found[i].message;
        EXPECT_EQ (found[i].isError, expected[i].isError) << found[i].message;
        EXPECT_EQ (found[i].message, found[i].message.trim());
        EXPECT_FALSE (found[i].message.isEmpty());
    }
}
} // namespace

TEST (ShaderDiagnostics, ReadsTheReferenceCompilersOwnLogs)
{
    struct Case
    {
        const char* source;
        std::vector<Expected> expected;
    };
    const Case cases[] = {
        { "#version 150\nout vec4 c;\nvoid main()\n{\n    c = vec4 (undefinedThing);\n}\n", { { 5, 0, true }, { 5, 0, true } } },
        { "#version 150\n#extension GL_kavro_nothing : warn\nout vec4 c;\nvoid main()\n{\n    c = vec4 (1.0) +;\n}\n",
          { { 2, 0, false }, { 6, 0, true } } },
        { "#version 150\nout vec4 c;\nvoid main()\n{\n    c = vec4 (1.0);\n}\n", {} },
    };
    for (const auto& c : cases)
    {
        const auto result = vfxtest::validateFragment (c.source);
        ASSERT_TRUE (result.ran) << result.log;
        // Holds because each case that expects entries has an error among them. A case with
        // nothing but warnings would compile and need its own flag.
        EXPECT_EQ (result.ok, c.expected.empty()) << result.log;
        expectDiagnostics (result.log, c.expected);
    }
}

TEST (ShaderDiagnostics, ReadsDriverLogLinesOfTheThreeForms)
{
    struct Case
    {
        const char* log;
        std::vector<Expected> expected;
    };
    // The location comes as "0(line)", "0:line(column)" or "ERROR: 0:line:". An entry without a
    // readable line is dropped, and so is one whose line or column overflows, while its neighbours
    // in the same log survive.
    const Case cases[] = {
        { "", {} },
        { "0(12) : error C0000: syntax error, unexpected '}'", { { 12, 0, true } } },
        { "0(7) : warning C7533: global variable gl_FragColor is deprecated", { { 7, 0, false } } },
        { "0:7(15): warning: `x' used uninitialized", { { 7, 15, false } } },
        { "0:52(9): error: `DATE' undeclared\n0:52(9): error: type mismatch", { { 52, 9, true }, { 52, 9, true } } },
        { "0:4(2): preprocessor trouble", { { 4, 2, true } } },              // no severity word: an error
        { "0:4(2): unused value, warning only", { { 4, 2, false } } },
        { "ERROR: 0:3: 'foo' : undeclared identifier", { { 3, 0, true } } },
        { "WARNING: 0:9: 'bar' : deprecated", { { 9, 0, false } } },
        { "Error: 2 compilation errors", {} },                               // a summary names no line
        { "  \r\n0:1(1): error: a\r\n\r0:2(2): error: b\r", { { 1, 1, true }, { 2, 2, true } } },
        { "0:99999999999(3): error: far away\n0(4) : error C1: near", { { 4, 0, true } } }, // too large for an int
        { "0:5(99999999999): error: wide\nERROR: 0:88888888888: x", {} },
    };
    for (const auto& c : cases)
        expectDiagnostics (c.log, c.expected);
}

TEST (ShaderDiagnostics, AMappedMessageLosesOnlyTheDriversLocation)
{
    // Only the first location goes: "0:4(2): " is cut, yet the "1:2(3):" later in the same text
    // stays. In the "ERROR: 0:3:" form the location sits behind the severity word, which must
    // remain.
    const std::pair<const char*, const char*> cases[] = {
        { "0:51(30): error: syntax error, unexpected IDENTIFIER", "error: syntax error, unexpected IDENTIFIER" },
        { "0(12) : error C0000: syntax error", "error C0000: syntax error" },
        { "ERROR: 0:3: 'foo' : undeclared identifier", "ERROR: 'foo' : undeclared identifier" },
        { "0:4(2): preprocessor trouble at 1:2(3): here", "preprocessor trouble at 1:2(3): here" },
        { "error: no location", "error: no location" },
        { "", "" },
    };
    for (const auto& [log, shown] : cases)
        EXPECT_EQ (vfx::diag::withoutLocation (log), juce::String (shown)) << log;
}
