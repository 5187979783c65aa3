/*
 * Feeds short texts through the tokeniser and compares the sequence of token types, then checks
 * the names of the colour scheme. The end of a text is reported as tokenError, so that type closes
 * every expected list as well as marking a real error. The type numbers and the scheme's order
 * belong together, because the code editor looks up a token's colour by its type as an index.
 */
#include "vfx/studio/VfxGlslTokeniser.h"

#include <gtest/gtest.h>

using T = vfx::VfxGlslTokeniser;

namespace
{
/** The token types of a text up to and including the end. */
std::vector<int> tokensOf (const juce::String& text)
{
    juce::CodeDocument document;
    document.replaceAllContent (text);
    juce::CodeDocument::Iterator it (document);
    T tokeniser;
    std::vector<int> types;
    // Bounds the loop in case the tokeniser stops advancing. The list then lacks its closing
    // tokenError, so the comparison fails instead of the test hanging.
    for (int guard = 0; guard < 1000; ++guard)
    {
        types.push_back (tokeniser.readNextToken (it));
        if (types.back () == T::tokenError)
            break;
    }
    return types;
}
} // namespace

TEST (GlslTokeniser, SplitsAndClassifiesTokens)
{
    struct Case
    {
        const char* text;
        std::vector<int> types; // without the closing end token
    };
    // The name cases fix the matching rules. Case counts, so "Vec3" and "Sin" are plain
    // identifiers. Host names must match whole, so "TIMEDELTA2" is not one, but the prefix "DJ_"
    // is enough by itself. An unclosed comment runs to the end of the text, and a preprocessor
    // line takes its trailing comment with it.
    const Case cases[] = {
        {"vec3 col = texture2D(tex, uv).rgb * DJ_BASS;",
         {T::tokenKeyword, T::tokenIdentifier, T::tokenPunctuation, T::tokenBuiltin, T::tokenPunctuation, T::tokenIdentifier,
          T::tokenPunctuation, T::tokenIdentifier, T::tokenPunctuation, T::tokenPunctuation, T::tokenIdentifier,
          T::tokenPunctuation, T::tokenHostUniform, T::tokenPunctuation}},
        {"1.0-x", {T::tokenNumber}}, // a sign and a name written on swallow into the number
        {"1e-5 0x1F 2.0f", {T::tokenNumber, T::tokenNumber, T::tokenNumber}},
        {".5", {T::tokenNumber}},
        {"a.b", {T::tokenIdentifier, T::tokenPunctuation, T::tokenIdentifier}},
        {"#define X 1 // note", {T::tokenPreprocessor}},
        {"/* open\nvec3 x;", {T::tokenComment}},
        {"/* a */ b // c\nd", {T::tokenComment, T::tokenIdentifier, T::tokenComment, T::tokenIdentifier}},
        {"a / b", {T::tokenIdentifier, T::tokenPunctuation, T::tokenIdentifier}},
        {"\"a\\\"b\" c", {T::tokenString, T::tokenIdentifier}},
        {"Vec3 Sin time gl_FragColor TIMEDELTA2",
         {T::tokenIdentifier, T::tokenIdentifier, T::tokenIdentifier, T::tokenIdentifier, T::tokenIdentifier}},
        {"TIMEDELTA isf_FragNormCoord DJ_ _x",
         {T::tokenHostUniform, T::tokenHostUniform, T::tokenHostUniform, T::tokenIdentifier}},
        {"precision smoothstep fwidth samplerCube", {T::tokenKeyword, T::tokenBuiltin, T::tokenBuiltin, T::tokenKeyword}},
        {"", {}},
    };
    for (const auto& c : cases)
    {
        auto expected = c.types;
        // The table leaves out the end token; it is added to a copy here, so the empty text
        // expects exactly one token.
        expected.push_back (T::tokenError);
        EXPECT_EQ (tokensOf (juce::String::fromUTF8 (c.text)), expected) << c.text;
    }
}

TEST (GlslTokeniser, SchemeNamesEveryTypeInOrder)
{
    T tokeniser;
    const auto scheme = tokeniser.getDefaultColourScheme ();
    const juce::StringArray names{"Error",        "Comment", "Keyword", "Builtin",     "HostUniform",
                                  "Preprocessor", "String",  "Number",  "Punctuation", "Identifier"};
    // Asserted first because the loop indexes the scheme by the length of the list of names.
    ASSERT_EQ (scheme.types.size (), names.size ());
    for (int i = 0; i < names.size (); ++i)
        EXPECT_EQ (scheme.types[i].name, names[i]);
}
