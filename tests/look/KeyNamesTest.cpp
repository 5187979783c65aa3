/*
 * Checks how the tokens present musical keys and decks: a key text becomes a Camelot code and a
 * colour, a deck index becomes a label. Code and hue both follow the circle of fifths, and a key
 * that cannot be read gives an empty code and the secondary text colour.
 */
#include "look/Tokens.h"

#include <gtest/gtest.h>

// Each fifth up adds one to the number and 12 is followed by 1: E is 12B, B is 1B. A minor key
// shares the number of its relative major (Am 8A, C 8B). Accidentals add up, so C## is read as D,
// 10B; a small root letter and outer blanks are accepted, a capital M is not.
TEST (KeyNames, EveryKeyGetsItsCamelotCodeAndColour)
{
    struct Case
    {
        const char* key;
        const char* code;
    };
    // All 24 keys, sharps and flats mixed, and the odd inputs the analysis or a user may give.
    const Case cases[] = {
        {"C", "8B"},   {"G", "9B"},    {"D", "10B"},   {"A", "11B"},  {"E", "12B"},   {"B", "1B"},   {"F#", "2B"},
        {"Db", "3B"},  {"Ab", "4B"},   {"Eb", "5B"},   {"Bb", "6B"},  {"F", "7B"},    {"Am", "8A"},  {"Em", "9A"},
        {"Bm", "10A"}, {"F#m", "11A"}, {"C#m", "12A"}, {"G#m", "1A"}, {"Ebm", "2A"},  {"Bbm", "3A"}, {"Fm", "4A"},
        {"Cm", "5A"},  {"Gm", "6A"},   {"Dm", "7A"},   {"Abm", "1A"}, {" am ", "8A"}, {"Gb", "2B"},  {"Cb", "1B"},
        {"E#m", "4A"}, {"C##", "10B"}, {"bb", "6B"},   {"AM", ""},    {"A min", ""},  {"H", ""},     {"", ""},
        {"m", ""},     {"A B", ""},    {"1A", ""},
    };

    for (const auto& c : cases)
        EXPECT_EQ (tokens::camelotName (c.key), c.code) << "'" << c.key << "'";
}

TEST (KeyNames, ColoursFollowTheCircleOfFifthsAndRelativeKeysShareTheHue)
{
    const auto cMajor = tokens::keyColour ("C");
    const auto aMinor = tokens::keyColour ("Am");
    // One fifth is a twelfth of the hue circle: C at 1/12, G at 2/12. The tolerance allows for
    // colours being stored with 8 bits per channel.
    EXPECT_NEAR (cMajor.getHue (), 1.0f / 12.0f, 0.01f);
    EXPECT_NEAR (aMinor.getHue (), cMajor.getHue (), 0.01f);
    EXPECT_NEAR (cMajor.getSaturation (), 0.62f, 0.01f);
    EXPECT_NEAR (aMinor.getSaturation (), 0.80f, 0.01f);
    EXPECT_NEAR (cMajor.getBrightness (), 0.96f, 0.01f);
    EXPECT_NEAR (aMinor.getBrightness (), 0.88f, 0.01f);
    EXPECT_NEAR (tokens::keyColour ("G").getHue (), 2.0f / 12.0f, 0.01f);
    EXPECT_EQ (tokens::keyColour ("Gb"), tokens::keyColour ("F#"));
    EXPECT_EQ (cMajor.getAlpha (), 255);
}

TEST (KeyNames, UnreadableKeysUseTheCurrentSecondaryTextColour)
{
    const auto saved = tokens::textSecondary;
    // Taken before the token changes, to show that a readable key does not depend on it.
    const auto readable = tokens::keyColour ("Dm");
    tokens::textSecondary = juce::Colour (0xff123456);
    EXPECT_EQ (tokens::keyColour ("H"), juce::Colour (0xff123456));
    EXPECT_EQ (tokens::keyColour ("AM"), juce::Colour (0xff123456));
    EXPECT_EQ (tokens::keyColour ("Dm"), readable);
    tokens::textSecondary = saved;
}

TEST (KeyNames, DeckLettersWrapAroundFourDecks)
{
    EXPECT_EQ (tokens::deckLetter (0), "1");
    EXPECT_EQ (tokens::deckLetter (3), "4");
    // 5 modulo 4 is index 1, and labels count from 1.
    EXPECT_EQ (tokens::deckLetter (5), "2");
}
