#include "tests/library/LibraryTestSupport.h"

#include "tests/support/Signals.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace librarytest
{
juce::File fixtureFolder() { return juce::File (KAVRO_LIBRARY_FIXTURES); }

void buildFromScript (const juce::File& database, const juce::String& scriptName)
{
    sqlite::Database db;
    const auto error = db.open (database);
    if (error.isNotEmpty())
        throw std::runtime_error (error.toStdString());
    db.exec (fixtureFolder().getChildFile (scriptName).loadFileAsString());
}

juce::String scalar (const juce::File& database, const juce::String& sql)
{
    sqlite::Database db;
    db.open (database);
    auto statement = db.prepare (sql);
    return statement.step() ? statement.getText (0) : juce::String();
}

namespace
{
bool canWrite (const juce::File& target)
{
    if (target.isDirectory())
    {
        const auto probe = target.getChildFile (".probe");
        const bool created = probe.create().wasOk();
        probe.deleteFile();
        return created;
    }
    const int fd = ::open (target.getFullPathName().toRawUTF8(), O_WRONLY);
    if (fd < 0)
        return false;
    ::close (fd);
    return true;
}

bool chattr (const juce::File& target, const char* flag)
{
    return signals::run (juce::String ("chattr ") + flag + " '" + target.getFullPathName() + "' >/dev/null 2>&1") == 0;
}
} // namespace

ReadOnly::ReadOnly (const juce::File& t) : target (t)
{
    chmod (target.getFullPathName().toRawUTF8(), target.isDirectory() ? 0555 : 0444);
    if (canWrite (target))
        immutable = chattr (target, "+i");
    effective = ! canWrite (target);
}

ReadOnly::~ReadOnly()
{
    if (immutable)
        chattr (target, "-i");
    chmod (target.getFullPathName().toRawUTF8(), target.isDirectory() ? 0755 : 0644);
}
} // namespace librarytest
