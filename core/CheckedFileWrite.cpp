#include "core/CheckedFileWrite.h"

#include "core/RegularFile.h"

namespace kelvo
{
bool writeWholeFileChecked (const juce::File& file, const void* data, size_t size)
{
    if (file.getFullPathName().isEmpty())
        return false;
    // Deleting a device as root would remove it from the system.
    if (file.isSymbolicLink() || file.isDirectory() || isRegularFile (file))
        file.deleteFile();

    // Unbuffered: every write's result is the system's answer, also for a short write that
    // reports no error, which a buffered flush would not pass on.
    juce::FileOutputStream out (file, 0);
    if (!out.openedOk())
        return false;
    const auto written = size == 0 || out.write (data, size);
    // The flush syncs the file to disk, where a full disk shows at the latest; a device that
    // took every byte may still refuse the sync (/dev/null), which is no failure.
    out.flush();
    return written && (out.getStatus().wasOk() || !isRegularFile (file));
}
} // namespace kelvo
