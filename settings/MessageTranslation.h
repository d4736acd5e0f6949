#pragma once

// Messages that begin with a fixed German text and carry a detail after it (an HTTP status, an
// encoder's output): the beginning is translated where they are shown, the detail kept. A text
// with "%1" (a number inside the message) matches around it; the number is kept in place and
// gives the text its count form.

#include "settings/Localisation.h"

namespace settings
{
inline juce::String translateLeading (const juce::String& message, const juce::StringArray& germanBeginnings)
{
    for (const auto& german : germanBeginnings)
    {
        const auto at = german.indexOf ("%1");
        if (at < 0)
            continue;
        const auto before = german.substring (0, at);
        const auto after = german.substring (at + 2);
        if (message.length() > before.length() + after.length() && message.startsWith (before) &&
            message.endsWith (after))
        {
            // A whole number takes its count form; a fraction ("2.5") reads as a plural.
            const auto number = message.substring (before.length(), message.length() - after.length());
            auto& loc = Localisation::instance();
            if (number.containsOnly ("0123456789") && number.length() <= 9)
                return loc.countPhrase (number.getIntValue(), german, german);
            return loc.translateOr (german + Localisation::pluralFormSuffix, tr (german))
                .replace ("%1", number);
        }
    }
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
