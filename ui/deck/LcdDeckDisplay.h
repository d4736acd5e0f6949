#pragma once

// The deck's LCD readout. Placeholder surface until its drawing lands; the constructor and the
// panel's hook are final.

#include "ui/deck/PlaceholderView.h"

#include <functional>

class Deck;

class LcdDeckDisplay : public PlaceholderView
{
public:
    LcdDeckDisplay (Deck& d, juce::Colour colour, const juce::String& label, int index)
        : PlaceholderView ("LCD " + label, colour), deck (d), deckIndex (juce::jlimit (0, 3, index))
    {
        setInterceptsMouseClicks (true, false);
    }

    void mouseDown (const juce::MouseEvent& e) override
    {
        if (e.mods.isPopupMenu() && onRightClick != nullptr)
            onRightClick();
    }

    std::function<void()> onRightClick;

private:
    Deck& deck;
    const int deckIndex;
};
