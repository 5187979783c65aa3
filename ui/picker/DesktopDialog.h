#pragma once

#include "core/ChildProgram.h"
#include "ui/picker/DialogParent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

/** A file dialog of the desktop's own dialog program: zenity, or kdialog in a KDE session.

    The program runs as a child (ChildProgram); the window keeps drawing and the audio
    playing while it is open. Its answer is read as bytes and each name passes the strict
    UTF-8 gate: a name that is not UTF-8 is never turned into text, only refused with a
    message that names its bytes escaped. Every dialog still open when the program ends is
    ended with it. Message thread only.
*/
class DesktopDialog
{
public:
    enum class Program
    {
        none,
        zenity,
        kdialog
    };

    enum class Kind
    {
        folder,
        openFile,
        openFiles,
        saveFile
    };

    struct Request
    {
        Kind kind = Kind::openFile;
        juce::String title;
        /** The folder shown first; saving, the file proposed (its folder and name). */
        juce::File start;
        /** "*.wav;*.mp3"; empty or "*" for every file. */
        juce::String patterns;
        /** The X window the dialog belongs to (0: none). */
        juce::uint64 parentWindow = 0;
    };

    struct Answer
    {
        juce::Array<juce::File> files;
        /** The names refused because they are not UTF-8, escaped ("?" when the program could
            not even print the name). */
        juce::StringArray refused;
    };

    /** The dialog program to use: the environment variable KAVRO_FILE_DIALOG decides when it
        is set ("zenity", "kdialog", or "own" for none); else kdialog in a KDE session or where
        zenity is missing, zenity elsewhere; none when neither is installed. Any thread. */
    static Program detect();

    /** The program's arguments for a request. */
    static std::vector<std::string> arguments (Program program, const Request& request);

    /** What the program's output means: nothing when it did not exit with 0 (cancelled). */
    static Answer readAnswer (Program program, const Request& request, const std::string& output, int exitCode);

    /** Opens the dialog. done hears the chosen files on the message thread when it closes
        (nothing when cancelled; a refused name is said in a message first). False when the
        program could not be started; done is then not called. */
    static bool open (Program program, const Request& request, std::function<void (const juce::Array<juce::File>&)> done);

    /** Ends every dialog still open; their done hears nothing. The program's end does this. */
    static void closeAll();

    /** How many dialogs are open now. */
    static int openCount();

    /** The dialog program's process of the dialog opened last (-1 when none is open). */
    static int lastProcessId();

    ~DesktopDialog();

private:
    class Registry;

    DesktopDialog() = default;
    void finished (ChildProgram::Result result);

    Program program = Program::none;
    Request request;
    std::function<void (const juce::Array<juce::File>&)> done;
    ChildProgram child;
    std::unique_ptr<DialogParent> parent; // while the dialog is open

    JUCE_DECLARE_NON_COPYABLE (DesktopDialog)
};
