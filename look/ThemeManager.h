#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <vector>

/** Writes the design tokens as a whole: the editable-token tables, the 22 presets, the
    9 curated designs, complete saved themes and their XML form. Static only; message thread.
*/
class ThemeManager
{
public:
    ThemeManager () = delete;

    /** One editable colour token; label and group are German UTF-8 texts, translated at display. */
    struct ColourProperty
    {
        const char* id;
        const char* label;
        const char* group;
        juce::Colour* target;
        juce::uint32 defaultArgb;
    };

    /** One editable size token. */
    struct FloatProperty
    {
        const char* id;
        const char* label;
        const char* group;
        float* target;
        float min, max, step, defaultValue;
    };

    /** A complete theme: one ARGB value per colour property and one float per size property,
        both in table order. Shorter arrays are allowed; only their first entries count. */
    struct FullTheme
    {
        juce::Array<juce::uint32> colours;
        juce::Array<float> floats;
    };

    /** A preset: a name and the eight base colours everything else is derived from. */
    struct Preset
    {
        const char* name;
        juce::uint32 background, panel, border, text1, text2, accent, warning, danger;
    };

    /** A curated design: a render style and a preset. */
    struct CuratedDesign
    {
        const char* name;
        int renderStyle;
        int presetIndex;
    };

    static constexpr int numColourProperties = 75;
    static constexpr int numFloatProperties = 7;
    static constexpr int numThemes = 22;
    static constexpr int numCuratedDesigns = 9;

    static const Preset themes[numThemes];
    static const CuratedDesign curatedDesigns[numCuratedDesigns];

    /** The 75 colour rows in theme-file order. */
    static const std::vector<ColourProperty>& getColourProperties ();

    /** The 7 size rows in theme-file order. */
    static const std::vector<FloatProperty>& getFloatProperties ();

    /** Resets every token to its default and derives a full theme from preset presetIndex
        (clamped to 0..21). Render style and compact mode are left alone. */
    static void applyTheme (int presetIndex);

    /** Writes a saved theme into the tokens; tokens beyond its arrays keep their values.
        Sizes are limited to their row's range and non-finite sizes are skipped. */
    static void apply (const FullTheme& theme);

    /** The current tokens as a FullTheme. */
    static FullTheme current ();

    /** Reads a theme element (any root tag) on top of the current tokens; unknown elements and
        names are ignored. A value out of range keeps the current token: a colour that is not
        one to eight hexadecimal digits (read as nothing, it would blank every text drawn in
        it), a size that is not a number or lies outside its range. The ids of such tokens are added to
        `outOfRange` when given. */
    static FullTheme fromXml (const juce::XmlElement& root, juce::StringArray* outOfRange = nullptr);

    /** A KavroTheme element with name, version 1, then the colours and the sizes. */
    static std::unique_ptr<juce::XmlElement> toXml (const FullTheme& theme, const juce::String& name);

    /** "themes" in the program's folder of the user application-data location. */
    static juce::File getThemesFolder ();

    /** The file a user theme of that name is stored in (trimmed, legal file name). */
    static juce::File getThemeFile (const juce::String& name);

    /** The display names of the readable theme files of the themes folder, sorted naturally,
        each once. */
    static juce::StringArray listThemes ();

    /** Parses a theme file through the safe XML reader; null when it is larger than
        maxThemeFileBytes, cannot be parsed or its root is not KavroTheme. */
    static std::unique_ptr<juce::XmlElement> readThemeFile (const juce::File& file);

    /** A theme file holds some 90 short elements; nothing near a mebibyte is one. */
    static constexpr std::size_t maxThemeFileBytes = 1 << 20;

    /** What an export came to: written, or the step that failed. */
    enum class ExportOutcome
    {
        written,
        folderNotMade, // the target's folder (or a parent of it) is missing and cannot be made
        fileNotWritten,
    };

    /** Exports the current tokens and render style to any file, under the name (trimmed;
        "Kavro-Theme" when empty). The file name is used as given; missing folders on the way
        to it are made first. */
    static ExportOutcome exportTheme (const juce::File& target, const juce::String& name);

    /** The render style an exported theme carries, 0..5; -1 when the root has none or one that
        is not a whole number in that range (then "renderStyle" is added to `outOfRange` when
        given), so the current style stays. */
    static int renderStyleOf (const juce::XmlElement& root, juce::StringArray* outOfRange = nullptr);

    /** Writes the current tokens as a named user theme into the themes folder, creating it
        when needed; false when the folder or the file cannot be written. */
    static bool saveUserTheme (const juce::String& name);
};
