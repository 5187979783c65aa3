#include "core/FrameworkAccess.h"

namespace
{
// A private member of a framework class is reached through the one route the language leaves
// open for it: an explicit instantiation may name it (access is not checked there), and the
// instantiation hands the member pointer out through a friend function.
template <typename Tag, typename Tag::Type member>
struct Grant
{
    friend typename Tag::Type memberOf (Tag) { return member; }
};

struct IdentifierText
{
    using Type = juce::String juce::Identifier::*;
    friend Type memberOf (IdentifierText);
};

struct SetValues
{
    using Type = juce::Array<juce::NamedValueSet::NamedValue> juce::NamedValueSet::*;
    friend Type memberOf (SetValues);
};

template struct Grant<IdentifierText, &juce::Identifier::name>;
template struct Grant<SetValues, &juce::NamedValueSet::values>;
} // namespace

juce::Identifier frameworkaccess::identifierOutsidePool (const juce::String& name)
{
    juce::Identifier identifier;
    identifier.*memberOf (IdentifierText {}) = name;
    return identifier;
}

void frameworkaccess::appendNew (juce::NamedValueSet& set, const juce::Identifier& name, juce::var&& value)
{
    (set.*memberOf (SetValues {})).add (juce::NamedValueSet::NamedValue (name, std::move (value)));
}
