/*
 * Converts a whole show to a var object, to file text and back. One reader is passed down through
 * the nodes to their overlays, so readFile can judge the complete tree after conversion and return
 * either a full show or nothing.
 */
#include "vfx/engine/show/VfxPlaylist.h"

#include "vfx/engine/io/VfxFiles.h"

namespace vfx
{
namespace
{
constexpr int jsonDecimalPlaces = 15;
} // namespace

juce::var VfxPlaylist::toVar() const
{
    juce::Array<juce::var> list;
    for (const auto& item : items)
        list.add (item.toVar());
    auto* o = new juce::DynamicObject();
    o->setProperty ("id", id);
    o->setProperty ("name", name);
    o->setProperty ("mode", mode);
    o->setProperty ("items", list);
    return juce::var (o);
}

VfxPlaylist VfxPlaylist::fromVar (const juce::var& value)
{
    VarReader reader;
    return fromVar (value, reader);
}

VfxPlaylist VfxPlaylist::fromVar (const juce::var& value, VarReader& reader)
{
    VfxPlaylist show;
    auto* o = value.getDynamicObject();
    if (o == nullptr)
        return show;
    const auto id = o->getProperty ("id").toString();
    // An id that is no plain file name is emptied, while the rest of the show is still read.
    show.id = files::isPlainFileName (id) ? id : juce::String();
    show.name = o->getProperty ("name").toString();
    show.mode = reader.toInt (o->getProperty ("mode"));
    if (const auto* list = o->getProperty ("items").getArray())
        for (const auto& element : *list)
        {
            // Asks about the size after adding: with 3 nodes read, it tests 4. A refusal keeps the
            // nodes read so far.
            if (!reader.withinCap (show.items.size() + 1, maxItems))
                break;
            show.items.push_back (PlaylistItem::fromVar (element, reader));
        }
    return show;
}

std::optional<VfxPlaylist> VfxPlaylist::readFile (const juce::File& file)
{
    const auto parsed = files::readJson (file, files::showFileLimits);
    if (parsed.isVoid())
        return std::nullopt;
    VarReader reader;
    auto show = fromVar (parsed, reader);
    // Plain fromVar hands back whatever it could read; here a reader that is not ok discards the
    // whole show.
    if (!reader.isOk())
        return std::nullopt;
    return show;
}

juce::String VfxPlaylist::toFileText() const
{
    return files::withCrLf (juce::JSON::toString (toVar(), false, jsonDecimalPlaces));
}
} // namespace vfx
