#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

/** The names of one document being read (JSON member names, XML tag and attribute names):
    the document's own table of them, each kept once.

    A name from outside never goes into the framework's process-wide pool of identifiers, where
    each new one is inserted by moving the rest of the pool (and stays while a document holds
    it): there every document read made the next one slower. Here a name costs one hash, and
    its identifier is made of the table's own text (frameworkaccess::identifierOutsidePool), so
    the names of one document compare equal among themselves and reading cost stays linear in
    the bytes read, however many documents came before. A document holding more distinct names
    than a real one ever does is refused. The table also tells a container (an object, an
    element) whether it already holds a name, without walking its members. One document on one
    thread.
*/
class NameTable
{
public:
    struct Name
    {
        juce::Identifier identifier; ///< outside the framework's pool: compare it by text with others
        int number;                  ///< 0, 1, 2 … in the order the names first appeared
    };

    explicit NameTable (int maxNames);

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
    std::unordered_map<std::string, Name, Hash, std::equal_to<>> names;
    std::vector<Note> notes;

    JUCE_DECLARE_NON_COPYABLE (NameTable)
};
