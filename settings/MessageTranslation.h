#pragma once

// Messages that begin with a fixed German text and carry a detail after it (an HTTP status, an
// encoder's output): the beginning is translated where they are shown, the detail kept.

#include "settings/Localisation.h"

namespace settings
{
inline juce::String translateLeading (const juce::String& message, const juce::StringArray& germanBeginnings)
{
    int best = -1;
    for (int i = 0; i < germanBeginnings.size(); ++i)
        if (germanBeginnings[i].isNotEmpty() && message.startsWith (germanBeginnings[i]) &&
            (best < 0 || germanBeginnings[i].length() > germanBeginnings[best].length()))
            best = i;
    if (best < 0)
        return message;
    return tr (germanBeginnings[best]) + message.substring (germanBeginnings[best].length());
}
} // namespace settings
