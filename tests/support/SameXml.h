#pragma once

#include <juce_core/juce_core.h>

/** Two elements alike: tag, attributes in order with their names compared by text (a reader's
    names are its document's own, not the framework's pooled identifiers, which the framework's
    own comparison compares by address), text and children, all the way down. */
inline bool sameXml (const juce::XmlElement& a, const juce::XmlElement& b)
{
    if (a.getTagName() != b.getTagName() || a.isTextElement() != b.isTextElement() || a.getNumAttributes() != b.getNumAttributes())
        return false;
    if (a.isTextElement())
        return a.getText() == b.getText();
    for (int i = 0; i < a.getNumAttributes(); ++i)
        if (a.getAttributeName (i) != b.getAttributeName (i) || a.getAttributeValue (i) != b.getAttributeValue (i))
            return false;
    auto* x = a.getFirstChildElement();
    auto* y = b.getFirstChildElement();
    for (; x != nullptr && y != nullptr; x = x->getNextElement(), y = y->getNextElement())
        if (! sameXml (*x, *y))
            return false;
    return x == nullptr && y == nullptr;
}
