#pragma once

// The deck's circular jog display. Placeholder surface until its drawing, timer and pictures
// land; the constructor and the panel's hooks are final.

#include "ui/deck/PlaceholderView.h"

#include <cstdint>
#include <functional>

class Deck;

class CircularDeckDisplay : public PlaceholderView
{
public:
    CircularDeckDisplay (Deck& d, juce::Colour colour, const juce::String& label, int index)
        : PlaceholderView ("JOG " + label, colour), deck (d), deckIndex (index)
    {
        setOpaque (false);
        setInterceptsMouseClicks (true, false);
    }

    void mouseDown (const juce::MouseEvent& e) override
    {
        if (e.mods.isPopupMenu() && onRightClick != nullptr)
            onRightClick();
    }

    // The cover of this library track; a different id drops the current cover.
    void setCoverTrackId (std::int64_t id)
    {
        if (id == coverTrackId)
            return;
        coverTrackId = id;
        cover = {};
        repaint();
    }
    void setCoverImage (const juce::Image& image, std::int64_t id)
    {
        if (id != coverTrackId)
            return;
        cover = image;
        repaint();
    }
    std::int64_t getCoverTrackId() const noexcept { return coverTrackId; }
    const juce::Image& getCoverImage() const noexcept { return cover; }

    std::function<void()> onRightClick;

private:
    Deck& deck;
    const int deckIndex;
    std::int64_t coverTrackId = 0;
    juce::Image cover;
};
