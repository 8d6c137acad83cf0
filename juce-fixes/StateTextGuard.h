#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** What JUCE 7.0.5's XML reader and value trees cannot take safely from a stored state,
    checked before a blob reaches them. Each function says what it guards against. */
class StateTextGuard
{
public:
    /** True for a blob in getXmlFromBinary's layout whose text JUCE cannot read safely. */
    static bool holdsUnreadableText (const void* data, int sizeInBytes);

    /** True if an element of the tree, or of its children, repeats a property. */
    static bool repeatsAProperty (const juce::ValueTree& tree);
};
