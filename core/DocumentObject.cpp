/*
 * Looks members up by the text of their names, through a hash index when there are many and by a
 * walk otherwise. All access by name goes through indexOf, whose position then leads into the
 * framework's own member set. Adding or removing a member rebuilds the index through finish.
 */
#include "core/DocumentObject.h"

#include <cstring>

namespace
{
// Below this many members a walk over them is as quick as a hash.
constexpr int indexFrom = 16;

const juce::var& none()
{
    static const juce::var nothing;
    return nothing;
}
} // namespace

int DocumentObject::indexOf (juce::StringRef name) const
{
    auto& members = const_cast<DocumentObject*> (this)->getProperties();
    const auto* text = name.text.getAddress();
    const int size = members.size();
    // An equal count keeps the stored position in range but does not prove the index current, so a
    // hit's name is compared again. A miss falls through to the walk as well.
    if (indexedSize == size)
    {
        if (const auto found = index.find (text); found != index.end())
        {
            const auto& at = members.getName (found->second);
            if (std::strcmp (at.getCharPointer().getAddress(), text) == 0)
                return found->second;
        }
    }
    // Without an index, or with members changed behind the object's back.
    for (int i = 0; i < size; ++i)
    {
        const auto* member = members.getName (i).getCharPointer().getAddress();
        if (member == text || std::strcmp (member, text) == 0)
            return i;
    }
    return -1;
}

const juce::var* DocumentObject::find (juce::StringRef name) const
{
    const int i = indexOf (name);
    return i >= 0 ? const_cast<DocumentObject*> (this)->getProperties().getVarPointerAt (i) : nullptr;
}

bool DocumentObject::hasProperty (const juce::Identifier& name) const
{
    const auto* value = find (name.toString());
    return value != nullptr && ! value->isMethod();
}

const juce::var& DocumentObject::getProperty (const juce::Identifier& name) const
{
    const auto* value = find (name.toString());
    return value != nullptr ? *value : none();
}

void DocumentObject::setProperty (const juce::Identifier& name, const juce::var& value)
{
    // Replacing a value in place moves no member, so the index stays valid.
    if (const int i = indexOf (name.toString()); i >= 0)
    {
        *getProperties().getVarPointerAt (i) = value;
        return;
    }
    getProperties().set (name, value);
    finish();
}

void DocumentObject::removeProperty (const juce::Identifier& name)
{
    if (const int i = indexOf (name.toString()); i >= 0)
    {
        auto& members = getProperties();
        // The set removes by identifier pointer, so it is given the member's own name and not the
        // caller's. Later members move down, which makes the rebuild necessary.
        members.remove (members.getName (i));
        finish();
    }
}

juce::DynamicObject::Ptr DocumentObject::clone()
{
    // The copied index still fits, because cloning the values keeps the members' order.
    Ptr copy (new DocumentObject (*this));
    copy->cloneAllProperties();
    return copy;
}

void DocumentObject::finish()
{
    auto& members = getProperties();
    index.clear();
    indexedSize = -1;
    if (members.size() < indexFrom)
        return;
    index.reserve ((size_t) members.size());
    // For names equal in text, emplace keeps the first position, the same one the walk would find.
    for (int i = 0; i < members.size(); ++i)
        index.emplace (members.getName (i).getCharPointer().getAddress(), i);
    indexedSize = members.size();
}
