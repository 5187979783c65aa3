#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

/** The names of one document being read (JSON member names, XML tag and attribute names),
    each turned into the framework's identifier once.

    Every identifier the framework makes goes into one process-wide sorted list, and each new
    one is inserted by moving the rest of the list: a document of a hundred thousand distinct
    names spends seconds there. A reader therefore looks its names up here, where a name costs
    one hash, and refuses the document once it holds more distinct names than a real one ever
    does. The table also tells a container (an object, an element) whether it already holds a
    name, without walking its members. One document on one thread.
*/
class NameTable
{
public:
    struct Name
    {
        juce::Identifier identifier;
        int number; ///< 0, 1, 2 … in the order the names first appeared
    };

    explicit NameTable (int maxNames);

    /** The name's entry, made at its first appearance; nullptr when it would be one distinct
        name more than maxNames. The bytes are valid UTF-8 and not empty. */
    const Name* intern (std::string_view name);

    /** The position noted for the name in the container numbered `container` (each container
        of the document gets its own number, counting from 1), or -1. A name keeps one note, of
        the container that noted it last, so where a container's members interleave with those
        of nested ones, -1 means "not known here" rather than "not there". */
    int find (const Name& name, std::uint32_t container) const noexcept;

    /** Notes that the container numbered `container` holds the name at `position`. */
    void note (const Name& name, std::uint32_t container, int position) noexcept;

private:
    struct Hash
    {
        using is_transparent = void;
        std::size_t operator() (std::string_view s) const noexcept { return std::hash<std::string_view>() (s); }
    };

    int maxNames;
    std::unordered_map<std::string, Name, Hash, std::equal_to<>> names;
    std::vector<std::uint32_t> noteContainer;
    std::vector<int> notePosition;

    JUCE_DECLARE_NON_COPYABLE (NameTable)
};
