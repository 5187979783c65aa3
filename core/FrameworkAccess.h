#pragma once

#include <juce_core/juce_core.h>

/** The one place where the program's readers go past the framework's public interface. */
namespace frameworkaccess
{
/** Appends a member without the set's walk over the members it holds (which the public set()
    makes to find one of the same name): for a reader that knows the name is new. */
void appendNew (juce::NamedValueSet& set, const juce::Identifier& name, juce::var&& value);
} // namespace frameworkaccess
