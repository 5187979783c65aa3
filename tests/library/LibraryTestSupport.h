#pragma once

#include "library/Sqlite.h"

#include <juce_core/juce_core.h>

#include <string>

/** Fixtures of the library tests. */
namespace librarytest
{
/** The folder of the SQL scripts that build library files of older schema versions. */
juce::File fixtureFolder();

/** Creates the database file from one of the fixture scripts ("v5.sql"). */
void buildFromScript (const juce::File& database, const juce::String& scriptName);

/** The first column of the first row of a query on a separate connection, as text. */
juce::String scalar (const juce::File& database, const juce::String& sql);

/** A text as the search compares it: read the way SQLite's LIKE reads UTF-8 (up to the first
    NUL; a byte that is not valid UTF-8 stays a character of its own), every character folded
    by Unicode's simple case folding, written as UTF-8. SQLite's LIKE between such texts is what
    the search must find. */
std::string foldedForLike (const std::string& bytes);

/** Adds the SQL function folded(x) to a connection: foldedForLike of a text or a blob (kept a
    blob), NULL for NULL, numbers as their text. */
void addFoldedFunction (sqlite::Database& db);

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
