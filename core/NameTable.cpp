/*
 * Interns a document's names, giving each a number that is also its index into notes, where the
 * container that noted it last is kept. A name has to come from intern first, since find, note and
 * restore use that number unchecked.
 */
#include "core/NameTable.h"

#include "core/FrameworkAccess.h"

#include <utility>

NameTable::NameTable (int maxNamesIn, Identifiers identifiersIn) : maxNames (maxNamesIn), identifiers (identifiersIn) {}

const NameTable::Name* NameTable::intern (std::string_view name)
{
    if (const auto found = names.find (name); found != names.end())
        return &found->second;
    // Known names were answered above, so a full table refuses only new ones.
    if ((int) names.size() >= maxNames)
        return nullptr;
    const int number = (int) names.size();
    notes.push_back ({});
    const auto text = juce::String::fromUTF8 (name.data(), (int) name.size());
    const auto identifier = identifiers == Identifiers::pooled ? juce::Identifier (text) : frameworkaccess::identifierOutsidePool (text);
    // The map's nodes stay put when it rehashes, so pointers handed out earlier remain valid.
    return &names.emplace (std::string (name), Name { identifier, number }).first->second;
}

int NameTable::find (const Name& name, std::uint32_t container) const noexcept
{
    const auto& n = notes[(std::size_t) name.number];
    return n.container == container ? n.position : -1;
}

NameTable::Note NameTable::note (const Name& name, std::uint32_t container, int position) noexcept
{
    return std::exchange (notes[(std::size_t) name.number], Note { container, position });
}

void NameTable::restore (const Name& name, Note previous) noexcept { notes[(std::size_t) name.number] = previous; }
