#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

/** The names of one document being read (JSON member names, XML tag and attribute names),
    each turned into an identifier once.

    The framework's identifiers come from one process-wide sorted pool, where each new name is
    inserted by moving the rest (and stays while a document holds it): documents read from
    outside, thousands of names each, made every further document slower to read. A JSON
    document's names therefore stay in its own table (frameworkaccess::identifierOutsidePool):
    its objects find their members by text. An XML document's names go into the pool, because
    its elements are edited by the framework's own code, which tells an attribute it holds by
    identity and would otherwise add a second one of the same name. A reader looks its names up
    here first, where a name costs one hash, and refuses the document once it holds more
    distinct names than a real one ever does. The table also tells a container (an object, an
    element) whether it already holds a name, without walking its members. One document on one
    thread.
*/
class NameTable
{
public:
    struct Name
    {
        juce::Identifier identifier;
        int number; ///< 0, 1, 2 … in the order the names first appeared
    };

    /** Where a name's identifier lives: the framework's pool, or this table. */
    enum class Identifiers
    {
        pooled,
        own
    };

    NameTable (int maxNames, Identifiers identifiers);

    /** The name's entry, made at its first appearance; nullptr when it would be one distinct
        name more than maxNames. The bytes are valid UTF-8 and not empty. */
    const Name* intern (std::string_view name);

    /** Where a container holds a name: its number (each container of the document gets its
        own, counting from 1) and the name's position in it. */
    struct Note
    {
        std::uint32_t container = 0;
        int position = -1;
    };

    /** The position noted for the name in the container numbered `container`, or -1. A name
        keeps one note, of the container that noted it last: a container whose members
        interleave with those of nested ones gets its notes back when each nested one hands
        back the notes it replaced (restore()); then -1 means "not there". */
    int find (const Name& name, std::uint32_t container) const noexcept;

    /** Notes that the container numbered `container` holds the name at `position`; returns
        the note this one replaces. */
    Note note (const Name& name, std::uint32_t container, int position) noexcept;

    /** Puts back a note that note() replaced. */
    void restore (const Name& name, Note previous) noexcept;

private:
    struct Hash
    {
        using is_transparent = void;
        std::size_t operator() (std::string_view s) const noexcept { return std::hash<std::string_view>() (s); }
    };

    int maxNames;
    Identifiers identifiers;
    std::unordered_map<std::string, Name, Hash, std::equal_to<>> names;
    std::vector<Note> notes;

    JUCE_DECLARE_NON_COPYABLE (NameTable)
};
