#pragma once

#include "library/Sqlite.h"

#include <juce_core/juce_core.h>

/** Fixtures of the library tests. */
namespace librarytest
{
/** The folder of the SQL scripts that build library files of older schema versions. */
juce::File fixtureFolder();

/** Creates the database file from one of the fixture scripts ("v5.sql"). */
void buildFromScript (const juce::File& database, const juce::String& scriptName);

/** The first column of the first row of a query on a separate connection, as text. */
juce::String scalar (const juce::File& database, const juce::String& sql);

/** Makes a file or folder unwritable for as long as it lives, also for root (through
    the immutable attribute, where the file system has one). */
class ReadOnly
{
public:
    explicit ReadOnly (const juce::File& target);
    ~ReadOnly();

    /** False when nothing could make the target unwritable here (then skip the test). */
    bool isEffective() const noexcept { return effective; }

private:
    juce::File target;
    bool immutable = false, effective = false;
};
} // namespace librarytest
