#pragma once

// The planner's candidates for the shown set. A generated or loaded list never changes and is
// shared by the page, its undo steps and the run that made it; later additions (a replacement
// track) sit beside it and are copied with each undo step, so a step costs little even when the
// list holds the whole library.

#include "setcreator/SetPlanner.h"

#include <map>
#include <memory>
#include <vector>

class SetCandidateList
{
public:
    using Shared = std::shared_ptr<const std::vector<setplan::Candidate>>;

    SetCandidateList() = default;
    explicit SetCandidateList (Shared baseList) : base (std::move (baseList)) {}

    size_t size() const noexcept { return baseSize() + extra.size(); }
    bool empty() const noexcept { return size() == 0; }
    bool isValidIndex (int index) const noexcept { return index >= 0 && (size_t)index < size(); }

    const setplan::Candidate& operator[] (size_t index) const
    {
        if (!rekeyed.empty())
            if (const auto found = rekeyed.find (index); found != rekeyed.end())
                return found->second;
        const auto n = baseSize();
        return index < n ? (*base)[index] : extra[index - n];
    }

    // A key chosen for one candidate of the set; the shared list itself stays untouched, the
    // changed candidate is kept beside it and copied with each undo step.
    void setKey (size_t index, const juce::String& key)
    {
        if (index >= size())
            return;
        auto changed = (*this)[index];
        changed.key = key;
        rekeyed[index] = std::move (changed);
    }

    // Index of the appended candidate.
    int append (setplan::Candidate candidate)
    {
        extra.push_back (std::move (candidate));
        return (int)size() - 1;
    }

    const Shared& shared() const noexcept { return base; }
    const std::vector<setplan::Candidate>& appended() const noexcept { return extra; }

private:
    size_t baseSize() const noexcept { return base != nullptr ? base->size() : 0; }

    Shared base;
    std::vector<setplan::Candidate> extra;
    std::map<size_t, setplan::Candidate> rekeyed;
};
