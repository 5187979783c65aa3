/*
 * Makes and removes temporary folders, points the home variables at one, and runs the message loop
 * for tests. A TempHome's folder exists before the variables are changed, and they are restored
 * before it is removed. The pumping functions run JUCE's dispatch loop on the calling thread,
 * which must be the message thread.
 */
#include "tests/support/TempFolder.h"

#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <memory>

TempFolder::TempFolder()
{
    auto word = juce::SystemStats::getEnvironmentVariable ("KAVRO_TEST_TEMP_WORD", {}).replaceCharacter ('/', '_');
    if (word.isNotEmpty())
        word << "-";
    folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                 .getChildFile ("kavro-test-" + word + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    folder.createDirectory();
}

// Removed by bytes, not through the framework's directory walk: tests leave names in it that
// are not UTF-8, which that walk cannot read.
TempFolder::~TempFolder()
{
    const auto removeOne = [] (const char* path, const struct stat*, int, struct FTW*) {
        std::remove (path);
        return 0; // what cannot go stays, and the rest still goes
    };
    // FTW_DEPTH visits a folder's content before the folder, which can only be removed when empty.
    // FTW_PHYS does not follow symbolic links, so a link goes and its target stays.
    nftw (folder.getFullPathName().toRawUTF8(), removeOne, 32, FTW_DEPTH | FTW_PHYS);
}

namespace
{
juce::String swapEnv (const char* name, const juce::String& value)
{
    const char* old = std::getenv (name);
    juce::String previous = old != nullptr ? juce::String (old) : juce::String();
    setenv (name, value.toRawUTF8(), 1);
    return previous;
}

void restoreEnv (const char* name, const juce::String& value)
{
    // An unset variable was saved as an empty string, so empty means unset here; one that was set
    // but empty ends up unset too.
    if (value.isEmpty())
        unsetenv (name);
    else
        setenv (name, value.toRawUTF8(), 1);
}
} // namespace

TempHome::TempHome()
{
    // The environment belongs to the whole process, so homes that overlap must end in reverse
    // order to restore the right values.
    oldHome = swapEnv ("HOME", home.get().getFullPathName());
    oldConfig = swapEnv ("XDG_CONFIG_HOME", home.file (".config").getFullPathName());
    oldData = swapEnv ("XDG_DATA_HOME", home.file (".local/share").getFullPathName());
    oldCache = swapEnv ("XDG_CACHE_HOME", home.file (".cache").getFullPathName());
}

TempHome::~TempHome()
{
    restoreEnv ("HOME", oldHome);
    restoreEnv ("XDG_CONFIG_HOME", oldConfig);
    restoreEnv ("XDG_DATA_HOME", oldData);
    restoreEnv ("XDG_CACHE_HOME", oldCache);
}

bool pumpMessagesUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done())
    {
        // The condition is asked once more after the time is up, since the last run of the loop
        // may have met it.
        if (juce::Time::getMillisecondCounter() > end)
            return done();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

void runPostedMessages()
{
    auto ran = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([ran] { *ran = true; });
    while (! *ran)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}
