/*
 * Tests the way from a shader file to what the GPU gets: parse splits the JSON header from the
 * body, buildFragmentSource puts a fixed prelude and the declarations in front of the rewritten
 * body, and paramsToUniforms turns stored parameters and header defaults into values. bakeDefaults
 * goes the other way and writes parameters into the header text. No GL context is needed; the
 * built sources are compiled by an external validator instead. Much of the expected data describes
 * the test files, so a change to one of those files has to be followed here.
 */
#include "core/SafeText.h"
#include "tests/support/IsfTestFiles.h"
#include "tests/support/TempFolder.h"
#include "tests/vfx/engine/Glslang.h"
#include "vfx/engine/Isf.h"
#include "vfx/engine/StaticUniform.h"

#include <gtest/gtest.h>

using namespace vfx;
using isf::InputType;

namespace
{
// A mistake in the literal would not be reported: the parser then gives a void value, which stands
// for no parameters.
juce::var json (const char* text) { return juce::JSON::parse (juce::String::fromUTF8 (text)); }

// Counts line ends, so a last line without one is not included.
int countLines (const juce::String& text) { return text.retainCharacters ("\n").length(); }

// Compares the exact name, capitals included. The pointer leads into the list and lives no longer
// than it; a name that is not there gives null, so checks that dereference the result at once rely
// on the uniform being present.
const StaticUniform* findUniform (const std::vector<StaticUniform>& list, const char* name)
{
    for (const auto& u : list)
        if (u.name == name)
            return &u;
    return nullptr;
}
} // namespace

TEST (Isf, ParsesEveryTestFile)
{
    struct Case
    {
        const char* file;
        bool ok, isTransition;
        int inputs, passes, headerLines;
        const char* description;
    };
    // A file without any header is fine and counts one header line, just like a header that ends
    // on the first line. Only the broken header fails, and it yields neither inputs nor a
    // description.
    const Case cases[] = {
        { "generator.fs", true, false, 7, 0, 16, "Farbige Ringe, die mit der Zeit nach außen wandern" },
        { "image_filter.fs", true, false, 2, 0, 8, "Verschiebt die Farbkanäle des Eingangsbildes gegeneinander" },
        { "transition.fs", true, true, 4, 0, 10, "Weiche Blende mit wandernder Kante" },
        { "multipass.fs", true, false, 1, 5, 14, "Nachleuchten über ein dauerhaftes Bild und zwei kleinere Zwischenbilder" },
        { "audio_reactive.fs", true, false, 3, 0, 9, "Spektrum und Wellenform des Masters als Balken und Linie" },
        { "long_labels.fs", true, false, 2, 0, 7, "Drei Muster zur Auswahl" },
        { "version1.fs", true, false, 2, 2, 14, "Rückkopplung im Stil der ersten ISF-Version" },
        { "titled.fs", true, false, 1, 0, 4, "Ein Titel steht vor dem Kopf" },
        { "broken_header.fs", false, false, 0, 0, 1, "" },
        { "mainimage.fs", true, false, 0, 0, 1, "" },
        { "date.fs", true, false, 0, 0, 1, "Sekunden der Uhrzeit als Helligkeit" },
    };
    for (const auto& c : cases)
    {
        const auto source = isftest::load (c.file);
        ASSERT_TRUE (source.isNotEmpty()) << c.file;
        const auto meta = isf::parse (source);
        EXPECT_EQ (meta.ok, c.ok) << c.file;
        EXPECT_EQ (meta.isTransition, c.isTransition) << c.file;
        EXPECT_EQ ((int) meta.inputs.size(), c.inputs) << c.file;
        EXPECT_EQ ((int) meta.passes.size(), c.passes) << c.file;
        EXPECT_EQ (meta.headerLines, c.headerLines) << c.file;
        EXPECT_EQ (meta.description, juce::String::fromUTF8 (c.description)) << c.file;

        // Line L of the body is line L + headerLines - 1 of the file.
        const auto firstBodyLine = meta.body.upToFirstOccurrenceOf ("\n", false, false);
        const auto fileLines = juce::StringArray::fromLines (source);
        EXPECT_EQ (fileLines[meta.headerLines - 1].endsWith (firstBodyLine), true) << c.file;
    }
}

TEST (Isf, ReadsInputsWithTheirTypesDefaultsAndLabels)
{
    const auto meta = isf::parse (isftest::load ("generator.fs"));
    EXPECT_EQ (meta.credit, "Kavro Pro Tests");
    EXPECT_EQ (meta.categories, juce::StringArray ({ "Generator", "Test" }));
    ASSERT_EQ (meta.inputs.size(), 7u);

    const auto& speed = meta.inputs[0];
    EXPECT_EQ (speed.name, "speed");
    EXPECT_EQ (speed.label, "Tempo");
    EXPECT_EQ (speed.type, InputType::Float);
    EXPECT_EQ (speed.defaultValue, 1.5);
    // The default is kept as a double and as a whole number besides; 1.5 is cut to 1, not rounded
    // to 2.
    EXPECT_EQ (speed.defaultLong, 1);
    EXPECT_EQ (speed.minValue, 0.0);
    EXPECT_EQ (speed.maxValue, 4.0);

    const auto& rings = meta.inputs[1]; // no LABEL, MIN or MAX
    EXPECT_EQ (rings.label, "rings");
    EXPECT_EQ (rings.minValue, 0.0);
    EXPECT_EQ (rings.maxValue, 1.0);

    const auto& tint = meta.inputs[2]; // "Color" in capitals, two of four components given
    EXPECT_EQ (tint.type, InputType::Color);
    // The two components the header leaves out, blue and alpha, are filled with 1.
    EXPECT_EQ (std::vector<double> (tint.defaultColour, tint.defaultColour + 4), std::vector<double> ({ 0.2, 0.4, 1.0, 1.0 }));

    EXPECT_EQ (meta.inputs[3].type, InputType::Point2D);
    EXPECT_EQ (meta.inputs[3].defaultPoint[0], 0.25);
    EXPECT_EQ (meta.inputs[3].defaultPoint[1], 0.75);
    EXPECT_EQ (meta.inputs[4].type, InputType::Bool);
    EXPECT_TRUE (meta.inputs[4].defaultBool);
    EXPECT_EQ (meta.inputs[5].type, InputType::Event);
    EXPECT_FALSE (meta.inputs[5].defaultBool);
    EXPECT_EQ (meta.inputs[6].type, InputType::Other); // "text"

    const auto audio = isf::parse (isftest::load ("audio_reactive.fs"));
    EXPECT_EQ (audio.inputs[0].type, InputType::Audio);
    EXPECT_EQ (audio.inputs[1].type, InputType::AudioFFT);

    // Copies the input, as the parsed metadata it comes from is gone at the end of the statement.
    const auto longInput = isf::parse (isftest::load ("long_labels.fs")).inputs[0];
    EXPECT_EQ (longInput.type, InputType::Long);
    EXPECT_EQ (longInput.label, "Muster");
    EXPECT_EQ (longInput.defaultLong, 1);
    EXPECT_EQ (longInput.maxValue, 1.0); // VALUES are not read, MAX is absent
    EXPECT_EQ (longInput.labels, juce::StringArray ({ "Kreise", "Streifen", "Gitter" }));

    // "progress" alone marks a transition.
    EXPECT_TRUE (isf::parse ("/*{\"INPUTS\":[{\"NAME\":\"progress\",\"TYPE\":\"float\"}]}*/ void main() {}").isTransition);
}

TEST (Isf, ReadsPassesAsWritten)
{
    const auto meta = isf::parse (isftest::load ("multipass.fs"));
    ASSERT_EQ (meta.passes.size(), 5u);
    EXPECT_EQ (meta.passes[0].target, "trails");
    EXPECT_TRUE (meta.passes[0].persistent);
    EXPECT_TRUE (meta.passes[0].isFloat);
    // No size given stays an empty text; parsing does not fill in a default.
    EXPECT_EQ (meta.passes[0].width, "");
    EXPECT_EQ (meta.passes[1].target, "halfRes");
    EXPECT_FALSE (meta.passes[1].persistent);
    // Size expressions are passed on as text and not evaluated here, with the spelling of the
    // header.
    EXPECT_EQ (meta.passes[1].width, "$WIDTH/2");
    EXPECT_EQ (meta.passes[1].height, "floor($HEIGHT/2.0)");
    // A pass without a target is kept, with an empty name.
    EXPECT_EQ (meta.passes[4].target, "");

    const auto v1 = isf::parse (isftest::load ("version1.fs"));
    EXPECT_EQ (v1.passes[0].target, "feedback");
    EXPECT_FALSE (v1.passes[0].persistent); // the version-1 buffer list is not read
}

TEST (Isf, ReportsHeadersThatAreNotObjects)
{
    const auto prefix = juce::String::fromUTF8 ("ISF-Header ist kein gültiges JSON: ");
    const auto broken = isf::parse (isftest::load ("broken_header.fs"));
    EXPECT_FALSE (broken.ok);
    EXPECT_TRUE (broken.error.startsWith (prefix));
    EXPECT_GT (broken.error.length(), prefix.length()); // the parser's message follows
    // The comment is cut off even though its JSON is unusable, so the body starts with the line
    // end behind it.
    EXPECT_TRUE (broken.body.startsWith ("\nvoid main()"));

    // Valid JSON, but not an object. The parser has nothing to complain about, so the error is the
    // bare prefix.
    const auto array = isf::parse ("/* [1, 2] */ void main() {}");
    EXPECT_FALSE (array.ok);
    EXPECT_EQ (array.error, prefix);

    // Without an end the comment does not count as a header: no error, and the whole text is the
    // body.
    const auto unterminated = isf::parse ("/* {\"DESCRIPTION\": \"x\"}\nvoid main() {}");
    EXPECT_TRUE (unterminated.ok);
    EXPECT_EQ (unterminated.headerLines, 1);
    EXPECT_TRUE (unterminated.body.startsWith ("/*"));
}

TEST (Isf, EveryBuiltSourceHasTheFixedPreludeAndCompilesUnlessItUsesWhatTheHostLeavesOut)
{
    for (const auto& file : isftest::shaderFiles)
    {
        const auto meta = isf::parse (isftest::load (file.name));
        const auto fragment = isf::buildFragmentSource (meta);
        const auto prelude = fragment.upToFirstOccurrenceOf ("// ---- INPUTS ----", false, false);
        // The count must agree with the constant, for every file alike. A line added to the
        // prelude needs a change of preludeLines too.
        EXPECT_EQ (countLines (prelude), isf::preludeLines) << file.name;
        EXPECT_TRUE (prelude.startsWith ("#version 150\nout vec4 isf_FragColor;\n")) << file.name;
        EXPECT_TRUE (prelude.endsWith ("uniform sampler2D DJ_MASTER_AUDIO;\n")) << file.name;

        const auto result = vfxtest::validateFragment (fragment);
        // Stops here if the validator is not installed; otherwise each file would look like one
        // that does not compile.
        ASSERT_TRUE (result.ran) << result.log;
        EXPECT_EQ (result.ok, file.compiles) << file.name << "\n" << result.log;
        if (! file.compiles)
        {
            // A failure has to be the expected one, so the log must mention the name that the host
            // does not provide.
            EXPECT_TRUE (result.log.contains (file.missingName)) << file.name << "\n" << result.log;
        }
    }
}

TEST (Isf, DeclaresInputsAndOneSamplerPerDistinctTarget)
{
    const auto fragment = isf::buildFragmentSource (isf::parse (isftest::load ("multipass.fs")));
    const auto declarations = fragment.fromFirstOccurrenceOf ("// ---- INPUTS ----\n", false, false)
                                  .upToFirstOccurrenceOf ("// ---- BODY ----", false, false);
    // Five passes but three samplers: a target named twice is declared once, and the pass without
    // a target adds nothing. halfRes and halfres differ in case and are two targets.
    EXPECT_EQ (declarations, "uniform float decay;\n"
                             "// ---- BUFFERS ----\n"
                             "uniform sampler2D trails;\n"
                             "uniform sampler2D halfRes;\n"
                             "uniform sampler2D halfres;\n");

    const auto generator = isf::buildFragmentSource (isf::parse (isftest::load ("generator.fs")));
    // Events are declared as bool like switches, and the input of unknown type becomes a float, so
    // that a body using it still compiles.
    for (const char* line : { "uniform float speed;\n", "uniform vec4 tint;\n", "uniform vec2 center;\n", "uniform bool invert;\n",
                              "uniform bool flash;\n", "uniform float caption;\n" })
        EXPECT_TRUE (generator.contains (line)) << line;
    const auto filter = isf::buildFragmentSource (isf::parse (isftest::load ("audio_reactive.fs")));
    EXPECT_TRUE (filter.contains ("uniform sampler2D wave;\nuniform sampler2D spectrum;\nuniform float gain;\n"));
}

TEST (Isf, HostileHeadersAreRefusedOrReadWithinRange)
{
    const auto prefix = juce::String::fromUTF8 ("ISF-Header ist kein gültiges JSON: ");
    // About a million open brackets. A parser that calls itself for each of them would exhaust the
    // stack; the header must come back as an ordinary error instead.
    const auto deep = isf::parse ("/* {\"INPUTS\": " + juce::String::repeatedString ("[", 1 << 20) + " */ void main() {}");
    EXPECT_FALSE (deep.ok);
    EXPECT_TRUE (deep.error.startsWith (prefix));

    // A double quote inside single quotes, followed by 100000 opening braces. Quotes must not hide
    // the depth from the check, so the whole header is refused.
    const auto quoted = isf::parse ("/* {\"A\": '\"" + juce::String::repeatedString ("{", 100000) + "'} */ void main() {}");
    EXPECT_FALSE (quoted.ok);

    const auto huge = isf::parse (R"(/* {"INPUTS": [{"NAME": "n", "TYPE": "long", "DEFAULT": 1e300, "MIN": -1e300, "MAX": 1e308},
                                                   {"NAME": "p", "TYPE": "point2D", "DEFAULT": [1e300, "x"]}]} */ void main() {})");
    ASSERT_TRUE (huge.ok);
    ASSERT_EQ (huge.inputs.size(), 2u);
    // The whole-number form cannot hold 1e300 and reads 0, while the double next to it keeps the
    // value.
    EXPECT_EQ (huge.inputs[0].defaultLong, 0);
    EXPECT_EQ (huge.inputs[0].defaultValue, 1e300);
    EXPECT_EQ (huge.inputs[0].minValue, -1e300);
    EXPECT_EQ (huge.inputs[1].defaultPoint[0], 1e300);
    EXPECT_EQ (huge.inputs[1].defaultPoint[1], 0.0);

    // Overlong UTF-8 in a source file reaches the parser as replacement characters.
    TempFolder folder;
    // Written as raw bytes, so that no string conversion changes them on the way to the file. Each
    // of the three bytes comes back as one replacement character, in the description as well as in
    // the body.
    const std::string bytes = "/* {\"DESCRIPTION\": \"\xe0\x9a\x9b\"} */\nvoid main() { /* \xe0\x9a\x9b */ }";
    ASSERT_TRUE (folder.file ("o.fs").replaceWithData (bytes.data(), bytes.size()));
    const auto overlong = isf::parse (safetext::readFile (folder.file ("o.fs")).value_or (juce::String()));
    ASSERT_TRUE (overlong.ok);
    EXPECT_EQ (overlong.description, juce::String::fromUTF8 ("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"));
    EXPECT_TRUE (isf::buildFragmentSource (overlong).endsWith (juce::String::fromUTF8 ("void main() { /* \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd */ }")));
}

TEST (Isf, RewritesTheBody)
{
    // GLSL has built-in functions named noise1 to noise4, so a shader's own get the prefix isf_,
    // at the definition and at each call. Longer names such as mynoise1 and noise1x are left
    // alone.
    const auto body = isf::buildFragmentSource (isf::parse (isftest::load ("generator.fs"))).fromFirstOccurrenceOf ("// ---- BODY ----\n", false, false);
    EXPECT_TRUE (body.contains ("float isf_noise1 (float x)"));
    EXPECT_TRUE (body.contains ("return isf_noise1 (x) * 0.5;"));
    EXPECT_TRUE (body.contains ("float mynoise1 (float x)"));
    EXPECT_TRUE (body.contains ("float noise1x = mynoise1 (uv.x);"));
    EXPECT_FALSE (body.contains ("gl_FragColor"));

    struct Case
    {
        const char* body;
        const char* expected;
    };
    // The noise names are replaced as whole words only, where letters, digits and underscores
    // belong to the word. gl_FragColor is replaced wherever it occurs, even inside a longer name.
    const Case cases[] = {
        { "noise1(x) noise2(y)+noise3 noise4", "isf_noise1(x) isf_noise2(y)+isf_noise3 isf_noise4" },
        { "_noise1 noise1_ noise12 anoise3", "_noise1 noise1_ noise12 anoise3" },
        { "my_gl_FragColorX = gl_FragColor;", "my_isf_FragColorX = isf_FragColor;" },
    };
    for (const auto& c : cases)
    {
        // Filled by hand with a body only; the source can be built without a header or a call of
        // parse.
        isf::Metadata meta;
        meta.body = c.body;
        EXPECT_EQ (isf::buildFragmentSource (meta).fromFirstOccurrenceOf ("// ---- BODY ----\n", false, false), c.expected);
    }
}

TEST (Isf, ZeroInitialisesTheColourOfTheFirstMainImage)
{
    struct Case
    {
        const char* source;
        const char* expected;
    };
    // An out parameter is undefined on entry, so "fragColor.r += 1.0" would add to an unknown
    // value. The assignment uses the parameter's own name and goes behind the opening brace on the
    // same line, which keeps the line count. A declaration without the out colour, a call and an
    // unfinished text stay unchanged, and of two definitions only the first is treated.
    const Case cases[] = {
        { "void mainImage (out vec4 fragColor, in vec2 fragCoord)\n{\n    fragColor.r += 1.0;\n}",
          "void mainImage (out vec4 fragColor, in vec2 fragCoord)\n{ fragColor = vec4 (0.0);\n    fragColor.r += 1.0;\n}" },
        { "void mainImage(out vec4 c,vec2 p){}", "void mainImage(out vec4 c,vec2 p){ c = vec4 (0.0);}" },
        { "void mainImage (in vec2 p);\nvoid mainImage (out vec4 col, in vec2 p) {}",
          "void mainImage (in vec2 p);\nvoid mainImage (out vec4 col, in vec2 p) { col = vec4 (0.0);}" },
        { "void main() { mainImage (gl_FragColor, gl_FragCoord.xy); }", "void main() { mainImage (gl_FragColor, gl_FragCoord.xy); }" },
        { "mainImage", "mainImage" },
        { "mainImage (out", "mainImage (out" },
        { "void mainImage (out vec4 a) {} void mainImage (out vec4 b) {}", "void mainImage (out vec4 a) { a = vec4 (0.0);} void mainImage (out vec4 b) {}" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isf::zeroInitMainImageColor (c.source), c.expected) << c.source;

    // In the built source both changes meet: the zero assignment in mainImage and the new name of
    // the output in its caller.
    const auto fragment = isf::buildFragmentSource (isf::parse (isftest::load ("mainimage.fs")));
    EXPECT_TRUE (fragment.contains ("{ fragColor = vec4 (0.0);\n    vec2 uv = fragCoord / RENDERSIZE;"));
    EXPECT_TRUE (fragment.contains ("mainImage (isf_FragColor, gl_FragCoord.xy);"));
}

TEST (Isf, UniformsTakeParamsBeforeHeaderDefaults)
{
    const auto meta = isf::parse (isftest::load ("generator.fs"));
    const auto defaults = paramsToUniforms (meta, {});
    ASSERT_EQ (defaults.size(), 6u); // caption, of an unknown type, gives none
    struct Expect
    {
        const char* name;
        int components;
        bool isInt;
        std::array<float, 4> values;
    };
    // Switches and events become whole numbers, 1 or 0. Components a type does not use stay 0, so
    // all four can be compared.
    const Expect fromHeader[] = {
        { "speed", 1, false, { 1.5f, 0, 0, 0 } },      { "rings", 1, false, { 8.0f, 0, 0, 0 } },
        { "tint", 4, false, { 0.2f, 0.4f, 1.0f, 1.0f } }, { "center", 2, false, { 0.25f, 0.75f, 0, 0 } },
        { "invert", 1, true, { 1.0f, 0, 0, 0 } },     { "flash", 1, true, { 0.0f, 0, 0, 0 } },
    };
    for (size_t i = 0; i < defaults.size(); ++i)
    {
        EXPECT_EQ (defaults[i].name, fromHeader[i].name);
        EXPECT_EQ (defaults[i].components, fromHeader[i].components) << fromHeader[i].name;
        EXPECT_EQ (defaults[i].isInt, fromHeader[i].isInt) << fromHeader[i].name;
        EXPECT_EQ (defaults[i].values, fromHeader[i].values) << fromHeader[i].name;
    }

    const auto given = paramsToUniforms (
        meta, json (R"({"extra": 2.5, "speed": 3, "tint": [1, 0.5, 0.25], "center": [0.1], "invert": false, "caption": 7, "Speed": 9})"));
    EXPECT_EQ (findUniform (given, "speed")->values[0], 3.0f);
    // A given array replaces the default as a whole: what it leaves out becomes 0 and not the
    // header's value, here alpha 1.0 and, in the next line, the y of 0.75.
    EXPECT_EQ (findUniform (given, "tint")->values, (std::array<float, 4> { 1.0f, 0.5f, 0.25f, 0.0f })); // alpha stays 0
    EXPECT_EQ (findUniform (given, "center")->values, (std::array<float, 4> { 0.1f, 0.0f, 0.0f, 0.0f }));
    EXPECT_EQ (findUniform (given, "invert")->values[0], 0.0f);
    EXPECT_EQ (findUniform (given, "rings")->values[0], 8.0f);
    // Parameters that name no input follow in their own order, as floats; "caption" is an
    // input (of a type without uniform), "Speed" is not "speed".
    ASSERT_EQ (given.size(), 8u);
    EXPECT_EQ (given[6].name, "extra");
    EXPECT_EQ (given[6].values[0], 2.5f);
    EXPECT_FALSE (given[6].isInt);
    EXPECT_EQ (given[7].name, "Speed");
    EXPECT_EQ (findUniform (given, "caption"), nullptr);

    // Audio inputs are samplers, so the 5 stored for each is ignored.
    const auto audio = paramsToUniforms (isf::parse (isftest::load ("audio_reactive.fs")), json (R"({"wave": 5, "spectrum": 5})"));
    EXPECT_TRUE (audio[0].isInt);
    EXPECT_EQ (audio[0].values[0], 1.0f); // texture unit of the master waveform
    EXPECT_EQ (audio[1].values[0], 0.0f); // texture unit of the master spectrum

    const auto filter = paramsToUniforms (isf::parse (isftest::load ("image_filter.fs")), json (R"({"inputImage": 3, "amount": 0.5})"));
    ASSERT_EQ (filter.size(), 1u); // an image input gives nothing, given or not
    EXPECT_EQ (filter[0].name, "amount");

    const auto longs = paramsToUniforms (isf::parse (isftest::load ("long_labels.fs")), json (R"({"pattern": 2.9})"));
    EXPECT_TRUE (longs[0].isInt);
    // Cut towards zero, not rounded: 2.9 selects entry 2.
    EXPECT_EQ (longs[0].values[0], 2.0f);

    // Stored values no uniform can hold read as 0, never a wrapped or undefined conversion.
    const auto huge = paramsToUniforms (meta, json (R"({"speed": 1e300, "tint": [1e39, "nan", 0.5], "extra": "4294967297"})"));
    EXPECT_EQ (findUniform (huge, "speed")->values[0], 0.0f);
    EXPECT_EQ (findUniform (huge, "tint")->values, (std::array<float, 4> { 0.0f, 0.0f, 0.5f, 0.0f }));
    // A float cannot hold this number exactly; the literal rounds to 4294967296 in the same way,
    // so the two are equal.
    EXPECT_EQ (findUniform (huge, "extra")->values[0], 4294967297.0f);
    const auto hugeLong = paramsToUniforms (isf::parse (isftest::load ("long_labels.fs")), json (R"({"pattern": "4294967298"})"));
    EXPECT_EQ (hugeLong[0].values[0], 0.0f); // 2 after wrapping to 32 bits
}

TEST (Isf, BakedDefaultsReadBackAsTheNewDefaults)
{
    const auto source = isftest::load ("generator.fs");
    // "nothing" names no input and must not create one, which the comparison of the input counts
    // below confirms.
    const auto baked = isf::bakeDefaults (source, json (R"({"speed": 2.5, "tint": [0.1, 0.2, 0.3, 0.4], "invert": false, "nothing": 1})"));
    const auto before = isf::parse (source), after = isf::parse (baked);
    ASSERT_TRUE (after.ok);
    // Only the header is rewritten; behind it the text stays the same to the letter.
    EXPECT_EQ (after.body, before.body);
    EXPECT_EQ (after.inputs[0].defaultValue, 2.5);
    // The other keys of a changed input, such as LABEL and MAX, survive the rewriting.
    EXPECT_EQ (after.inputs[0].label, "Tempo");
    EXPECT_EQ (after.inputs[0].maxValue, 4.0);
    EXPECT_EQ (std::vector<double> (after.inputs[2].defaultColour, after.inputs[2].defaultColour + 4),
               std::vector<double> ({ 0.1, 0.2, 0.3, 0.4 }));
    EXPECT_FALSE (after.inputs[4].defaultBool);
    EXPECT_EQ (after.inputs[1].defaultValue, 8.0); // not named in params
    EXPECT_EQ (after.description, before.description);
    EXPECT_EQ (after.inputs.size(), before.inputs.size());
    EXPECT_TRUE (baked.startsWith ("/*{"));

    // Baking the same values again changes nothing more.
    EXPECT_EQ (isf::bakeDefaults (baked, json (R"({"speed": 2.5})")), baked);
}

// The function returns nothing but text, so the unchanged source is the one sign of a failure.
// That is why the comparison is for the identical text and not for an equal meaning.
TEST (Isf, BakingGivesTheIdenticalTextOnEveryFailure)
{
    const auto generator = isftest::load ("generator.fs");
    const auto params = json (R"({"speed": 2})");
    struct Case
    {
        juce::String source;
        juce::var params;
    };
    // The first three rows have a good source, but parameters that are no object: nothing at all,
    // a number and an array. In the others the parameters are good and the source has no header to
    // write them into.
    const Case cases[] = {
        { generator, juce::var() },
        { generator, juce::var (3) },
        { generator, json ("[1, 2]") },
        { isftest::load ("mainimage.fs"), params },          // no comment
        { isftest::load ("broken_header.fs"), params },      // no "{"
        { "/* { \"INPUTS\": [ } */ void main() {}", params }, // not JSON
        { "/* {\"INPUTS\": []} void main() {}", params },     // no end of the comment
    };
    for (const auto& c : cases)
        EXPECT_EQ (isf::bakeDefaults (c.source, c.params), c.source) << c.source;
}
