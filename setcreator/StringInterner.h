#pragma once

// Gives each distinct text a small id, in order of first appearance: exact byte comparison,
// open addressing, no allocation per lookup. Ids never depend on hash order, so results built
// on them are the same on every run.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace setplan
{
class StringInterner
{
public:
    explicit StringInterner (size_t expectedDistinct = 64)
    {
        size_t capacity = 16;
        while (capacity < expectedDistinct * 2)
            capacity *= 2;
        slots.assign (capacity, Slot{});
    }

    // The id of text; isNew tells whether it was seen for the first time.
    int intern (const juce::String& text, bool& isNew)
    {
        const auto* bytes = text.toRawUTF8();
        const auto length = std::strlen (bytes);
        const auto hash = hashBytes (bytes, length);

        auto mask = slots.size() - 1;
        for (auto at = (size_t)hash & mask;; at = (at + 1) & mask)
        {
            auto& slot = slots[at];
            if (slot.id < 0)
            {
                isNew = true;
                slot.hash = hash;
                slot.id = (int)texts.size();
                texts.push_back (text);
                if (texts.size() * 2 > slots.size())
                    grow();
                return (int)texts.size() - 1;
            }
            if (slot.hash == hash && texts[(size_t)slot.id].getNumBytesAsUTF8() == length &&
                std::memcmp (texts[(size_t)slot.id].toRawUTF8(), bytes, length) == 0)
            {
                isNew = false;
                return slot.id;
            }
        }
    }

    int size() const noexcept { return (int)texts.size(); }

    // FNV-1a over the bytes.
    static std::uint64_t hashBytes (const char* bytes, size_t length) noexcept
    {
        std::uint64_t h = 1469598103934665603ull;
        for (size_t i = 0; i < length; ++i)
            h = (h ^ (unsigned char)bytes[i]) * 1099511628211ull;
        return h;
    }

private:
    struct Slot
    {
        std::uint64_t hash = 0;
        int id = -1;
    };

    std::vector<Slot> slots;
    std::vector<juce::String> texts;

    void grow()
    {
        std::vector<Slot> old (slots.size() * 2);
        old.swap (slots);
        const auto mask = slots.size() - 1;
        for (const auto& s : old)
            if (s.id >= 0)
            {
                auto at = (size_t)s.hash & mask;
                while (slots[at].id >= 0)
                    at = (at + 1) & mask;
                slots[at] = s;
            }
    }
};
} // namespace setplan
