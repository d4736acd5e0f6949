/*
 * Answers whether a component can be seen, by walking up its parents and then asking its window's
 * minimised state through a small cache. The cache is static and has no lock, which is why calls
 * must stay on the message thread.
 */
#include "ui/look/ScreenVisibility.h"

#include <array>

namespace ui
{
namespace
{
constexpr juce::uint32 minimisedRecheckMs = 250;
constexpr size_t cachedWindows = 8;

struct MinimisedState
{
    const juce::ComponentPeer* peer = nullptr;
    juce::uint32 askedAt = 0;
    bool minimised = false;
};

bool isMinimised (juce::ComponentPeer& peer)
{
    static std::array<MinimisedState, cachedWindows> states;
    static size_t nextSlot = 0;

    // The counter wraps at 32 bits; the unsigned difference taken below stays right across the
    // wrap.
    const auto now = juce::Time::getMillisecondCounter();
    auto* state = std::find_if (states.begin(), states.end(), [&] (auto& s) { return s.peer == &peer; });
    if (state == states.end())
    {
        // Slots are reused in turn, so a ninth window replaces the first one entered.
        state = &states[nextSlot];
        nextSlot = (nextSlot + 1) % cachedWindows;
        *state = { &peer, now, peer.isMinimised() };
    }
    else if (now - state->askedAt >= minimisedRecheckMs)
    {
        state->askedAt = now;
        state->minimised = peer.isMinimised();
    }
    return state->minimised;
}
} // namespace

bool isOnScreen (const juce::Component& component)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const juce::Component* top = &component;
    for (auto* c = &component; c != nullptr; c = c->getParentComponent())
    {
        if (!c->isVisible())
            return false;
        top = c;
    }
    // A component in no window has no peer and counts as hidden.
    auto* peer = top->getPeer();
    return peer != nullptr && !isMinimised (*peer);
}
} // namespace ui
