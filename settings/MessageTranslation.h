#pragma once

// Messages that begin with a fixed German text and carry a detail after it (an HTTP status, an
// encoder's output): the beginning is translated where they are shown, the detail kept. A text
// with "%1" (a number inside the message) matches around it; the number is kept in place and
// gives the text its count form.

#include "settings/Localisation.h"

#include <vector>

namespace settings
{
// A message whose German words follow a number in it ("nach %1 Sekunde", "nach %1 Sekunden"):
// its writer stores the German form of its number, so that the log reads right, and
// translateLeading gives it the form of the language shown.
struct CountedMessage
{
    juce::String one, more; // the German texts, "%1" where the number stands

    // The stored text for a number: a whole one takes German's form for it, a fraction the plural.
    juce::String german (const juce::String& number) const
    {
        const bool single = isWholeNumber (number) && Localisation::countForm ("de", number.getIntValue()) ==
                                                          Localisation::CountForm::one;
        return (single ? one : more).replace ("%1", number);
    }

    static bool isWholeNumber (const juce::String& number)
    {
        return number.isNotEmpty() && number.containsOnly ("0123456789") && number.length() <= 9;
    }
};

namespace detail
{
// True when the message is the German text around "%1"; number then holds what stands there.
inline bool numberAround (const juce::String& message, const juce::String& german, juce::String& number)
{
    const auto at = german.indexOf ("%1");
    if (at < 0)
        return false;
    const auto before = german.substring (0, at);
    const auto after = german.substring (at + 2);
    if (message.length() <= before.length() + after.length() || !message.startsWith (before) ||
        !message.endsWith (after))
        return false;
    number = message.substring (before.length(), message.length() - after.length());
    return true;
}
} // namespace detail

inline juce::String translateLeading (const juce::String& message, const juce::StringArray& germanBeginnings,
                                      const std::vector<CountedMessage>& counted = {})
{
    auto& loc = Localisation::instance();
    juce::String number;
    for (const auto& c : counted)
        for (const auto* german : { &c.one, &c.more })
            if (detail::numberAround (message, *german, number))
            {
                // A fraction ("2.5") reads as a plural.
                if (CountedMessage::isWholeNumber (number))
                    return loc.countPhrase (number.getIntValue(), c.one, c.more);
                return tr (c.more).replace ("%1", number);
            }
    for (const auto& german : germanBeginnings)
        if (detail::numberAround (message, german, number))
        {
            // One German text for every count: the tables hold the plural under its own key.
            if (CountedMessage::isWholeNumber (number))
                return loc.countPhrase (number.getIntValue(), german, german);
            return loc.translateOr (german + Localisation::pluralFormSuffix, tr (german))
                .replace ("%1", number);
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
