#include "settings/EmbeddedResources.h"

#include "KelvoResourceData.h"

#include <cstring>

std::uint32_t embeddedResourceHash (const char* name) noexcept
{
    std::uint32_t hash = 0;
    if (name != nullptr)
        for (; *name != 0; ++name)
            hash = hash * 31u + (std::uint32_t) (std::int32_t) (signed char)*name;
    return hash;
}

const char* findEmbeddedResource (const char* name, int& sizeInBytes) noexcept
{
    sizeInBytes = 0;
    if (name == nullptr || *name == 0)
        return nullptr;

    const auto hash = embeddedResourceHash (name);
    // The generator refuses colliding hashes; the name check keeps a stranger with the same
    // hash from getting someone else's block.
    for (auto* e = kelvores::entries; e->name != nullptr; ++e)
    {
        if (e->hash == hash && std::strcmp (e->name, name) == 0)
        {
            sizeInBytes = e->size;
            return e->data;
        }
    }
    return nullptr;
}
