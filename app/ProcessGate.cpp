/*
 * Checks the bytes the process receives from outside and repairs them, drops them or refuses the
 * start. gate sets the order: the arguments are copied with bad bytes replaced, then
 * cleanEnvironment works from the variables to the working folder and stops at the first thing it
 * cannot repair. Repairs become notes, a refusal becomes a returned text, and gate prints both.
 * The list of replaced arguments is static and grows with each call of arguments.
 * chooseCharacterType stands apart and changes the locale of the whole process.
 */
#include "app/ProcessGate.h"

#include "core/EscapedText.h"
#include "core/SafeText.h"

#include <langinfo.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <fstream>
#include <iterator>

extern char** environ;

namespace processgate
{
namespace
{
    juce::StringArray& replaced()
    {
        static juce::StringArray list;
        return list;
    }

    bool valid (const std::string& bytes) { return safetext::isValidUtf8 (bytes.data(), bytes.size()); }

    std::string escaped (const std::string& bytes) { return safetext::escaped (bytes).toStdString(); }

    std::optional<std::string> readLink (const char* path)
    {
        char buffer[PATH_MAX];
        // readlink writes no terminating zero, so the string is built from the returned length; a
        // path longer than the buffer is cut.
        const auto length = ::readlink (path, buffer, sizeof (buffer));
        if (length <= 0)
            return std::nullopt;
        return std::string (buffer, (std::size_t) length);
    }

    std::string homeFolder()
    {
        // A HOME that is set wins even when empty; the password database is asked only when it is
        // unset.
        if (const char* home = std::getenv ("HOME"))
            return home;
        if (const auto* pw = ::getpwuid (::getuid()); pw != nullptr && pw->pw_dir != nullptr)
            return pw->pw_dir;
        return {};
    }
} // namespace

std::vector<std::string> arguments (int argc, const char* const* argv)
{
    std::vector<std::string> gated;
    for (int i = 0; i < argc && argv != nullptr && argv[i] != nullptr; ++i)
    {
        const std::string raw (argv[i]);
        if (valid (raw))
        {
            gated.push_back (raw);
            continue;
        }
        replaced().add (safetext::escaped (raw));
        // One entry goes out for each one read, so positions match argv and index 0 stays the
        // program's name.
        gated.push_back (safetext::sanitised (raw.data(), raw.size()));
    }
    return gated;
}

const juce::StringArray& replacedArguments() { return replaced(); }

std::optional<std::string> cleanEnvironment (std::vector<std::string>& notes)
{
    // Removing while walking would skip the entry that moves into the removed one's place.
    std::vector<std::string> badNames;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e)
    {
        const std::string entry (*e);
        if (valid (entry))
            continue;
        // "LANG=\x80" gives "LANG"; an entry without '=' is taken whole as the name.
        const auto name = entry.substr (0, entry.find ('='));
        // Returns before the removal loop, so a refusal here leaves the environment and the notes
        // untouched.
        if (name == "HOME")
            return "HOME is not valid UTF-8 (" + escaped (entry) + "); start Kavro Pro with a home folder whose name is UTF-8.";
        badNames.push_back (name);
    }
    for (const auto& name : badNames)
    {
        notes.push_back ("environment variable " + escaped (name) + " is not valid UTF-8 and was removed");
        ::unsetenv (name.c_str());
    }

    // A set HOME has passed the loop above, so a bad name here comes from the password database.
    const auto home = homeFolder();
    if (! valid (home))
        return "the home folder's name is not valid UTF-8 (" + escaped (home) + ").";

    if (const auto exe = readLink ("/proc/self/exe"); exe && ! valid (*exe))
        return "the program's folder name is not valid UTF-8 (" + escaped (*exe) + "); move Kavro Pro to a folder whose name is UTF-8.";

    // A file that is missing or cannot be opened reads as empty text.
    std::ifstream dirs (home + "/.config/user-dirs.dirs", std::ios::binary);
    const std::string text ((std::istreambuf_iterator<char> (dirs)), std::istreambuf_iterator<char>());
    if (! valid (text))
        return home + "/.config/user-dirs.dirs is not valid UTF-8; save it as UTF-8 and start again.";

    // Comes last because the home folder must have passed its check before it can serve as the
    // replacement.
    if (const auto cwd = readLink ("/proc/self/cwd"); cwd && ! valid (*cwd))
    {
        notes.push_back ("the working folder's name is not valid UTF-8 (" + escaped (*cwd) + "); running in the home folder");
        if (::chdir (home.c_str()) != 0)
            return "cannot change to the home folder " + home + ": " + std::strerror (errno);
    }
    return std::nullopt;
}

int gate (int argc, const char* const* argv, std::vector<std::string>& argumentsOut)
{
    argumentsOut = arguments (argc, argv);
    std::vector<std::string> notes;
    // Tests the raw argv[0], as the copy in argumentsOut already has its bad bytes replaced.
    auto refusal = cleanEnvironment (notes);
    // The framework finds its own file by the name the program was started with, as given.
    if (! refusal && argc > 0 && argv[0] != nullptr && ! valid (argv[0]))
        refusal = "the program was started by a name that is not valid UTF-8 (" + escaped (argv[0]) + ").";
    for (const auto& a : replacedArguments())
        notes.push_back ("argument is not valid UTF-8, bad bytes replaced by U+FFFD: " + a.toStdString());
    // Notes are printed before the refusal is looked at, so a refused start still tells what was
    // changed.
    for (const auto& note : notes)
        std::fprintf (stderr, "Kavro Pro: %s\n", note.c_str());
    if (refusal)
    {
        std::fprintf (stderr, "Kavro Pro: %s\n", refusal->c_str());
        return 2;
    }
    return 0;
}

void chooseCharacterType ()
{
    // Asks for the encoding of the locale now set, so it must follow a successful setlocale.
    const auto isUtf8 = [] { return std::strcmp (nl_langinfo (CODESET), "UTF-8") == 0; };
    if (std::setlocale (LC_CTYPE, "C.UTF-8") != nullptr && isUtf8 ())
        return;
    // Under Turkish rules towupper (L'i') gives U+0130 instead of L'I', so that locale fails here
    // and "C" replaces it below.
    if (std::setlocale (LC_CTYPE, "") != nullptr && isUtf8 () && std::towupper (L'i') == L'I' && std::towlower (L'I') == L'i')
        return;
    std::setlocale (LC_CTYPE, "C");
}
} // namespace processgate
