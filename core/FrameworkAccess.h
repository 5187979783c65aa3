#pragma once

#include <juce_core/juce_core.h>

/** The two places where the program's readers go past the framework's public interface, so
    that a document's names stay the document's.

    The framework turns every name of an object or an attribute into an identifier drawn from
    one process-wide sorted pool, where each new name is inserted by moving the rest of the
    pool: documents read from outside (thousands of names each, kept for the whole run) made
    every further document slower to read than the last. A reader instead keeps each name once
    in its document's own table and gives the framework identifiers made of those texts; they
    compare equal by text (which is what the framework's XML attribute and our JSON object
    lookups compare), never by the pool's pointer. The framework's XML element compares its
    attributes by the pointer when one is set: XML names stay in the pool (NameTable).
*/
namespace frameworkaccess
{
/** An identifier holding this very text, not drawn from the process-wide pool. Two made of
    the same juce::String (not just the same characters) compare equal as identifiers. */
juce::Identifier identifierOutsidePool (const juce::String& name);

/** Appends a member without the set's walk over the members it holds (which the public set()
    makes to find one of the same name): for a reader that knows the name is new. */
void appendNew (juce::NamedValueSet& set, const juce::Identifier& name, juce::var&& value);
} // namespace frameworkaccess
