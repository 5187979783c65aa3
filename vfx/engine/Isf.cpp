/*
 * Splits an ISF shader text into its JSON header and GLSL body, and joins the two again as GLSL
 * 1.50 source for the compiler. A text goes through parse, and the Metadata it returns feeds
 * buildFragmentSource: inputs and passes become uniform declarations, while the body runs through
 * three rewrites on its UTF-8 bytes. Those rewrites add no line break, so body lines keep their
 * numbering behind the generated lines. bakeDefaults works on the text itself instead of Metadata,
 * and its result can be parsed again. The functions share constants but no changing state.
 */
#include "vfx/engine/Isf.h"

#include "core/BoundedJson.h"
#include "vfx/engine/JsonFields.h"

#include <string>
#include <string_view>

namespace vfx::isf
{
using jsonfields::isObject;

namespace
{
// Exactly preludeLines lines: the editor maps compiler line numbers back to the body by it.
const char* const prelude = "#version 150\n"
                            "out vec4 isf_FragColor;\n"
                            "#define texture2D texture\n"
                            "#define textureCube texture\n"
                            "// ---- ISF host uniforms and image macros ----\n"
                            "uniform vec2  RENDERSIZE;\n"
                            "uniform float TIME;\n"
                            "uniform float TIMEDELTA;\n"
                            "uniform int   FRAMEINDEX;\n"
                            "uniform int   PASSINDEX;\n"
                            "in vec2  isf_FragNormCoord;\n"
                            "#define IMG_PIXEL(img, pc)       texture(img, (pc) / RENDERSIZE)\n"
                            "#define IMG_NORM_PIXEL(img, nc)  texture(img, (nc))\n"
                            "#define IMG_THIS_PIXEL(img)      texture(img, isf_FragNormCoord)\n"
                            "#define IMG_THIS_NORM_PIXEL(img) texture(img, isf_FragNormCoord)\n"
                            "#define IMG_SIZE(img)            RENDERSIZE\n"
                            "// ---- DJ audio uniforms of the master mix ----\n"
                            "uniform vec2  DJ_RESOLUTION;\n"
                            "uniform float DJ_TIME;\n"
                            "uniform float DJ_DELTA_TIME;\n"
                            "uniform int   DJ_FRAME_INDEX;\n"
                            "uniform float DJ_BPM;\n"
                            "uniform float DJ_BEAT_PHASE;\n"
                            "uniform float DJ_BEAT_PULSE;\n"
                            "uniform float DJ_BAR_PHASE;\n"
                            "uniform float DJ_MASTER_RMS;\n"
                            "uniform float DJ_MASTER_PEAK;\n"
                            "uniform float DJ_SUB_BASS;\n"
                            "uniform float DJ_BASS;\n"
                            "uniform float DJ_LOW_MID;\n"
                            "uniform float DJ_MID;\n"
                            "uniform float DJ_HIGH_MID;\n"
                            "uniform float DJ_TREBLE;\n"
                            "uniform float DJ_SPECTRAL_CENTROID;\n"
                            "uniform float DJ_SPECTRAL_FLUX;\n"
                            "uniform float DJ_ONSET;\n"
                            "uniform float DJ_STEREO_BALANCE;\n"
                            "uniform float DJ_STEREO_WIDTH;\n"
                            "uniform float DJ_CROSSFADER;\n"
                            "uniform float DJ_MASTER_VOLUME;\n"
                            "uniform float DJ_TRANSPORT_PLAYING;\n"
                            "uniform sampler2D DJ_MASTER_FFT;\n"
                            "uniform sampler2D DJ_MASTER_AUDIO;\n";

// The position in names is cast straight to the enum, so the list must keep the order of
// InputType. "Point2D" is lowered to "point2d", found at index 4 and returned as Point2D. An empty
// or unknown text gives Other.
InputType typeFromText (const juce::String& text)
{
    static const char* const names[] = { "event", "bool", "long", "float", "point2d", "color", "image", "audio", "audiofft" };
    const auto lower = text.toLowerCase();
    for (int i = 0; i < (int) std::size (names); ++i)
        if (lower == names[i])
            return (InputType) i;
    return InputType::Other;
}

const char* glslType (InputType type)
{
    switch (type)
    {
        case InputType::Event:
        case InputType::Bool: return "bool";
        case InputType::Long: return "int";
        case InputType::Point2D: return "vec2";
        case InputType::Color: return "vec4";
        case InputType::Image:
        case InputType::Audio:
        case InputType::AudioFFT: return "sampler2D";
        case InputType::Float:
        // Other shares Float's exit, so an input of unknown type still gets a declaration and a
        // body that uses its name finds it.
        case InputType::Other: break;
    }
    return "float";
}

// A value that is no array, or a missing key, gives an empty list. Elements are converted to text,
// so a number 2 becomes "2".
juce::StringArray textsOf (const juce::var& value)
{
    juce::StringArray texts;
    if (const auto* array = value.getArray())
        for (const auto& element : *array)
            texts.add (element.toString());
    return texts;
}

// Expects an object; parse checks that before calling. The switch fills only the default that fits
// the type, and the other fields keep the initial values of Input.
Input readInput (const juce::var& o)
{
    Input in;
    in.name = o["NAME"].toString();
    in.label = o.hasProperty ("LABEL") ? o["LABEL"].toString() : in.name;
    in.type = typeFromText (o["TYPE"].toString());
    const auto& def = o["DEFAULT"];
    switch (in.type)
    {
        case InputType::Long:
        case InputType::Float:
            // Range-checked: a default of 1e300 has no 64-bit integer value.
            in.defaultValue = boundedjson::toDouble (def, 0.0);
            in.defaultLong = boundedjson::toInt64 (def, 0);
            // The fallbacks repeat the 0 to 1 range that Input starts with.
            in.minValue = boundedjson::toDouble (o["MIN"], 0.0);
            in.maxValue = boundedjson::toDouble (o["MAX"], 1.0);
            break;
        case InputType::Event:
        case InputType::Bool: in.defaultBool = (bool) def; break;
        case InputType::Point2D:
            // The size is tested before each element is read. A DEFAULT of [0.2] gives the point
            // (0.2, 0.5), as the second coordinate keeps its initial value.
            if (def.isArray() && def.size() > 0)
            {
                in.defaultPoint[0] = boundedjson::toDouble (def[0], 0.0);
                if (def.size() > 1)
                    in.defaultPoint[1] = boundedjson::toDouble (def[1], 0.0);
            }
            break;
        case InputType::Color:
            if (def.isArray())
                for (int i = 0; i < juce::jmin (def.size(), 4); ++i)
                    in.defaultColour[i] = boundedjson::toDouble (def[i], 0.0);
            break;
        case InputType::Image:
        case InputType::Audio:
        case InputType::AudioFFT:
        case InputType::Other: break;
    }
    in.labels = textsOf (o["LABELS"]);
    return in;
}

// Body rewriting works on the UTF-8 bytes with byte offsets: the framework's strings find a
// character by its index from the start, which made each step here quadratic in the source.
// Bytes of non-ASCII characters count as word characters, as letters do.
bool isWordByte (char c) noexcept
{
    // Plain char may be signed, in which case bytes from 0x80 up would be negative and fail the
    // first comparison.
    const auto b = (unsigned char) c;
    return b >= 0x80 || (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '_';
}

bool isSpaceByte (char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

/** Renames GLSL 1.50's reserved noise1..noise4 where they stand as whole words. */
std::string renameReservedWords (const std::string& text)
{
    std::string out;
    out.reserve (text.size() + 64);
    std::size_t i = 0;
    while (i < text.size())
    {
        if (! isWordByte (text[i]))
        {
            out += text[i++];
            continue;
        }
        // The whole run of word bytes is taken before comparing, so "noise12" and "mynoise1" stay
        // as they are while "noise1" becomes "isf_noise1".
        const auto begin = i;
        while (i < text.size() && isWordByte (text[i]))
            ++i;
        const std::string_view word (text.data() + begin, i - begin);
        if (word.size() == 6 && word.substr (0, 5) == "noise" && word[5] >= '1' && word[5] <= '4')
            out += "isf_";
        out.append (word);
    }
    return out;
}

// Copies the stretches between matches and puts the new text in place of each match. The search
// goes on behind the match in the original text, so inserted text is never searched again. The
// from text must not be empty, because done would then stop advancing.
std::string replaceAll (const std::string& text, std::string_view from, std::string_view to)
{
    std::string out;
    out.reserve (text.size());
    std::size_t done = 0;
    for (auto at = text.find (from); at != std::string::npos; at = text.find (from, done))
    {
        out.append (text, done, at - done);
        out.append (to);
        done = at + from.size();
    }
    out.append (text, done, std::string::npos);
    return out;
}

/** The first mainImage definition whose first parameter is an "out" colour gets that colour
    set to zero at the top of its body (an unset out parameter is undefined in GLSL). Every
    search starts where the previous one ended, so the text is read once. */
std::string zeroInitFirstMainImage (std::string source)
{
    std::size_t from = 0;
    for (;;)
    {
        const auto name = source.find ("mainImage", from);
        if (name == std::string::npos)
            return source;
        // 9 is the length of "mainImage". A missing "(" is carried on as a missing ")", so the one
        // test below covers both.
        const auto open = source.find ('(', name + 9);
        const auto close = open == std::string::npos ? std::string::npos : source.find (')', open + 1);
        if (close == std::string::npos)
            return source; // no later mainImage has a closed parameter list either

        // Only white space may stand between ")" and "{". A prototype or a call, followed by ";",
        // fails the test below and the search moves on.
        auto brace = close + 1;
        while (brace < source.size() && isSpaceByte (source[brace]))
            ++brace;
        const std::string_view parameters (source.data() + open + 1, close - open - 1);
        if (brace < source.size() && source[brace] == '{' && parameters.find ("out") != std::string_view::npos)
        {
            // The name of the first parameter: its last white-space-separated piece.
            auto first = parameters.substr (0, parameters.find (','));
            while (! first.empty() && isSpaceByte (first.back()))
                first.remove_suffix (1);
            // Walks back from the trimmed end to the last white space. For "out vec4 fragColor, in
            // vec2 fragCoord" the first parameter is "out vec4 fragColor" and the piece found is
            // "fragColor".
            auto pieceStart = first.size();
            while (pieceStart > 0 && ! isSpaceByte (first[pieceStart - 1]))
                --pieceStart;
            if (! first.empty())
            {
                // The name is copied into a string of its own before the insertion, because the
                // views point into source and insert may move its buffer.
                const std::string init = " " + std::string (first.substr (pieceStart)) + " = vec4 (0.0);";
                source.insert (brace + 1, init);
                return source;
            }
        }
        from = close + 1;
    }
}

// The umlaut needs the explicit UTF-8 conversion; a juce::String built from a plain char pointer
// expects ASCII.
juce::String headerError() { return juce::String::fromUTF8 ("ISF-Header ist kein gültiges JSON: "); }
} // namespace

// The body and headerLines are set before the JSON is read, so they are filled in even when the
// header is rejected. Inputs and passes are read only from a header that is an object.
Metadata parse (const juce::String& source)
{
    Metadata meta;
    const int open = source.indexOf ("/*");
    const int close = open >= 0 ? source.indexOf (open + 2, "*/") : -1;
    if (open < 0 || close < 0)
    {
        meta.ok = true;
        meta.body = source;
        return meta;
    }

    auto header = source.substring (open + 2, close).trim();
    meta.body = source.substring (close + 2);
    const auto throughHeader = source.substring (0, close + 2);
    for (auto p = throughHeader.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p == '\n')
            ++meta.headerLines;

    // A title or other words before the object are dropped.
    if (const int brace = header.indexOfChar ('{'); brace > 0)
        header = header.substring (brace);

    juce::var root;
    const auto result = boundedjson::parse (header, root);
    // Successful parsing is not enough, since the fields below are looked up by key. A value that
    // parses but is no object gives the error prefix without a further message.
    if (result.failed() || ! isObject (root))
    {
        meta.error = headerError() + (result.failed() ? result.getErrorMessage() : juce::String());
        return meta;
    }

    meta.description = root["DESCRIPTION"].toString();
    meta.credit = root["CREDIT"].toString();
    meta.categories = textsOf (root["CATEGORIES"]);

    // An INPUTS value that is no array gives no inputs, and elements that are not objects are
    // skipped. The same holds for PASSES.
    if (const auto* inputs = root["INPUTS"].getArray())
        for (const auto& element : *inputs)
            if (isObject (element))
            {
                meta.inputs.push_back (readInput (element));
                const auto& name = meta.inputs.back().name;
                // One of these names is enough, and the comparison is case-sensitive.
                if (name == "startImage" || name == "endImage" || name == "progress")
                    meta.isTransition = true;
            }

    if (const auto* passes = root["PASSES"].getArray())
        for (const auto& element : *passes)
            if (isObject (element))
            {
                Pass pass;
                pass.target = element["TARGET"].toString();
                pass.persistent = (bool) element["PERSISTENT"];
                pass.isFloat = (bool) element["FLOAT"];
                // The size may be a number or an expression. Both are kept as text without
                // evaluation, so 640 becomes "640".
                if (element.hasProperty ("WIDTH"))
                    pass.width = element["WIDTH"].toString();
                if (element.hasProperty ("HEIGHT"))
                    pass.height = element["HEIGHT"].toString();
                meta.passes.push_back (pass);
            }

    meta.ok = true;
    return meta;
}

juce::String buildFragmentSource (const Metadata& meta)
{
    // The prelude must come first because GLSL allows only comments and white space before
    // #version.
    juce::String out (prelude);

    out << "// ---- INPUTS ----\n";
    for (const auto& in : meta.inputs)
        out << "uniform " << glslType (in.type) << " " << in.name << ";\n";

    out << "// ---- BUFFERS ----\n";
    // Several passes may draw into one target, and declaring the same uniform twice would not
    // compile. Passes without a target have no buffer to sample.
    juce::StringArray targets;
    for (const auto& pass : meta.passes)
        if (pass.target.isNotEmpty() && ! targets.contains (pass.target)) // case-sensitive
        {
            targets.add (pass.target);
            out << "uniform sampler2D " << pass.target << ";\n";
        }

    // noise1..4 are reserved names in GLSL 1.50: a body that defines its own gets them renamed.
    const auto body = replaceAll (zeroInitFirstMainImage (renameReservedWords (meta.body.toStdString())), "gl_FragColor", "isf_FragColor");

    out << "// ---- BODY ----\n" << juce::String::fromUTF8 (body.data(), (int) body.size());
    return out;
}

// Goes through UTF-8 and back because the search works on byte offsets. Without a matching
// mainImage the text comes back unchanged.
juce::String zeroInitMainImageColor (juce::String source)
{
    const auto result = zeroInitFirstMainImage (source.toStdString());
    return juce::String::fromUTF8 (result.data(), (int) result.size());
}

// Edits the parsed header and writes it back between the untouched text before and after it. Each
// failed check returns the source before anything is changed.
juce::String bakeDefaults (const juce::String& source, const juce::var& params)
{
    if (! isObject (params))
        return source;
    const int open = source.indexOf ("/*");
    const int close = open >= 0 ? source.indexOf (open + 2, "*/") : -1;
    if (close < 0)
        return source;

    // Left untrimmed, unlike in parse, so that words before the object can be put back exactly.
    const auto header = source.substring (open + 2, close);
    const int brace = header.indexOfChar ('{');
    if (brace < 0)
        return source;

    juce::var root;
    if (boundedjson::parse (header.substring (brace), root).failed() || ! isObject (root))
        return source;

    // A var refers to its object by a counted reference, so setting a property through the element
    // changes root itself. Names absent from params keep their DEFAULT, and values are stored
    // without a check against TYPE.
    if (const auto* inputs = root["INPUTS"].getArray())
        for (const auto& element : *inputs)
            if (auto* input = element.getDynamicObject())
                if (const auto name = input->getProperty ("NAME").toString(); name.isNotEmpty())
                    if (const auto& value = boundedjson::member (params, name); ! value.isVoid())
                        input->setProperty ("DEFAULT", value);

    // The object is written on several lines, even when no input matched. The header may therefore
    // take a different number of lines, and a headerLines value from the old text no longer
    // applies.
    return source.substring (0, open) + "/*" + header.substring (0, brace) + juce::JSON::toString (root, false, 15) + "*/"
           + source.substring (close + 2);
}
} // namespace vfx::isf
