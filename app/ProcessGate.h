#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <vector>

/** What the process is given from outside before the framework starts: its arguments, its
    environment, the folder it runs in and where its own file lies.

    The framework turns each of these into text without checking the bytes (argv when it
    builds the command line, HOME and the other variables, the working folder, the
    executable's path, the file of the user's folders), and a Windows-1252 "\x80" there
    corrupts its heap before the program's code runs. Everything passes the strict UTF-8 gate
    here first. Called once from main, before the framework sees anything.
*/
namespace processgate
{
/** The arguments as valid UTF-8: each invalid sequence of bytes becomes U+FFFD, so every
    other argument keeps working and a file named by a bad one is reported as not found. */
std::vector<std::string> arguments (int argc, const char* const* argv);

/** The escaped original of every argument that was changed, for the log. */
const juce::StringArray& replacedArguments ();

/** Cleans the environment and the working folder in place and returns the reason to refuse
    the start, or nothing:
    - a variable whose name or value is not UTF-8 is removed (defaults then apply);
    - the working folder, when its path is not UTF-8, becomes the home folder;
    - the home folder, the program's own file and the file of the user's folders
      (~/.config/user-dirs.dirs), which the framework reads at every start, must be UTF-8:
      there is no default for them, so a bad one refuses the start.
    Notes on what changed are appended to notes. */
std::optional<std::string> cleanEnvironment (std::vector<std::string>& notes);

/** Sets the C library's character type, before any window: UTF-8 without any language's own
    rules. Xlib passes window titles through it, and in the "C" locale keeps only what Latin-1
    has ("Neuigkeiten – Kavro Pro" loses its dash on the way to the window manager). The
    framework's comparisons without regard to case (file extensions, tag names, keys) follow
    it too, and the user's Turkish or Azerbaijani one pairs "i" with "İ": "AIFF" is then no
    "aiff". C.UTF-8 where the system has it; else the environment's own where it is UTF-8 and
    pairs the ASCII letters as ASCII does; else "C". Numbers keep their '.' in every case. */
void chooseCharacterType ();

/** Runs both gates on the real process: prints the notes and a refusal to standard error.
    Returns the exit code of a refused start (2), or 0 to go on; the gated arguments are
    left in argumentsOut and must outlive the framework's run. */
int gate (int argc, const char* const* argv, std::vector<std::string>& argumentsOut);
} // namespace processgate
