/*
 * Makes the Turkic test locales with localedef and switches the process to one of them for a
 * scope. The scope object gets the place from folder(), which runs make() on its first call only
 * and keeps the result, a failure included, until the process ends. LOCPATH and the C locale
 * belong to the whole process, so nested scopes must end in reverse order.
 */
#include "tests/support/TurkicLocales.h"

#include "tests/support/RunTool.h"

#include <clocale>
#include <cstdlib>

namespace turkiclocales
{
namespace
{
bool holdsAll (const juce::File& folder)
{
    for (const auto* name : names)
        if (!folder.getChildFile (name).getChildFile ("LC_CTYPE").existsAsFile ())
            return false;
    return true;
}

juce::File make (juce::String& whyNot)
{
    const juce::File folder (KAVRO_TEST_LOCALES_DIR);
    if (holdsAll (folder))
        return folder;
    if (!juce::File ("/usr/share/i18n/locales/tr_TR").existsAsFile ())
    {
        whyNot = "the locale sources are not installed (Debian's package locales)";
        return {};
    }
    // Made beside the folder and renamed into place: test processes running at once each make
    // their own, and the first to finish gives the folder.
    const auto making =
        folder.getSiblingFile (folder.getFileName () + "-" + juce::String::toHexString (juce::Random ().nextInt64 ()));
    if (!making.createDirectory ())
    {
        whyNot = "cannot make " + making.getFullPathName ();
        return {};
    }
    for (const auto* name : names)
    {
        // localedef exits with 1 for warnings about the sources; the files tell.
        const auto source = juce::String (name).upToFirstOccurrenceOf (".", false, false);
        const auto run =
            runTool ({"localedef", "-i", source, "-f", "UTF-8", making.getChildFile (name).getFullPathName ()}, 120000);
        if (!making.getChildFile (name).getChildFile ("LC_CTYPE").existsAsFile ())
        {
            whyNot = juce::String ("localedef could not make ") + name + ": " + run.output;
            making.deleteRecursively ();
            return {};
        }
    }
    // The move fails when another process has already put its full folder there; the copy made
    // here is then dropped, and the check below accepts the other one.
    if (!making.moveFileTo (folder))
        making.deleteRecursively ();
    if (!holdsAll (folder))
    {
        whyNot = "cannot put the locales into " + folder.getFullPathName ();
        return {};
    }
    return folder;
}
} // namespace

juce::File folder (juce::String& whyNot)
{
    // Must stand before made, whose initialiser fills it; later calls copy the kept text without
    // trying again.
    static juce::String reason;
    static const juce::File made = make (reason);
    whyNot = reason;
    return made;
}

ScopedCharacterType::ScopedCharacterType (const char* name)
{
    juce::String whyNot;
    const auto locales = folder (whyNot);
    if (locales == juce::File ())
        return;
    // The old locale name and LOCPATH are copied before either changes, because later calls may
    // invalidate the pointers returned here. If the early return above was taken, before stays
    // empty and the destructor restores nothing.
    before = std::setlocale (LC_CTYPE, nullptr);
    const char* old = std::getenv ("LOCPATH");
    hadLocPath = old != nullptr;
    locPathBefore = old != nullptr ? juce::String (old) : juce::String ();
    ::setenv ("LOCPATH", locales.getFullPathName ().toRawUTF8 (), 1);
    set = std::setlocale (LC_CTYPE, name) != nullptr;
}

ScopedCharacterType::~ScopedCharacterType ()
{
    if (before.isNotEmpty ())
        std::setlocale (LC_CTYPE, before.toRawUTF8 ());
    if (hadLocPath)
        ::setenv ("LOCPATH", locPathBefore.toRawUTF8 (), 1);
    else if (before.isNotEmpty ())
        ::unsetenv ("LOCPATH");
}
} // namespace turkiclocales
