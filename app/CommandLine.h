#pragma once

#include <juce_graphics/juce_graphics.h>

/** Every command-line switch of the program, in one place. A flag is present when an
    argument equals it; a valued switch ends in "=" and is present when an argument starts
    with it. */
namespace switches
{
// Tools: run, print one line and quit.
inline constexpr const char* uninstall = "--uninstall";
inline constexpr const char* installStatus = "--install-status";
inline constexpr const char* install = "--install";
inline constexpr const char* gifProbe = "--gif-probe=";
inline constexpr const char* automixBenchmark = "--automix-benchmark=";

// A normal start, shaped.
inline constexpr const char* decks = "--decks=";
inline constexpr const char* decks2 = "--decks2";
inline constexpr const char* themeFile = "--themefile=";
inline constexpr const char* maximizeLibrary = "--maximize-library";
inline constexpr const char* libraryHeight = "--library-height=";
inline constexpr const char* openNews = "--open-news";
inline constexpr const char* stripTracks = "--striptracks=";
inline constexpr const char* stripPlay = "--stripplay";
inline constexpr const char* stripZoom = "--stripzoom=";

// Capture runs.
inline constexpr const char* snapshotFlag = "--snapshot";
inline constexpr const char* snapshot = "--snapshot=";
inline constexpr const char* snapshotSet = "--snapshot-set=";
inline constexpr const char* snapshotSettings = "--snapshot-settings=";
inline constexpr const char* snapshotLayout = "--snapshot-layout=";
inline constexpr const char* size = "--size=";
inline constexpr const char* page = "--page=";
inline constexpr const char* jogBackground = "--jogbg=";
inline constexpr const char* mixerTab = "--mixertab=";
inline constexpr const char* empty = "--empty";
} // namespace switches

/** The program's command line, read by whole arguments: a theme path that happens to
    contain "--uninstall" is a theme path, nothing more.

    Value of a valued switch: the text after the switch, trimmed, with one pair of enclosing
    quotes removed. Immutable after construction; the process-wide one is set once by the
    application object on the message thread before anything reads it.
*/
class CommandLine
{
public:
    /** The tools, in the order in which they win when several are given. */
    enum class Tool
    {
        none,
        uninstall,
        installStatus,
        install,
        gifProbe,
        automixBenchmark
    };

    CommandLine () = default;
    explicit CommandLine (juce::StringArray arguments);

    /** The process-wide command line (empty until set). Message thread. */
    static const CommandLine& current ();
    static void setCurrent (CommandLine commandLine);

    /** True when an argument equals the flag. */
    bool has (const juce::String& flag) const;

    /** True when an argument starts with the valued switch. */
    bool hasValue (const juce::String& valuedSwitch) const;

    /** The value of the last argument that starts with the switch; empty when none does. */
    juce::String value (const juce::String& valuedSwitch) const;

    /** The values of every argument that starts with the switch, in order. */
    juce::StringArray values (const juce::String& valuedSwitch) const;

    /** The tool asked for; the first of the enum's order when several are. */
    Tool tool () const;

    /** "--decks=": 4 for a leading 4, 2 for anything else, 0 when absent (first one counts). */
    int deckView () const;

    /** Any capture switch or "--snapshot": runs beside another instance, never writes settings
        and leaves the window's stored place alone. */
    bool isCaptureRun () const;

    /** "--snapshot=" or "--snapshot-set=": the first-run wizard stays away. */
    bool suppressesFirstRunWizard () const;

    /** The last "--size=" of at least 640 by 480 and at most 8192 a side ("1280x720", either letter
        case), else the fallback. */
    juce::Point<int> captureSize (juce::Point<int> fallback) const;

    /** "--page=": the settings page of a capture, 16 by default. */
    int settingsPage () const;

    const juce::StringArray& arguments () const noexcept { return args; }

private:
    juce::StringArray args;
};
