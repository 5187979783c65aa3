#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

namespace vfx
{
/** Colours GLSL/ISF fragment sources in the studio's code editor. It only splits the text
    into token types with one character of look-ahead; it checks nothing. Words are marked
    by exact, case-sensitive tables, and every identifier starting with "DJ_" is one of the
    host's audio uniforms. Stateless; used on the message thread by the editor.
*/
class VfxGlslTokeniser : public juce::CodeTokeniser
{
public:
    enum TokenType
    {
        tokenError = 0, ///< returned only at the end of the text
        tokenComment,
        tokenKeyword,
        tokenBuiltin,
        tokenHostUniform,
        tokenPreprocessor,
        tokenString,
        tokenNumber,
        tokenPunctuation,
        tokenIdentifier
    };

    VfxGlslTokeniser () = default;
    ~VfxGlslTokeniser () override = default;

    int readNextToken (juce::CodeDocument::Iterator& source) override;

    /** The ten token types in index order, coloured with the current theme's tokens. */
    juce::CodeEditorComponent::ColourScheme getDefaultColourScheme () override;

private:
    JUCE_DECLARE_NON_COPYABLE (VfxGlslTokeniser)
};
} // namespace vfx
