#pragma once

// An XML document held in three flat arrays: elements, attributes and one block of characters.
// The bounded reader fills it with a handful of allocations per document where the framework's
// element tree needs several per element and attribute, which is what makes a start with a
// hundred large controller profiles quick. Read-only once built; the element views point into
// the document and live no longer than it.
//
// Attribute names are case-sensitive and the first of a repeated name counts, as in the tree
// the same reader builds. Every value and text is stored with a NUL after it.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace settings
{
class FlatXml
{
public:
    class Element
    {
    public:
        Element() = default;
        bool isValid() const noexcept { return doc != nullptr && index >= 0; }
        bool isText() const noexcept;
        std::string_view tag() const noexcept;
        // Tag names compare without regard to case.
        bool hasTag (std::string_view name) const;
        // Character data of a text element.
        std::string_view text() const noexcept;

        // The value of an attribute, NUL-terminated UTF-8, or nullptr when it is absent.
        const char* attribute (std::string_view name) const noexcept;
        bool hasAttribute (std::string_view name) const noexcept { return attribute (name) != nullptr; }
        juce::String stringAttribute (std::string_view name, const juce::String& fallback = {}) const;

        Element firstChild() const noexcept;
        Element nextSibling() const noexcept;
        // The first child element with that tag (without regard to case), or an invalid one.
        Element firstChild (std::string_view tag) const;

        struct Iterator
        {
            const FlatXml* doc = nullptr;
            int index = -1;
            Element operator*() const noexcept { return Element (doc, index); }
            Iterator& operator++() noexcept;
            bool operator!= (const Iterator& other) const noexcept { return index != other.index; }
        };
        struct Children
        {
            Iterator first;
            Iterator begin() const noexcept { return first; }
            Iterator end() const noexcept { return { first.doc, -1 }; }
        };
        Children children() const noexcept;

    private:
        friend class FlatXml;
        Element (const FlatXml* d, int i) noexcept : doc (d), index (i) {}
        const FlatXml* doc = nullptr;
        int index = -1;
    };

    Element root() const noexcept { return Element (this, rootIndex); }

    // Building, for the reader. An element's attributes must follow its creation directly.
    int addElement (std::string_view tag);
    int addText (std::string_view content);
    void addAttribute (int element, std::string_view name, std::string_view value);
    // Links the children in the given order below the element.
    void setChildren (int element, const std::vector<int>& children);
    void setRoot (int element) noexcept { rootIndex = element; }
    void reserve (size_t textBytes);

private:
    struct Node
    {
        std::uint32_t tagOffset = 0, tagLength = 0;
        std::uint32_t firstAttribute = 0, attributeCount = 0;
        int firstChild = -1, nextSibling = -1;
        bool text = false;
    };
    struct Attribute
    {
        std::uint32_t nameOffset = 0, nameLength = 0, valueOffset = 0, valueLength = 0;
    };

    std::uint32_t store (std::string_view s);
    std::string_view view (std::uint32_t offset, std::uint32_t length) const noexcept
    {
        return std::string_view (chars.data() + offset, length);
    }

    std::vector<Node> nodes;
    std::vector<Attribute> attributes;
    std::string chars;
    int rootIndex = -1;
};
} // namespace settings
