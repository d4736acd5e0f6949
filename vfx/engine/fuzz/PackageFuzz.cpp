// Any bytes as a .vfxpack: an import either fails and leaves the root empty, or succeeds with one
// new folder inside the root that holds only regular files and folders, within the limits.

#include "vfx/engine/package/VfxPackage.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    // Small limits keep each run quick; the checks are the same.
    constexpr vfx::PackageLimits limits{ 16, 1024 * 1024, 256 * 1024 };

    static const auto work = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                 .getChildFile ("kelvo-package-fuzz-" + juce::String ((int)getpid()));
    work.deleteRecursively();
    const auto package = work.getChildFile ("p.vfxpack");
    const auto root = work.getChildFile ("root");
    if (!root.createDirectory().wasOk() || !package.replaceWithData (data, size))
        return 0;

    juce::String imported;
    const auto message = vfx::importVfxPack (package, root, imported, limits);
    const auto items =
        root.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no);
    if (imported.isEmpty())
    {
        if (message.isEmpty() || !items.isEmpty())
            __builtin_trap();
    }
    else
    {
        const juce::File folder (imported);
        if (folder.getParentDirectory() != root)
            __builtin_trap();
        juce::int64 total = 0;
        for (const auto& item : items)
        {
            if (item.isSymbolicLink() || (item != folder && !item.isAChildOf (folder)))
                __builtin_trap();
            if (!item.isDirectory())
                total += item.getSize();
        }
        if (total > limits.maxTotalBytes)
            __builtin_trap();
    }
    work.deleteRecursively();
    return 0;
}
