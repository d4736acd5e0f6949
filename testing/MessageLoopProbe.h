#pragma once

// Watches the message loop from inside: a posted message answers itself and posts the next, so
// each answer is one turn of the loop. What a turn did is read at its answer (onAnswer), and
// the longest gap between two answers says how long one turn held the loop. Message thread.

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

namespace kelvotest
{
class MessageLoopProbe
{
public:
    // Runs the loop until done() holds or timeoutMs pass; onAnswer runs at each answer before
    // done() is asked. True when done() held.
    bool runUntil (const std::function<bool()>& done, int timeoutMs, std::function<void()> onAnswer = {})
    {
        auto state = std::make_shared<State>();
        state->onAnswer = std::move (onAnswer);
        state->done = done;
        state->untilMs = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
        post (state);
        while (!state->finished && juce::Time::getMillisecondCounterHiRes() < state->untilMs)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        state->finished = true; // a message still queued then does nothing
        answers = state->answers;
        longestGapMs = state->longestGapMs;
        return done();
    }

    int answers = 0;
    double longestGapMs = 0.0;

private:
    struct State
    {
        std::function<void()> onAnswer;
        std::function<bool()> done;
        int answers = 0;
        double longestGapMs = 0.0, lastAnswerMs = 0.0, untilMs = 0.0;
        bool finished = false;
    };

    static void post (std::shared_ptr<State> state)
    {
        juce::MessageManager::callAsync (
            [state]
            {
                if (state->finished)
                    return;
                const auto now = juce::Time::getMillisecondCounterHiRes();
                if (state->answers > 0)
                    state->longestGapMs = juce::jmax (state->longestGapMs, now - state->lastAnswerMs);
                ++state->answers;
                state->lastAnswerMs = now;
                if (state->onAnswer)
                    state->onAnswer();
                // The loop runs every message queued meanwhile before it returns: the time-out is
                // seen here.
                if (state->done() || now >= state->untilMs)
                {
                    state->finished = true;
                    return;
                }
                post (state);
            });
    }
};
} // namespace kelvotest
