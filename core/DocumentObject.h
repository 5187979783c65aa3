#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <unordered_map>

/** An object of a JSON document read from outside the program, as the JSON reader builds it.

    Its members are named by the document's own identifiers (see FrameworkAccess.h), which the
    framework's object compares by pointer: every lookup through the object (a var's [] and
    hasProperty, the object's getProperty, setProperty, removeProperty) is made here by text
    instead, whoever made the identifier asked with. Large objects keep an index from name to
    member, so a lookup costs one hash.

    Iterating getProperties() works as on any object; looking a name up in that set directly
    (getProperties()[name], var::getProperty (name, fallback)) compares pointers and finds no
    member: ask the object or the var. Reading is safe from several threads at once; changing,
    as for every object of the framework, from one.
*/
class DocumentObject : public juce::DynamicObject
{
public:
    DocumentObject() = default;

    bool hasProperty (const juce::Identifier& name) const override;
    const juce::var& getProperty (const juce::Identifier& name) const override;
    void setProperty (const juce::Identifier& name, const juce::var& value) override;
    void removeProperty (const juce::Identifier& name) override;
    Ptr clone() override;

    /** The member of that name by text, or null. */
    const juce::var* find (juce::StringRef name) const;

    /** Builds the index once the reader has added every member; a reader's last word. */
    void finish();

private:
    DocumentObject (const DocumentObject&) = default;

    int indexOf (juce::StringRef name) const;

    std::unordered_map<std::string, int> index;
    int indexedSize = -1; // the member count the index was built for; -1 without one

    JUCE_LEAK_DETECTOR (DocumentObject)
};
