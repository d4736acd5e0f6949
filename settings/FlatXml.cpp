/*
 * Stores an XML document as arrays of nodes and attributes plus one character block, and reads it
 * back through light views. The builder creates an element, adds its attributes at once, and links
 * children with setChildren when their indexes are known. Nodes refer to one another by index and
 * to text by offset, with -1 for no node, because growing arrays move their contents. For the same
 * reason, views and pointers handed out hold only until the next addition.
 */
#include "settings/FlatXml.h"

namespace settings
{
namespace
{
bool isAscii (std::string_view s) noexcept
{
    for (const char c : s)
        if ((unsigned char)c >= 0x80)
            return false;
    return true;
}

char asciiLower (char c) noexcept
{
    return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
}
} // namespace

bool FlatXml::Element::isText() const noexcept
{
    return isValid() && doc->nodes[(size_t)index].text;
}

std::string_view FlatXml::Element::tag() const noexcept
{
    // Text nodes keep their content in the tag fields, so without this test character data would
    // pass for a tag name.
    if (!isValid() || doc->nodes[(size_t)index].text)
        return {};
    const auto& n = doc->nodes[(size_t)index];
    return doc->view (n.tagOffset, n.tagLength);
}

bool FlatXml::Element::hasTag (std::string_view name) const
{
    const auto own = tag();
    // Plain ASCII names are compared without building strings; others need juce::String, which
    // folds case beyond A to Z.
    if (isAscii (own) && isAscii (name))
    {
        if (own.size() != name.size())
            return false;
        for (size_t i = 0; i < own.size(); ++i)
            if (asciiLower (own[i]) != asciiLower (name[i]))
                return false;
        return true;
    }
    return juce::String::fromUTF8 (own.data(), (int)own.size())
        .equalsIgnoreCase (juce::String::fromUTF8 (name.data(), (int)name.size()));
}

std::string_view FlatXml::Element::text() const noexcept
{
    if (!isText())
        return {};
    const auto& n = doc->nodes[(size_t)index];
    return doc->view (n.tagOffset, n.tagLength);
}

const char* FlatXml::Element::attribute (std::string_view name) const noexcept
{
    if (!isValid())
        return nullptr;
    const auto& n = doc->nodes[(size_t)index];
    for (auto i = n.firstAttribute; i < n.firstAttribute + n.attributeCount; ++i)
    {
        const auto& a = doc->attributes[i];
        if (doc->view (a.nameOffset, a.nameLength) == name)
            return doc->chars.data() + a.valueOffset;
    }
    return nullptr;
}

juce::String FlatXml::Element::stringAttribute (std::string_view name, const juce::String& fallback) const
{
    const auto* value = attribute (name);
    // An attribute that is present but empty gives an empty string; the fallback covers only an
    // absent one.
    return value != nullptr ? juce::String (juce::CharPointer_UTF8 (value)) : fallback;
}

FlatXml::Element FlatXml::Element::firstChild() const noexcept
{
    return isValid() ? Element (doc, doc->nodes[(size_t)index].firstChild) : Element();
}

FlatXml::Element FlatXml::Element::nextSibling() const noexcept
{
    return isValid() ? Element (doc, doc->nodes[(size_t)index].nextSibling) : Element();
}

FlatXml::Element FlatXml::Element::firstChild (std::string_view name) const
{
    // The isText test comes first because a text node's empty tag would match an empty name.
    for (const auto child : children())
        if (!child.isText() && child.hasTag (name))
            return child;
    return {};
}

FlatXml::Element::Iterator& FlatXml::Element::Iterator::operator++() noexcept
{
    // The last sibling holds -1, the index that end() carries, so the loop stops there.
    index = doc->nodes[(size_t)index].nextSibling;
    return *this;
}

FlatXml::Element::Children FlatXml::Element::children() const noexcept
{
    return { Iterator{ doc, isValid() ? doc->nodes[(size_t)index].firstChild : -1 } };
}

std::uint32_t FlatXml::store (std::string_view s)
{
    const auto offset = (std::uint32_t)chars.size();
    chars.append (s);
    chars.push_back ('\0');
    return offset;
}

void FlatXml::reserve (size_t textBytes)
{
    // Profile text spends about 16 bytes per attribute and 150 per element; a guess on the
    // generous side saves the copies of growing arrays.
    constexpr size_t bytesPerAttribute = 16, bytesPerElement = 150;
    chars.reserve (textBytes);
    // 1500 bytes reserve 93 attributes and 11 nodes; the extra node leaves room for a root in a
    // very short text.
    attributes.reserve (textBytes / bytesPerAttribute);
    nodes.reserve (textBytes / bytesPerElement + 1);
}

int FlatXml::addElement (std::string_view tag)
{
    Node n;
    n.tagOffset = store (tag);
    n.tagLength = (std::uint32_t)tag.size();
    n.firstAttribute = (std::uint32_t)attributes.size();
    nodes.push_back (n);
    return (int)nodes.size() - 1;
}

int FlatXml::addText (std::string_view content)
{
    Node n;
    n.tagOffset = store (content);
    n.tagLength = (std::uint32_t)content.size();
    n.firstAttribute = (std::uint32_t)attributes.size();
    n.text = true;
    nodes.push_back (n);
    return (int)nodes.size() - 1;
}

void FlatXml::addAttribute (int element, std::string_view name, std::string_view value)
{
    auto& n = nodes[(size_t)element];
    // An element knows only the start and length of its attribute run, so another element's
    // attribute in between would be counted as its own. The reference n stays good here because
    // only chars and attributes grow.
    jassert (n.firstAttribute + n.attributeCount == attributes.size());
    Attribute a;
    a.nameOffset = store (name);
    a.nameLength = (std::uint32_t)name.size();
    a.valueOffset = store (value);
    a.valueLength = (std::uint32_t)value.size();
    attributes.push_back (a);
    ++n.attributeCount;
}

void FlatXml::setChildren (int element, const std::vector<int>& children)
{
    auto& n = nodes[(size_t)element];
    // Children 4, 7, 9 give firstChild 4 and the links 4 to 7 and 7 to 9, while 9 keeps its -1.
    n.firstChild = children.empty() ? -1 : children.front();
    for (size_t i = 0; i + 1 < children.size(); ++i)
        nodes[(size_t)children[i]].nextSibling = children[i + 1];
}
} // namespace settings
