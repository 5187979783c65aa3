/*
 * Asks the user for files or a folder through zenity or kdialog, run as a child process, and turns
 * the bytes it prints into files. open builds the command line with arguments and keeps the dialog
 * in Registry under a number. When the child is done, its result is posted to the message thread,
 * where the number is looked up, the dialog taken out and finished left to read the answer and
 * call done. Registry is the state all of this shares, without a lock: a dialog no longer in it
 * gets no answer from its child.
 */
#include "ui/picker/DesktopDialog.h"

#include "core/AsciiCase.h"
#include "core/EscapedText.h"
#include "core/SafeText.h"
#include "look/Localization.h"

#include <map>

namespace
{
// The German text is the key of the lookup and holds umlauts, so it is decoded as UTF-8 first; a
// juce::String made straight from a char pointer expects ASCII.
juce::String tr (const char* german) { return i18n::Localization::get().translate (juce::String::fromUTF8 (german)); }

// An unset variable and one whose bytes are not UTF-8 both come back as an empty string, so
// callers can compare without asking first.
juce::String environment (const char* name)
{
    const char* value = std::getenv (name);
    return value != nullptr && safetext::isValidUtf8 (value, std::strlen (value)) ? juce::String::fromUTF8 (value) : juce::String();
}

// zenity prints several names joined by this: no path it prints holds two slashes in a row,
// while a newline may stand in a name.
constexpr const char* zenitySeparator = "//";

// Wildcards for everything are dropped because an empty list means "no filter" to arguments:
// "*.wav; *.mp3" gives two patterns, "*" gives none.
juce::StringArray patternList (const juce::String& patterns)
{
    auto list = juce::StringArray::fromTokens (patterns, ";,", "\"'");
    list.trim();
    list.removeEmptyStrings();
    list.removeString ("*");
    list.removeString ("*.*");
    return list;
}

// GTK's patterns tell case; the program's do not ("*.wav" takes "LOUD.WAV" too). The patterns
// are extensions in ASCII, whose letters pair as in ASCII whatever the locale.
juce::String caseless (const juce::String& pattern)
{
    juce::String out;
    for (auto c : pattern)
    {
        // Only a letter has two different cases; the star, the dot and digits come out equal and
        // are copied as they are, so "*.mp3" gives "*.[mM][pP]3".
        const auto lower = asciicase::lower (c), upper = asciicase::upper (c);
        if (lower != upper)
            out << "[" << juce::String::charToString (lower) << juce::String::charToString (upper) << "]";
        else
            out << juce::String::charToString (c);
    }
    return out;
}

std::string bytes (const juce::String& s) { return s.toStdString(); }

/** The one extension the patterns name ("*.kavrotheme" gives ".kavrotheme"), or nothing. */
juce::String onlyExtension (const juce::String& patterns)
{
    // A second pattern, a further wildcard or a space means there is no single extension to add:
    // "*.wav;*.mp3" gives nothing. substring (1) drops the star and keeps the dot.
    const auto p = patterns.trim();
    return p.startsWith ("*.") && ! p.substring (2).containsAnyOf (";,*? ") ? p.substring (1) : juce::String();
}
} // namespace

//==============================================================================
class DesktopDialog::Registry : public juce::DeletedAtShutdown
{
public:
    // Runs when the framework shuts down. Clearing the instance makes getInstanceWithoutCreating
    // return null from then on, which is how a result still waiting in the message queue learns
    // that it comes too late.
    ~Registry() override
    {
        for (auto& [id, dialog] : open)
            dialog->child.end();
        open.clear();
        clearSingletonInstance();
    }

    // Owns the dialogs whose answer is still awaited. Taking an entry out is what makes a late
    // result of its child go nowhere.
    std::map<int, std::unique_ptr<DesktopDialog>> open;
    // Counted up for each start and not handed out again, so the late result of an ended dialog is
    // not taken for that of a newer one.
    int nextId = 1;
    // Keeps its value after the dialog has closed; lastProcessId therefore looks at open before
    // giving it out.
    int lastPid = -1;

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (Registry)
};

JUCE_IMPLEMENT_SINGLETON (DesktopDialog::Registry)

//==============================================================================
DesktopDialog::Program DesktopDialog::detect()
{
    // Trimmed and lowered, " Zenity " counts as "zenity". A value other than the three names falls
    // through to the choice by desktop below.
    const auto chosen = asciicase::lower (environment ("KAVRO_FILE_DIALOG").trim());
    if (chosen == "own")
        return Program::none;
    // A program asked for by name but not found gives none; the other one is not tried in its
    // place.
    if (chosen == "zenity" || chosen == "kdialog")
        return ChildProgram::find (chosen) != juce::File() ? (chosen == "zenity" ? Program::zenity : Program::kdialog) : Program::none;

    // XDG_CURRENT_DESKTOP can hold several names separated by colons, hence a search within it
    // rather than a comparison.
    const bool kde = environment ("XDG_CURRENT_DESKTOP").containsIgnoreCase ("KDE") || environment ("KDE_FULL_SESSION").equalsIgnoreCase ("true");
    const bool hasZenity = ChildProgram::find ("zenity") != juce::File(), hasKdialog = ChildProgram::find ("kdialog") != juce::File();
    // With both installed outside KDE this fails and zenity is taken below; zenity also serves a
    // KDE session that has no kdialog.
    if (hasKdialog && (kde || ! hasZenity))
        return Program::kdialog;
    return hasZenity ? Program::zenity : Program::none;
}

// The start path and the patterns are worked out once, then written in the syntax of the program
// in use. Program::none matches neither branch and gets an empty list.
std::vector<std::string> DesktopDialog::arguments (Program program, const Request& request)
{
    std::vector<std::string> args;
    const auto patterns = patternList (request.patterns);
    const bool save = request.kind == Kind::saveFile;
    // The closing slash makes the path mean the folder itself; "/home/dj/Music" without it could
    // be taken for an entry Music in /home/dj. When saving "/home/dj/set.txt", folderPath is
    // "/home/dj/" and startPath the whole file path again.
    const auto folderPath = juce::File::addTrailingSeparator ((save ? request.start.getParentDirectory() : request.start).getFullPathName());
    const auto startPath = save ? folderPath + request.start.getFileName() : folderPath;

    if (program == Program::zenity)
    {
        args = { "--file-selection", bytes ("--title=" + request.title), bytes ("--filename=" + startPath) };
        switch (request.kind)
        {
            case Kind::folder: args.emplace_back ("--directory"); break;
            case Kind::openFile: break;
            case Kind::openFiles:
                // readAnswer splits the output by this same separator, so the two places must
                // change together.
                args.emplace_back ("--multiple");
                args.emplace_back (std::string ("--separator=") + zenitySeparator);
                break;
            case Kind::saveFile:
                args.emplace_back ("--save");
                args.emplace_back ("--confirm-overwrite");
                break;
        }
        if (request.parentWindow != 0)
        {
            // Modal for the window that opened it. The file dialog of some zenity versions
            // does not take the parent from these: the window is made transient for it
            // once it shows (DialogParent).
            args.emplace_back ("--modal");
            args.emplace_back ("--attach=" + std::to_string (request.parentWindow));
        }
        if (request.kind != Kind::folder && ! patterns.isEmpty())
        {
            juce::StringArray shown;
            for (const auto& p : patterns)
                shown.add (caseless (p));
            // The text before the bar is what the user sees, the patterns after it are what GTK
            // matches: "*.wav;*.mp3" gives "*.wav *.mp3 | *.[wW][aA][vV] *.[mM][pP]3".
            args.emplace_back (bytes ("--file-filter=" + patterns.joinIntoString (" ") + " | " + shown.joinIntoString (" ")));
        }
        return args;
    }

    if (program == Program::kdialog)
    {
        args = { "--title", bytes (request.title) };
        if (request.parentWindow != 0)
            args.insert (args.end(), { "--attach", std::to_string (request.parentWindow) });
        // kdialog gets the patterns as they were written, joined by spaces, without the case
        // classes made for GTK.
        const auto filter = patterns.isEmpty() ? std::string() : bytes (patterns.joinIntoString (" "));
        switch (request.kind)
        {
            case Kind::folder: args.insert (args.end(), { "--getexistingdirectory", bytes (startPath) }); break;
            case Kind::openFile: args.insert (args.end(), { "--getopenfilename", bytes (startPath), filter }); break;
            // --separate-output puts each name on a line of its own, which readAnswer counts on
            // when it splits at newlines.
            case Kind::openFiles: args.insert (args.end(), { "--getopenfilename", bytes (startPath), filter, "--multiple", "--separate-output" }); break;
            case Kind::saveFile: args.insert (args.end(), { "--getsavefilename", bytes (startPath), filter }); break;
        }
    }
    return args;
}

DesktopDialog::Answer DesktopDialog::readAnswer (Program program, const Request& request, const std::string& output, int exitCode)
{
    Answer answer;
    // A cancelled dialog exits with a code other than 0. finished passes -1 for a child that was
    // ended, so that case leaves here too.
    if (exitCode != 0 || output.empty())
        return answer;

    auto text = output;
    if (text.back() == '\n')
        text.pop_back(); // the line end the program adds; a name may end in one of its own
    std::vector<std::string> names;
    const std::string separator = program == Program::zenity && request.kind == Kind::openFiles ? zenitySeparator
                                  : request.kind == Kind::openFiles                              ? "\n"
                                                                                                 : std::string();
    // A single answer is not split, so a newline inside its name stays part of the name.
    if (separator.empty())
        names.push_back (text);
    else
        for (size_t from = 0;;)
        {
            // The first match from the left is the right one: in "/a/x.wav///a/y.wav" it lies at
            // 8, the next name starts at 10 and keeps its own leading slash.
            const auto at = text.find (separator, from);
            names.push_back (text.substr (from, at == std::string::npos ? std::string::npos : at - from));
            if (at == std::string::npos)
                break;
            from = at + separator.size();
        }

    for (const auto& name : names)
    {
        // Output of a bare newline leaves one empty name, which counts neither as chosen nor as
        // refused.
        if (name.empty())
            continue;
        // A NUL ends the name for every call that takes a path: the file before it is not the answer.
        if (name.find ('\0') != std::string::npos || ! safetext::isValidUtf8 (name.data(), name.size()))
        {
            answer.refused.add (safetext::escaped (name));
            continue;
        }
        // zenity prints "(null)" for a name it cannot turn into UTF-8 itself.
        if (name.front() != '/')
        {
            // A juce::File needs an absolute path, so a name that does not start at the root is
            // refused instead of being resolved against some folder.
            answer.refused.add (name == "(null)" ? juce::String ("?") : safetext::escaped (name));
            continue;
        }
        answer.files.add (juce::File (juce::String::fromUTF8 (name.data(), (int) name.size())));
    }
    return answer;
}

bool DesktopDialog::open (Program program, const Request& request, std::function<void (const juce::Array<juce::File>&)> done)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto file = ChildProgram::find (program == Program::zenity ? "zenity" : program == Program::kdialog ? "kdialog" : "");
    // Leaves before the earlier dialog is touched: when the program is not found, a dialog already
    // open stays open.
    if (file == juce::File())
        return false;

    // One desktop dialog at a time: a new one ends the one before, which answers nothing.
    auto& registry = *Registry::getInstance();
    // done is moved into the posted call because the dialog holding it is destroyed right after
    // the loop, and posted so that the caller's code does not run while the map is being walked.
    // The earlier caller hears an empty list.
    for (auto& [id, earlier] : registry.open)
    {
        earlier->child.end();
        if (earlier->done)
            juce::MessageManager::callAsync ([d = std::move (earlier->done)] { d ({}); });
    }
    registry.open.clear();

    std::unique_ptr<DesktopDialog> dialog (new DesktopDialog());
    dialog->program = program;
    dialog->request = request;
    dialog->done = std::move (done);
    std::vector<std::string> environmentOverrides;
    if (request.parentWindow != 0)
        environmentOverrides.push_back ("WINDOWID=" + std::to_string (request.parentWindow)); // zenity stays above the window
    const int id = registry.nextId++;
    auto* raw = dialog.get();
    // The callback carries the number and not the pointer, since the dialog may be gone when it
    // runs. The posted part cannot overtake the emplace below, because it needs this thread, which
    // is still inside open. If the start fails, the dialog is destroyed on return and done is not
    // called.
    if (! raw->child.start (file, arguments (program, request), environmentOverrides, [id] (ChildProgram::Result result) {
            juce::MessageManager::callAsync ([id, result = std::move (result)]() mutable {
                auto* reg = Registry::getInstanceWithoutCreating();
                if (reg == nullptr)
                    return;
                const auto found = reg->open.find (id);
                if (found == reg->open.end())
                    return; // ended meanwhile
                // Taken out of the map before finished runs: done may call open, which clears the
                // map and would otherwise destroy this dialog in the middle of its own method.
                auto finishedDialog = std::move (found->second);
                reg->open.erase (found);
                finishedDialog->finished (std::move (result));
            });
        }))
        return false;
    registry.lastPid = (int) raw->child.getProcessId();
    // Made after the start because it looks for the dialog's windows by process number.
    raw->parent = std::make_unique<DialogParent> (request.parentWindow, registry.lastPid);
    registry.open.emplace (id, std::move (dialog));
    return true;
}

void DesktopDialog::finished (ChildProgram::Result result)
{
    // A cut matters only where the answer would count; a cancelled or ended child goes on to
    // readAnswer, which gives no files for it.
    if (result.cut && ! result.ended && result.exitCode == 0)
    {
        // The last name of a cut answer can be half a path, and the names after it are lost:
        // nothing of it is opened.
        juce::Logger::writeToLog (juce::String::fromUTF8 ("DesktopDialog: Antwort länger als ") + juce::String ((juce::int64) ChildProgram::maxOutputBytes)
                                  + " Bytes, abgeschnitten und verworfen");
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, tr ("Nicht möglich"),
                                                tr ("Zu viele Dateien auf einmal gewählt: Die Antwort des Dateidialogs ist zu lang, es wurde "
                                                    "nichts geöffnet. Bitte weniger Dateien wählen oder ihren Ordner importieren."));
        // The caller still gets its call, with an empty list as after a cancel.
        if (done)
            done ({});
        return;
    }
    auto answer = readAnswer (program, request, result.output, result.ended ? -1 : result.exitCode);
    // Refused names do not spoil the rest: of three names with one refused, done still gets two
    // files. The box is asynchronous, so done does not wait for the user to close it.
    if (! answer.refused.isEmpty())
    {
        juce::Logger::writeToLog ("DesktopDialog: Name ist kein UTF-8, abgelehnt: " + answer.refused.joinIntoString (", "));
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, tr ("Nicht möglich"),
                                                tr ("Dieser Name ist kein gültiges UTF-8 und lässt sich nicht öffnen.") + "\n\n"
                                                    + answer.refused.joinIntoString ("\n"));
    }
    if (! done)
        return;

    // A name typed without the extension the patterns name gets it, as the own dialog does;
    // the dialog program asked only about the name without it.
    if (request.kind == Kind::saveFile && answer.files.size() == 1)
    {
        // With "*.kavrotheme", a typed "Blau" becomes "Blau.kavrotheme" in the same folder.
        // Several patterns give no extension, and the name stays as typed.
        const auto extension = onlyExtension (request.patterns);
        auto file = answer.files.getFirst();
        if (extension.isNotEmpty() && ! asciicase::hasExtension (file, extension))
        {
            file = file.getSiblingFile (file.getFileName() + extension);
            if (file.exists())
            {
                auto options = juce::MessageBoxOptions()
                                   .withIconType (juce::MessageBoxIconType::QuestionIcon)
                                   .withTitle (request.title)
                                   .withMessage (file.getFileName() + "\n\n" + tr ("Diese Datei gibt es schon. Noch einmal bestätigen, um sie zu ersetzen."))
                                   .withButton (tr ("Ersetzen"))
                                   .withButton (tr ("Abbrechen"));
                // done moves into the callback because this dialog is destroyed once finished
                // returns, before the user has answered. A result other than 1 gives an empty
                // list.
                juce::AlertWindow::showAsync (options, [file, d = std::move (done)] (int button) {
                    d (button == 1 ? juce::Array<juce::File> { file } : juce::Array<juce::File>());
                });
                return;
            }
            answer.files = { file };
        }
    }
    done (answer.files);
}

DesktopDialog::~DesktopDialog() = default;

void DesktopDialog::closeAll()
{
    // Looked up without creating, so closing does not build a registry just to find it empty. The
    // done functions are destroyed uncalled here, unlike in open, which posts them an empty list.
    if (auto* registry = Registry::getInstanceWithoutCreating())
    {
        for (auto& [id, dialog] : registry->open)
            dialog->child.end();
        registry->open.clear();
    }
}

int DesktopDialog::openCount()
{
    auto* registry = Registry::getInstanceWithoutCreating();
    // A dialog leaves the map before its answer is handled, so it no longer counts while its done
    // runs.
    return registry != nullptr ? (int) registry->open.size() : 0;
}

int DesktopDialog::lastProcessId()
{
    auto* registry = Registry::getInstanceWithoutCreating();
    return registry != nullptr && ! registry->open.empty() ? registry->lastPid : -1;
}
