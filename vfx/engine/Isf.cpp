#include "vfx/engine/Isf.h"

#include "vfx/engine/JsonFields.h"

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
        case InputType::Other: break;
    }
    return "float";
}

juce::StringArray textsOf (const juce::var& value)
{
    juce::StringArray texts;
    if (const auto* array = value.getArray())
        for (const auto& element : *array)
            texts.add (element.toString());
    return texts;
}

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
            in.defaultValue = (double) def;
            in.defaultLong = (juce::int64) def;
            in.minValue = o.hasProperty ("MIN") ? (double) o["MIN"] : 0.0;
            in.maxValue = o.hasProperty ("MAX") ? (double) o["MAX"] : 1.0;
            break;
        case InputType::Event:
        case InputType::Bool: in.defaultBool = (bool) def; break;
        case InputType::Point2D:
            if (def.isArray() && def.size() > 0)
            {
                in.defaultPoint[0] = (double) def[0];
                if (def.size() > 1)
                    in.defaultPoint[1] = (double) def[1];
            }
            break;
        case InputType::Color:
            if (def.isArray())
                for (int i = 0; i < juce::jmin (def.size(), 4); ++i)
                    in.defaultColour[i] = (double) def[i];
            break;
        case InputType::Image:
        case InputType::Audio:
        case InputType::AudioFFT:
        case InputType::Other: break;
    }
    in.labels = textsOf (o["LABELS"]);
    return in;
}

bool isIdentifierChar (juce::juce_wchar c) { return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_'; }

/** Replaces whole-word occurrences of word: neither neighbour is a letter, digit or "_". */
juce::String replaceWholeWord (const juce::String& text, const juce::String& word, const juce::String& replacement)
{
    juce::String result;
    int from = 0;
    for (int at = text.indexOf (word); at >= 0; at = text.indexOf (at + word.length(), word))
    {
        const int after = at + word.length();
        const bool whole = (at == 0 || ! isIdentifierChar (text[at - 1])) && (after >= text.length() || ! isIdentifierChar (text[after]));
        if (whole)
        {
            result << text.substring (from, at) << replacement;
            from = after;
        }
    }
    return result + text.substring (from);
}

juce::String headerError() { return juce::String::fromUTF8 ("ISF-Header ist kein gültiges JSON: "); }
} // namespace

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
    const auto result = juce::JSON::parse (header, root);
    if (result.failed() || ! isObject (root))
    {
        meta.error = headerError() + (result.failed() ? result.getErrorMessage() : juce::String());
        return meta;
    }

    meta.description = root["DESCRIPTION"].toString();
    meta.credit = root["CREDIT"].toString();
    meta.categories = textsOf (root["CATEGORIES"]);

    if (const auto* inputs = root["INPUTS"].getArray())
        for (const auto& element : *inputs)
            if (isObject (element))
            {
                meta.inputs.push_back (readInput (element));
                const auto& name = meta.inputs.back().name;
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
    juce::String out (prelude);

    out << "// ---- INPUTS ----\n";
    for (const auto& in : meta.inputs)
        out << "uniform " << glslType (in.type) << " " << in.name << ";\n";

    out << "// ---- BUFFERS ----\n";
    juce::StringArray targets;
    for (const auto& pass : meta.passes)
        if (pass.target.isNotEmpty() && ! targets.contains (pass.target)) // case-sensitive
        {
            targets.add (pass.target);
            out << "uniform sampler2D " << pass.target << ";\n";
        }

    // noise1..4 are reserved names in GLSL 1.50: a body that defines its own gets them renamed.
    auto body = meta.body;
    for (const char* word : { "noise1", "noise2", "noise3", "noise4" })
        body = replaceWholeWord (body, word, juce::String ("isf_") + word);
    body = zeroInitMainImageColor (body).replace ("gl_FragColor", "isf_FragColor");

    out << "// ---- BODY ----\n" << body;
    return out;
}

juce::String zeroInitMainImageColor (juce::String source)
{
    int from = 0;
    for (;;)
    {
        const int name = source.indexOf (from, "mainImage");
        if (name < 0)
            return source;
        const int open = source.indexOf (name + 9, "(");
        const int close = open >= 0 ? source.indexOf (open + 1, ")") : -1;
        if (close < 0)
        {
            from = name + 9;
            continue;
        }

        int brace = close + 1;
        while (brace < source.length() && juce::CharacterFunctions::isWhitespace (source[brace]))
            ++brace;
        const auto parameters = source.substring (open + 1, close);
        if (source[brace] == '{' && parameters.contains ("out"))
        {
            juce::StringArray pieces;
            pieces.addTokens (parameters.upToFirstOccurrenceOf (",", false, false).trim(), " \t\r\n", "");
            pieces.removeEmptyStrings();
            if (! pieces.isEmpty())
                return source.substring (0, brace + 1) + " " + pieces[pieces.size() - 1] + " = vec4 (0.0);"
                       + source.substring (brace + 1);
        }
        from = close + 1;
    }
}

juce::String bakeDefaults (const juce::String& source, const juce::var& params)
{
    if (! isObject (params))
        return source;
    const int open = source.indexOf ("/*");
    const int close = open >= 0 ? source.indexOf (open + 2, "*/") : -1;
    if (close < 0)
        return source;

    const auto header = source.substring (open + 2, close);
    const int brace = header.indexOfChar ('{');
    if (brace < 0)
        return source;

    juce::var root;
    if (juce::JSON::parse (header.substring (brace), root).failed() || ! isObject (root))
        return source;

    if (const auto* inputs = root["INPUTS"].getArray())
        for (const auto& element : *inputs)
            if (auto* input = element.getDynamicObject())
                if (const auto name = input->getProperty ("NAME").toString(); name.isNotEmpty() && params.hasProperty (name))
                    input->setProperty ("DEFAULT", params[juce::Identifier (name)]);

    return source.substring (0, open) + "/*" + header.substring (0, brace) + juce::JSON::toString (root, false, 15) + "*/"
           + source.substring (close + 2);
}
} // namespace vfx::isf
