#pragma once

#include <juce_core/juce_core.h>

struct sqlite3;

/** Whether a database file holds a library this code can use.

    A library file can come from anywhere (a copy from another machine, a backup, a hand-edited
    file). SQLite runs whatever its schema says: a view named like one of the library's tables
    can be an endless query, and a trigger runs its own statements on every write, so the first
    query of such a file hangs or grows memory without end. The library's own schema has
    neither, only ordinary tables. A file is used only when every table of the library that it
    holds is an ordinary table, and once migrated, when it holds every table with every
    column; a newer build's extra tables and columns are kept. Library service thread.
*/
namespace libraryschema
{
/** Why the file cannot be migrated safely (a view, a trigger, or a library table that is
    virtual); empty when it can. Read from the schema alone; no statement of the file's own
    runs. Throws nothing: a schema SQLite cannot read is a problem too. */
juce::String problemBeforeMigration (sqlite3* connection);

/** Why the migrated file is not a whole library (a table or column missing); empty when it
    is. */
juce::String problemAfterMigration (sqlite3* connection);
} // namespace libraryschema
