#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

/** ISF shader texts: a JSON header inside the first block comment followed by a GLSL body,
    or plain GLSL without a header. Pure functions; any thread. */
namespace vfx::isf
{
/** The kind of an input, with the GLSL uniform type it gets: Event and Bool "bool", Long
    "int", Float "float", Point2D "vec2", Color "vec4", Image, Audio and AudioFFT
    "sampler2D", Other "float". */
enum class InputType : int
{
    Event = 0,
    Bool = 1,
    Long = 2,
    Float = 3,
    Point2D = 4,
    Color = 5,
    Image = 6,
    Audio = 7,
    AudioFFT = 8,
    Other = 9
};

/** One entry of "INPUTS". */
struct Input
{
    juce::String name;
    juce::String label;          ///< "LABEL", else the name
    InputType type = InputType::Other;
    double defaultValue = 0.0;   ///< long and float inputs
    double minValue = 0.0;
    double maxValue = 1.0;
    bool defaultBool = false;    ///< event and bool inputs
    std::int64_t defaultLong = 0;
    double defaultPoint[2] { 0.5, 0.5 };
    double defaultColour[4] { 1.0, 1.0, 1.0, 1.0 };
    juce::StringArray labels;    ///< texts of a long input's choices
};

/** One entry of "PASSES". Only target and persistent change how a visual renders; the
    rest is carried for callers. */
struct Pass
{
    juce::String target;  ///< empty: the pass draws into the caller's framebuffer
    bool persistent = false;
    bool isFloat = false;
    juce::String width, height; ///< the expressions as written, empty when absent
};

/** The parsed header and body of a shader text. */
struct Metadata
{
    bool ok = false;      ///< no header, or the header is a JSON object
    juce::String error;   ///< why not, when ok is false
    juce::String description, credit;
    juce::StringArray categories;
    bool isTransition = false; ///< an input is named startImage, endImage or progress
    std::vector<Input> inputs;
    std::vector<Pass> passes;
    juce::String body;    ///< the GLSL after the header comment (the whole text without one)
    int headerLines = 1;  ///< line L of the body is line L + headerLines - 1 of the source
};

/** Number of lines of the fixed prelude that starts every generated fragment source.
    Compiler line numbers of the body are offset by it and the generated declarations. */
inline constexpr int preludeLines = 43;

/** Parses a shader text. Never throws; a header that is not a JSON object gives ok false
    and an error text beginning "ISF-Header ist kein gültiges JSON: ". */
Metadata parse (const juce::String& source);

/** The GLSL 1.50 fragment source to compile: the prelude with the host and audio uniforms
    and the image macros, one uniform per input, one sampler per distinct pass target, then
    the body with noise1..noise4 renamed to isf_noise1..4, the colour output of mainImage
    zero-initialised and gl_FragColor written to isf_FragColor. */
juce::String buildFragmentSource (const Metadata& meta);

/** The body with " fragColor = vec4 (0.0);" placed right after the "{" of the first
    mainImage whose parameters hold an out parameter (named by the first parameter). */
juce::String zeroInitMainImageColor (juce::String source);

/** The source with the DEFAULT of every input named in params (an object: input name to
    value) replaced by that value, the header written again by the JSON writer. The text is
    returned unchanged when params is no object or the header cannot be rewritten. */
juce::String bakeDefaults (const juce::String& source, const juce::var& params);
} // namespace vfx::isf
