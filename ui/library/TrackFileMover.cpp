#include "ui/library/TrackFileMover.h"

#include "audiofile/AudioFileAccess.h"
#include "core/FileCopy.h"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

namespace
{
bool isSameFileAsBefore (const juce::File& file, const struct stat& before)
{
    struct stat now
    {
    };
    return ::stat (file.getFullPathName().toRawUTF8(), &now) == 0 && now.st_dev == before.st_dev &&
           now.st_ino == before.st_ino && now.st_size == before.st_size &&
           now.st_mtim.tv_sec == before.st_mtim.tv_sec && now.st_mtim.tv_nsec == before.st_mtim.tv_nsec;
}
} // namespace

TrackFileMover::~TrackFileMover()
{
    cancelled = true; // a running copy stops and leaves no completion
    worker.reset();   // queued moves are dropped unrun
}

int TrackFileMover::renameNoReplace (const juce::File& from, const juce::File& to)
{
    const juce::String src (from.getFullPathName()), dst (to.getFullPathName());
    if (::renameat2 (AT_FDCWD, src.toRawUTF8(), AT_FDCWD, dst.toRawUTF8(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without the flag: look first, then rename.
    if (to.exists())
        return EEXIST;
    return ::rename (src.toRawUTF8(), dst.toRawUTF8()) == 0 ? 0 : errno;
}

void TrackFileMover::move (const juce::File& from, const juce::File& to, Done done)
{
    const int error = renameNoReplace (from, to);
    if (error != EXDEV)
    {
        done (error);
        return;
    }
    if (worker == nullptr)
        worker = std::make_unique<kelvo::BackgroundWorker> ("Track-Verschieben",
                                                            kelvo::BackgroundWorker::AtStop::dropWaiting);
    ++pending;
    worker->post (
        [this, from, to, done = std::move (done)]() mutable
        {
            if (cancelled)
                return;
            const int error = copyThenDelete (from, to, cancelled);
            if (cancelled)
                return;
            --pending;
            juce::MessageManager::callAsync ([done = std::move (done), error] { done (error); });
        });
}

bool TrackFileMover::busy() const
{
    return pending.load() > 0;
}

int TrackFileMover::copyThenDelete (const juce::File& from, const juce::File& to,
                                    const std::atomic<bool>& cancel, const std::function<void()>& afterCopy)
{
    const auto part = kelvo::hiddenSiblingOf (to, ".kelvo-move");
    part.deleteFile();
    struct stat before
    {
    };
    // A track swapped for a FIFO or device is not copied: reading it would never end.
    int error = audiofile::isRegularFile (from) && ::stat (from.getFullPathName().toRawUTF8(), &before) == 0
                    ? kelvo::copyFileChecked (from, part, &cancel)
                    : EINVAL;
    if (error == 0)
    {
        part.setLastModificationTime (from.getLastModificationTime());
        error = renameNoReplace (part, to);
    }
    if (error != 0)
    {
        part.deleteFile();
        return error;
    }
    if (afterCopy != nullptr)
        afterCopy();
    // A file that a tag save (or anything else) replaced or changed during the copy stays: the
    // copy holds what it was before.
    if (!isSameFileAsBefore (from, before))
    {
        to.deleteFile();
        return ESTALE;
    }
    if (!from.deleteFile())
    {
        error = errno != 0 ? errno : EIO;
        to.deleteFile(); // the source stays where it was: no second copy
        return error;
    }
    return 0;
}
