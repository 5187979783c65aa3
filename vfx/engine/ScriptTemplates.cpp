/*
 * Supplies the shader sources that scripts start from. The template functions build a new text on
 * each call, with labels and comments in the current interface language;
 * ScriptRepository::templateFor picks one of them and createFromTemplate stores it as a user
 * script. The built-in shaders are fixed texts in a table that writeFactoryPackages writes to
 * disk. The ISF sources open with a JSON header in a comment, whose input names the GLSL below
 * uses as variables, so a name has to be changed in both places.
 */
#include "vfx/engine/ScriptTemplates.h"

#include "look/Localization.h"

namespace vfx::templates
{
namespace
{
// The templates' own words (description, input labels, comments) are written in the language
// of the interface when a package is made from them, so that a new visual reads like the
// program around it; the user edits them as their own text from then on.
juce::String translated (const char* german) { return i18n::Localization::get().translate (juce::String::fromUTF8 (german)); }

/** A translated word as the inside of a JSON string in the header comment. */
juce::String headerText (const char* german)
{
    // Backslashes have to be doubled first. A quote then becomes backslash and quote; in the
    // reverse order that new backslash would be doubled too, and the quote would end the JSON
    // string early. Line breaks become blanks because JSON allows none inside a string.
    return translated (german)
        .replace ("\\", "\\\\")
        .replace ("\"", "\\\"")
        .replace ("\n", " ")
        .replace ("\r", " ")
        .replace ("*/", "* /"); // would end the header comment
}

/** Translated comment lines, each "// " and one line of the translation. */
juce::String comment (const char* german, const char* indent = "")
{
    juce::String lines;
    // Each line needs its own marker: a translation may break into more or fewer lines than the
    // German text, and a line without one would be compiled as GLSL.
    for (const auto& line : juce::StringArray::fromLines (translated (german)))
        lines << indent << "// " << line.trimEnd() << "\n";
    return lines;
}
} // namespace

// Two colours mixed by a moving wave. The product of sine and cosine lies between -1 and 1, so
// wave lies between 0 and 1. Energy is 0.5 in silence and 0.5 + 0.8 + 0.4 = 1.7 with level and
// pulse both at 1, which is why the mix factor is clamped.
juce::String generator()
{
    // Labels and description go through headerText, since they end up inside JSON strings; the
    // NAME values are not translated, because the GLSL refers to them.
    return "/*{\n"
           "    \"DESCRIPTION\": \"" + headerText ("Neuer Generator") + "\",\n"
           "    \"CREDIT\": \"\",\n"
           "    \"CATEGORIES\": [\"Generator\"],\n"
           "    \"INPUTS\": [\n"
           "        { \"NAME\": \"colorA\", \"LABEL\": \"" + headerText ("Farbe A") + "\", \"TYPE\": \"color\", \"DEFAULT\": [0.13, 0.78, 0.84, 1.0] },\n"
           "        { \"NAME\": \"colorB\", \"LABEL\": \"" + headerText ("Farbe B") + "\", \"TYPE\": \"color\", \"DEFAULT\": [0.05, 0.05, 0.09, 1.0] },\n"
           "        { \"NAME\": \"speed\", \"LABEL\": \"" + headerText ("Tempo") + "\", \"TYPE\": \"float\", \"DEFAULT\": 1.0, \"MIN\": 0.0, \"MAX\": 4.0 }\n"
           "    ]\n"
           "}*/\n"
           R"isf(void main()
{
    vec2 uv = isf_FragNormCoord;
    float t = DJ_TIME * speed + DJ_BEAT_PHASE;
    float wave = 0.5 + 0.5 * sin(uv.x * 6.2831 + t) * cos(uv.y * 6.2831 - t);
    float energy = 0.5 + DJ_MASTER_RMS * 0.8 + DJ_BEAT_PULSE * 0.4;
    gl_FragColor = mix(colorB, colorA, clamp(wave * energy, 0.0, 1.0));
}
)isf";
}

// Shifts red and blue in opposite directions and leaves green and alpha in place. With amount at
// 0.5 the shift is 0.005 of the width between beats and 0.015 at a pulse of 1; with amount at 0
// the picture passes through unchanged.
juce::String effect()
{
    // inputImage is the name by which ISF knows a filter's source, so it has to stay. Umlauts are
    // written as UTF-8 bytes in hex, as translated() expects; a hex escape takes in all hex digits
    // after it, so a letter from a to f directly behind one would need a split literal.
    return "/*{\n"
           "    \"DESCRIPTION\": \"" + headerText ("Neuer Effekt") + "\",\n"
           "    \"CREDIT\": \"\",\n"
           "    \"CATEGORIES\": [\"Effect\"],\n"
           "    \"INPUTS\": [\n"
           "        { \"NAME\": \"inputImage\", \"LABEL\": \"" + headerText ("Eingang") + "\", \"TYPE\": \"image\" },\n"
           "        { \"NAME\": \"amount\", \"LABEL\": \"" + headerText ("St\xc3\xa4rke") + "\", \"TYPE\": \"float\", \"DEFAULT\": 0.5, \"MIN\": 0.0, \"MAX\": 1.0 }\n"
           "    ]\n"
           "}*/\n"
           "void main()\n"
           "{\n"
           + comment ("Beat-gekoppelte chromatische Verschiebung.", "    ") +
           R"isf(    vec2 uv = isf_FragNormCoord;
    float shift = amount * 0.02 * (0.5 + DJ_BEAT_PULSE);
    vec4 centre = IMG_NORM_PIXEL(inputImage, uv);
    float r = IMG_NORM_PIXEL(inputImage, uv + vec2(shift, 0.0)).r;
    float b = IMG_NORM_PIXEL(inputImage, uv - vec2(shift, 0.0)).b;
    gl_FragColor = vec4(r, centre.g, b, centre.a);
}
)isf";
}

juce::String transition()
{
    // startImage, endImage and progress are the input names ISF sets for transitions. Only their
    // labels may be reworded or translated.
    return "/*{\n"
           "    \"DESCRIPTION\": \"" + headerText ("Neue Transition") + "\",\n"
           "    \"CREDIT\": \"\",\n"
           "    \"CATEGORIES\": [\"Transition\"],\n"
           "    \"INPUTS\": [\n"
           "        { \"NAME\": \"startImage\", \"LABEL\": \"" + headerText ("Von") + "\", \"TYPE\": \"image\" },\n"
           "        { \"NAME\": \"endImage\", \"LABEL\": \"" + headerText ("Nach") + "\", \"TYPE\": \"image\" },\n"
           "        { \"NAME\": \"progress\", \"LABEL\": \"" + headerText ("Verlauf") + "\", \"TYPE\": \"float\", \"DEFAULT\": 0.0, \"MIN\": 0.0, \"MAX\": 1.0 }\n"
           "    ]\n"
           "}*/\n"
           "void main()\n"
           "{\n"
           + comment ("Weiche, ortsabh\xc3\xa4ngige Wischblende.", "    ") +
           R"isf(    vec2 uv = isf_FragNormCoord;
    float edge = smoothstep(progress - 0.1, progress + 0.1, uv.x);
    gl_FragColor = mix(IMG_NORM_PIXEL(startImage, uv), IMG_NORM_PIXEL(endImage, uv), edge);
}
)isf";
}

// Starts without an ISF header and therefore offers no inputs. The cosine keeps each channel
// between 0 and 1, and the offsets 0, 2 and 4 set the channels apart: at time 0 in the corner
// where uv is 0 they are about 1.0, 0.29 and 0.17. The level then scales brightness from 0.6 in
// silence to 1.4 at a level of 1.
juce::String rawGlsl()
{
    // The line break inside the text matters: comment() makes a separate comment line from each
    // part. The German text is also the lookup key for the translation, so rewording it here alone
    // loses the match.
    return comment ("Raw-GLSL-Script (kein ISF-Header). Host-Uniforms: RENDERSIZE, TIME,\nisf_FragNormCoord sowie DJ_MASTER_RMS, DJ_BASS, DJ_BEAT_PULSE und die weiteren DJ_-Audio-Uniforms.")
         + R"isf(void main()
{
    vec2 uv = isf_FragNormCoord;
    vec3 colour = 0.5 + 0.5 * cos(TIME + uv.xyx + vec3(0.0, 2.0, 4.0));
    gl_FragColor = vec4(colour * (0.6 + DJ_MASTER_RMS * 0.8), 1.0);
}
)isf";
}

// Frame for code written around mainImage(). It declares the i-uniforms itself, including iMouse
// and the four channels that the sample does not use, so that code relying on them compiles.
// main() turns the normalized position into pixels: at 1920 x 1080 the centre becomes (960, 540),
// and dividing by iResolution gives 0.5 again.
juce::String mainImage()
{
    return comment ("Dieses Script schreibt mainImage(); main() ruft es mit der Pixelposition auf.\nDie i-Uniforms entsprechen den Host-Uniforms (RENDERSIZE, TIME, TIMEDELTA, FRAMEINDEX).")
         + R"isf(uniform vec3 iResolution;
uniform float iTime;
uniform float iTimeDelta;
uniform int iFrame;
uniform vec4 iMouse;
uniform sampler2D iChannel0;
uniform sampler2D iChannel1;
uniform sampler2D iChannel2;
uniform sampler2D iChannel3;

void mainImage(out vec4 fragColor, in vec2 fragCoord)
{
    vec2 uv = fragCoord / iResolution.xy;
    vec3 colour = 0.5 + 0.5 * cos(iTime + uv.xyx + vec3(0.0, 2.0, 4.0));
    fragColor = vec4(colour, 1.0);
}

void main()
{
    vec4 colour;
    mainImage(colour, isf_FragNormCoord * RENDERSIZE);
    gl_FragColor = colour;
}
)isf";
}
} // namespace vfx::templates

namespace vfx::factory
{
// The name of an entry is more than a label: writeFactoryPackages derives both the script id and
// the folder from it, so a renamed shader becomes a new script beside the old folder. The second
// field is split at each slash into the category path.
const std::vector<Shader>& builtInShaders()
{
    // In Audio Spectrum, 0.25 and 0.75 are the centres of the two rows of the FFT texture, and the
    // power of 1.5 widens the low end: the first quarter of the width shows the first eighth of
    // the spectrum. Feedback Trails needs both passes: the first fades the persistent buffer and
    // draws the new ring into it, the second shows it. At a decay of 0.93 about half the
    // brightness is left after ten frames.
    static const std::vector<Shader> shaders {
        { "Bass Pulse", "Audio Reactive/Bass", juce::String::fromUTF8 (R"isf(/*{
    "DESCRIPTION": "Radialer Bass-Puls auf dem Beat",
    "CREDIT": "Kavro",
    "CATEGORIES": ["Audio Reactive", "Bass"],
    "INPUTS": [
        { "NAME": "colorA", "LABEL": "Kern", "TYPE": "color", "DEFAULT": [0.13, 0.78, 0.84, 1.0] },
        { "NAME": "colorB", "LABEL": "Rand", "TYPE": "color", "DEFAULT": [0.05, 0.05, 0.09, 1.0] },
        { "NAME": "intensity", "LABEL": "Intensität", "TYPE": "float", "DEFAULT": 1.0, "MIN": 0.0, "MAX": 2.0 }
    ]
}*/
void main()
{
    vec2 p = isf_FragNormCoord - 0.5;
    p.x *= RENDERSIZE.x / RENDERSIZE.y;
    float r = length(p);
    float pulse = DJ_BASS * 0.6 + DJ_BEAT_PULSE * 0.5;
    float ring = smoothstep(0.5, 0.0, abs(r - pulse * 0.45) * (3.0 - pulse));
    float core = smoothstep(0.5 + pulse * 0.5, 0.0, r);
    float m = clamp((ring + core) * intensity, 0.0, 1.0);
    gl_FragColor = mix(colorB, colorA, m);
}
)isf") },
        { "Audio Spectrum", "Audio Reactive/Spectrum", juce::String::fromUTF8 (R"isf(/*{
    "DESCRIPTION": "Stereo-Spektrum-Balken aus der Master-FFT",
    "CREDIT": "Kavro",
    "CATEGORIES": ["Audio Reactive", "Spectrum"],
    "INPUTS": [
        { "NAME": "hueShift", "LABEL": "Farbdrehung", "TYPE": "float", "DEFAULT": 0.0, "MIN": 0.0, "MAX": 1.0 }
    ]
}*/
vec3 hsv2rgb(vec3 c)
{
    vec4 K = vec4(1.0, 2.0 / 3.0, 1.0 / 3.0, 3.0);
    vec3 p = abs(fract(c.xxx + K.xyz) * 6.0 - K.www);
    return c.z * mix(K.xxx, clamp(p - K.xxx, 0.0, 1.0), c.y);
}

void main()
{
    vec2 uv = isf_FragNormCoord;
    // Zeile 0 = links, Zeile 1 = rechts; unten links, oben rechts spiegeln.
    bool upper = uv.y >= 0.5;
    float row = upper ? 0.75 : 0.25;
    float magnitude = texture(DJ_MASTER_FFT, vec2(pow(uv.x, 1.5), row)).r;
    float h = upper ? (uv.y - 0.5) * 2.0 : (0.5 - uv.y) * 2.0;
    float lit = step(h, magnitude);
    vec3 colour = hsv2rgb(vec3(fract(uv.x * 0.6 + hueShift + DJ_BEAT_PHASE * 0.05), 0.7, 1.0));
    gl_FragColor = vec4(colour * lit, 1.0);
}
)isf") },
        { "Plasma Beat", "Audio Reactive/Generator", juce::String::fromUTF8 (R"isf(/*{
    "DESCRIPTION": "Plasma, moduliert von Mitten/Höhen und Beat",
    "CREDIT": "Kavro",
    "CATEGORIES": ["Audio Reactive", "Generator"],
    "INPUTS": [
        { "NAME": "scale", "LABEL": "Skalierung", "TYPE": "float", "DEFAULT": 6.0, "MIN": 1.0, "MAX": 20.0 }
    ]
}*/
void main()
{
    vec2 uv = isf_FragNormCoord;
    float t = DJ_TIME * (0.4 + DJ_MID * 1.5) + DJ_BEAT_PHASE;
    float v = 0.25 * (sin(uv.x * scale + t) + sin(uv.y * scale + t * 1.3)
                      + sin((uv.x + uv.y) * scale * 0.7 + t * 0.7)
                      + sin(length(uv - 0.5) * scale * 2.0 - t * 1.5));
    vec3 colour = 0.5 + 0.5 * cos(6.2831 * (v + vec3(0.0, 0.33, 0.66)) + DJ_TREBLE * 3.0);
    gl_FragColor = vec4(colour * (0.5 + DJ_MASTER_RMS * 0.9 + DJ_BEAT_PULSE * 0.3), 1.0);
}
)isf") },
        { "Feedback Trails", "Audio Reactive/Feedback", juce::String::fromUTF8 (R"isf(/*{
    "DESCRIPTION": "Audioreaktive Feedback-Trails (Multi-Pass)",
    "CREDIT": "Kavro",
    "CATEGORIES": ["Audio Reactive", "Feedback"],
    "INPUTS": [
        { "NAME": "decay", "LABEL": "Nachleuchten", "TYPE": "float", "DEFAULT": 0.93, "MIN": 0.5, "MAX": 0.995 },
        { "NAME": "zoom", "LABEL": "Zoom", "TYPE": "float", "DEFAULT": 0.010, "MIN": -0.05, "MAX": 0.05 }
    ],
    "PASSES": [
        { "TARGET": "feedbackBuffer", "PERSISTENT": true },
        { }
    ]
}*/
void main()
{
    vec2 uv = isf_FragNormCoord;
    if (PASSINDEX == 0)
    {
        vec2 warped = (uv - 0.5) * (1.0 - zoom) + 0.5;
        vec4 previous = IMG_NORM_PIXEL(feedbackBuffer, warped) * decay;
        vec2 c = uv - 0.5;
        c.x *= RENDERSIZE.x / RENDERSIZE.y;
        float radius = DJ_BASS * 0.4 + DJ_BEAT_PULSE * 0.35;
        float ring = smoothstep(0.05, 0.0, abs(length(c) - radius));
        vec3 colour = ring * vec3(0.3 + DJ_TREBLE, 0.6, 1.0 - DJ_BASS * 0.5);
        gl_FragColor = max(previous, vec4(colour, 1.0));
    }
    else
    {
        gl_FragColor = IMG_THIS_PIXEL(feedbackBuffer);
    }
}
)isf") },
    };
    // The table is built on the first call and lives until the program ends, so callers may hold
    // on to the reference.
    return shaders;
}

// The words the shipped shaders (templates, built-ins, bundled visuals) show as input labels
// and categories. The views put every label and category through the tables, so these follow
// the interface language while a user's own words, which have no entry, stay as written.
[[maybe_unused]] const char* const shownWords[] = {
    i18n::mark ("Audio Reactive"), i18n::mark ("Bass"),     i18n::mark ("Dichte"),       i18n::mark ("Effect"),
    i18n::mark ("Eingang"),        i18n::mark ("Farbdrehung"), i18n::mark ("Farbe"),     i18n::mark ("Farbe A"),
    i18n::mark ("Farbe B"),        i18n::mark ("Feedback"), i18n::mark ("Generator"),    i18n::mark ("Geometrie"),
    i18n::mark ("Intensität"),     i18n::mark ("Kern"),     i18n::mark ("Nach"),         i18n::mark ("Nachleuchten"),
    i18n::mark ("Rand"),           i18n::mark ("Segmente"), i18n::mark ("Skalierung"),   i18n::mark ("Spectrum"),
    i18n::mark ("Stärke"),         i18n::mark ("Tempo"),    i18n::mark ("Transition"),   i18n::mark ("Verlauf"),
    i18n::mark ("Von"),            i18n::mark ("Zoom"),
};
} // namespace vfx::factory
