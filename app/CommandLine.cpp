/*
 * Answers questions about the argument list by scanning it afresh on each call; no query changes
 * the list or caches a result. Flags match whole arguments, valued switches match by prefix, and
 * values pass through cleaned before they are read as numbers. Most queries build on has, hasValue
 * and values, while deckView scans for itself because the first match counts there, not the last.
 */
#include "app/CommandLine.h"

#include "core/SafeNumber.h"

namespace
{
// The second trim removes blanks that stood inside the quotes, so a quoted " 4 " ends up as 4.
juce::String cleaned (const juce::String& raw) { return raw.trim ().unquoted ().trim (); }

CommandLine& processWide ()
{
    // Built on first use and empty until assigned. setCurrent replaces its content in place, so
    // references handed out by current stay valid but show the new arguments.
    static CommandLine instance;
    return instance;
}
} // namespace

CommandLine::CommandLine (juce::StringArray arguments) : args (std::move (arguments)) {}

const CommandLine& CommandLine::current () { return processWide (); }

void CommandLine::setCurrent (CommandLine commandLine) { processWide () = std::move (commandLine); }

bool CommandLine::has (const juce::String& flag) const { return args.contains (flag); }

bool CommandLine::hasValue (const juce::String& valuedSwitch) const
{
    for (const auto& a : args)
        if (a.startsWith (valuedSwitch))
            return true;
    return false;
}

juce::String CommandLine::value (const juce::String& valuedSwitch) const
{
    const auto all = values (valuedSwitch);
    return all.isEmpty () ? juce::String () : all[all.size () - 1];
}

juce::StringArray CommandLine::values (const juce::String& valuedSwitch) const
{
    juce::StringArray found;
    for (const auto& a : args)
        if (a.startsWith (valuedSwitch))
            found.add (cleaned (a.substring (valuedSwitch.length ())));
    return found;
}

CommandLine::Tool CommandLine::tool () const
{
    if (has (switches::uninstall))
        return Tool::uninstall;
    if (has (switches::installStatus))
        return Tool::installStatus;
    if (has (switches::install))
        return Tool::install;
    if (hasValue (switches::gifProbe))
        return Tool::gifProbe;
    if (hasValue (switches::automixBenchmark))
        return Tool::automixBenchmark;
    return Tool::none;
}

int CommandLine::deckView () const
{
    for (const auto& a : args)
        if (a.startsWith (switches::decks))
            return safenumber::parseInt (cleaned (a.substring (juce::String (switches::decks).length ()))) == 4 ? 4 : 2;
    return 0;
}

bool CommandLine::isCaptureRun () const
{
    // The bare flag and a settings capture count as capture runs without suppressing the first-run
    // wizard.
    return has (switches::snapshotFlag) || suppressesFirstRunWizard () || hasValue (switches::snapshotSettings);
}

bool CommandLine::suppressesFirstRunWizard () const
{
    return hasValue (switches::snapshot) || hasValue (switches::snapshotSet) || hasValue (switches::snapshotLayout);
}

juce::Point<int> CommandLine::captureSize (juce::Point<int> fallback) const
{
    auto size = fallback;
    // A later usable size overwrites an earlier one and an unusable one is skipped: "1280x720"
    // followed by "100x100" still gives 1280 by 720.
    for (const auto& v : values (switches::size))
    {
        const int x = v.indexOfIgnoreCase ("x");
        if (x < 0)
            continue;
        // Above 8192 a side the picture alone would take gigabytes.
        const auto w = safenumber::parseInt (v.substring (0, x), 640, 8192);
        const auto h = safenumber::parseInt (v.substring (x + 1), 480, 8192);
        if (w && h)
            size = {*w, *h};
    }
    return size;
}

int CommandLine::settingsPage () const { return safenumber::parseInt (value (switches::page)).value_or (16); }
