/*
 * Splits shader text into coloured tokens for the code editor. The first character picks a branch
 * of readNextToken, which consumes the whole token and returns its type; words are then looked up
 * in the tables above it. The returned number is an index into the list built by
 * getDefaultColourScheme, so that list and the TokenType enum must have the same order.
 */
#include "vfx/studio/VfxGlslTokeniser.h"

#include "look/Tokens.h"

#include <algorithm>
#include <iterator>

namespace vfx
{
namespace
{
const char* const kHostUniforms[] = {"RENDERSIZE",        "TIME",      "TIMEDELTA",     "PASSINDEX", "FRAMEINDEX",
                                     "isf_FragNormCoord", "IMG_PIXEL", "IMG_NORM_PIXEL"};

const char* const kGlslKeywords[] = {
    "attribute", "const",  "uniform",  "varying", "buffer", "shared",        "coherent", "volatile",  "restrict",    "readonly",
    "writeonly", "layout", "centroid", "flat",    "smooth", "noperspective", "patch",    "sample",    "break",       "continue",
    "do",        "for",    "while",    "switch",  "case",   "default",       "if",       "else",      "in",          "out",
    "inout",     "return", "discard",  "struct",  "void",   "bool",          "true",     "false",     "int",         "uint",
    "float",     "double", "vec2",     "vec3",    "vec4",   "ivec2",         "ivec3",    "ivec4",     "bvec2",       "bvec3",
    "bvec4",     "uvec2",  "uvec3",    "uvec4",   "mat2",   "mat3",          "mat4",     "sampler2D", "samplerCube", "precision"};

const char* const kGlslBuiltins[] = {
    "radians",     "degrees", "sin",        "cos",         "tan",        "asin", "acos",  "atan",        "sinh",    "cosh",
    "tanh",        "pow",     "exp",        "log",         "exp2",       "log2", "sqrt",  "inversesqrt", "abs",     "sign",
    "floor",       "ceil",    "round",      "trunc",       "fract",      "mod",  "modf",  "min",         "max",     "clamp",
    "mix",         "step",    "smoothstep", "length",      "distance",   "dot",  "cross", "normalize",   "reflect", "refract",
    "faceforward", "texture", "texture2D",  "textureCube", "textureLod", "dFdx", "dFdy",  "fwidth"};

// The sizes are pinned, so a word added or dropped without adjusting the count stops the build.
static_assert (std::size (kHostUniforms) == 8);
static_assert (std::size (kGlslKeywords) == 60);
static_assert (std::size (kGlslBuiltins) == 48);

template <size_t N> bool inTable (const char* const (&table)[N], const juce::String& word)
{
    // Compares whole words, so "smoothstep" does not match the keyword "smooth".
    return std::any_of (std::begin (table), std::end (table), [&word] (const char* entry) { return word == entry; });
}

bool isLetter (juce::juce_wchar c)
{
    return juce::CharacterFunctions::isLetter (c);
}
bool isDigit (juce::juce_wchar c)
{
    return juce::CharacterFunctions::isDigit (c);
}
} // namespace

// Apart from the end of the text, each path consumes at least one character. The editor calls this
// repeatedly, so a branch that consumed nothing would never get past its position.
int VfxGlslTokeniser::readNextToken (juce::CodeDocument::Iterator& source)
{
    source.skipWhitespace ();
    const auto c = source.peekNextChar ();

    // The iterator yields 0 at the end of the text.
    if (c == 0)
        return tokenError;

    if (c == '/')
    {
        source.skip ();
        const auto next = source.peekNextChar ();
        if (next == '/')
        {
            source.skipToEndOfLine ();
            return tokenComment;
        }
        if (next == '*')
        {
            source.skip ();
            juce::juce_wchar previous = 0;
            for (;;)
            {
                const auto ch = source.nextChar ();
                // A comment without an end runs to the end of the text; the check for 0 stops the
                // loop there.
                if (ch == 0 || (previous == '*' && ch == '/'))
                    break;
                previous = ch;
            }
            return tokenComment;
        }
        return tokenPunctuation;
    }

    if (c == '#')
    {
        // The whole directive line gets one colour, including any names or numbers in it.
        source.skipToEndOfLine ();
        return tokenPreprocessor;
    }

    if (c == '"')
    {
        source.skip ();
        for (;;)
        {
            const auto ch = source.nextChar ();
            if (ch == 0 || ch == '"')
                break;
            // Skips the character after a backslash, so an escaped quote does not end the string.
            if (ch == '\\')
                source.skip ();
        }
        return tokenString;
    }

    if (isDigit (c) || c == '.')
    {
        source.skip ();
        // ".5" is a number, while the dot in "uv.x" is punctuation and "x" becomes a token of its
        // own.
        if (c == '.' && !isDigit (source.peekNextChar ()))
            return tokenPunctuation;
        // Takes letters, dots and signs without checking the form, so "1.5e-3" and "2u" are each
        // one token.
        for (auto next = source.peekNextChar (); isLetter (next) || isDigit (next) || next == '.' || next == '+' || next == '-';
             next = source.peekNextChar ())
            source.skip ();
        return tokenNumber;
    }

    if (isLetter (c) || c == '_')
    {
        juce::String word;
        for (auto next = source.peekNextChar (); isLetter (next) || isDigit (next) || next == '_'; next = source.peekNextChar ())
            word += source.nextChar ();
        // The tables share no word and none of their entries begins with "DJ_", so the order of
        // these lookups does not affect the result.
        if (word.startsWith ("DJ_") || inTable (kHostUniforms, word))
            return tokenHostUniform;
        if (inTable (kGlslKeywords, word))
            return tokenKeyword;
        if (inTable (kGlslBuiltins, word))
            return tokenBuiltin;
        return tokenIdentifier;
    }

    // Whatever is left, such as operators and brackets, goes out one character at a time.
    source.skip ();
    return tokenPunctuation;
}

juce::CodeEditorComponent::ColourScheme VfxGlslTokeniser::getDefaultColourScheme ()
{
    // The position gives the meaning: tokenKeyword is 2, so "Keyword" has to be the third entry. A
    // new token type needs its entry at the matching place.
    const std::pair<const char*, juce::Colour> types[] = {
        {"Error", tokens::accentDanger},      {"Comment", tokens::textSecondary},
        {"Keyword", tokens::accentPrimary},   {"Builtin", tokens::accentWarning},
        {"HostUniform", tokens::statusReady}, {"Preprocessor", tokens::deckD},
        {"String", tokens::waveformLow},      {"Number", tokens::deckC},
        {"Punctuation", tokens::textPrimary}, {"Identifier", tokens::textPrimary},
    };
    juce::CodeEditorComponent::ColourScheme scheme;
    for (const auto& [name, colour] : types)
        scheme.set (name, colour);
    return scheme;
}
} // namespace vfx
