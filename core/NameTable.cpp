#include "core/NameTable.h"

NameTable::NameTable (int maxNamesIn) : maxNames (maxNamesIn) {}

const NameTable::Name* NameTable::intern (std::string_view name)
{
    if (const auto found = names.find (name); found != names.end())
        return &found->second;
    if ((int) names.size() >= maxNames)
        return nullptr;
    const int number = (int) names.size();
    noteContainer.push_back (0);
    notePosition.push_back (-1);
    const auto identifier = juce::Identifier (juce::String::fromUTF8 (name.data(), (int) name.size()));
    return &names.emplace (std::string (name), Name { identifier, number }).first->second;
}

int NameTable::find (const Name& name, std::uint32_t container) const noexcept
{
    const auto i = (std::size_t) name.number;
    return noteContainer[i] == container ? notePosition[i] : -1;
}

void NameTable::note (const Name& name, std::uint32_t container, int position) noexcept
{
    const auto i = (std::size_t) name.number;
    noteContainer[i] = container;
    notePosition[i] = position;
}
