#pragma once

// A read-only view of a folder in place, as a read-only disk gives it: the folder bind-mounted onto
// itself (or onto another folder) and remounted read-only. Needs the right to mount (root, as the
// tests run in CI); isReadOnly() tells whether it could be made. Unmounted when it goes.

#include <juce_core/juce_core.h>

#include <string>
#include <sys/mount.h>

namespace kelvotest
{
class ReadOnlyView
{
public:
    ReadOnlyView (const juce::File& from, const juce::File& at) : path (at.getFullPathName().toStdString())
    {
        mounted = ::mount (from.getFullPathName().toRawUTF8(), path.c_str(), nullptr, MS_BIND, nullptr) == 0;
        readOnly = mounted &&
                   ::mount (nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
    }
    explicit ReadOnlyView (const juce::File& folder) : ReadOnlyView (folder, folder) {}
    ~ReadOnlyView()
    {
        if (mounted)
            ::umount2 (path.c_str(), MNT_DETACH);
    }
    ReadOnlyView (const ReadOnlyView&) = delete;
    ReadOnlyView& operator= (const ReadOnlyView&) = delete;

    bool isReadOnly() const noexcept { return readOnly; }

private:
    std::string path;
    bool mounted = false, readOnly = false;
};
} // namespace kelvotest
