#pragma once

#include <juce_core/juce_core.h>

/** Installing the program for the current user: a copy of its own files in ~/.local/bin and
    a menu entry in ~/.local/share/applications, both recorded in the install manifest so that
    the uninstall removes exactly what the install created and nothing else.

    The manifest "install-manifest.txt" lies in the program's data folder (the folder
    "KavroPro" of $XDG_CONFIG_HOME, or ~/.config): UTF-8, LF line ends, one absolute path per
    line. Message thread (or a tool run); the copy runs synchronously.
*/
namespace appinstall
{
/** The two choices of the wizard and the installation page; recorded, not yet acted on. */
struct Options
{
    bool desktopShortcut = true;
    bool pinToTaskbar = false;
};

/** The folder that holds the running executable. */
juce::File currentAppLocation ();

/** ~/.local/bin */
juce::File installDir ();

/** The installed executable: the install folder and the running executable's file name. */
juce::File installedExecutable ();

/** ~/.local/share/applications/kavro-pro.desktop */
juce::File desktopEntryFile ();

/** The install manifest in the program's data folder. */
juce::File manifestFile ();

/** The absolute paths the manifest lists, in its order. */
juce::StringArray readManifest ();

/** True when the installed executable exists. */
bool isInstalled ();

/** True when the program runs from the install folder. */
bool isRunningInstalled ();

/** Installs the running program; on failure the error tells why (translated by the caller). */
bool install (const Options& options, juce::String& error);

/** Installs the program whose executable is given, with its payload beside it. Every file is
    written to a temporary sibling and renamed over its target; a target that the install did
    not create before is never replaced. */
bool installFrom (const juce::File& executable, const Options& options, juce::String& error);

/** Removes the files the manifest lists that the install writes (the program file, its
    companions in the install folder and the menu entry); anything else the manifest names is
    logged and left. */
bool uninstall (juce::String& error);

/** Starts the installed executable without arguments; false when it is missing or cannot start. */
bool launchInstalled ();

/** The menu entry for an installed executable and, when not empty, its icon; LF line ends. */
juce::String desktopEntry (const juce::File& executable, const juce::File& icon);
} // namespace appinstall
