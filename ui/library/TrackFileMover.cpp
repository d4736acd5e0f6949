#include "ui/library/TrackFileMover.h"

#include "audiofile/AudioFileAccess.h"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>

namespace
{
constexpr int copyChunkBytes = 1 << 20;
} // namespace

TrackFileMover::~TrackFileMover()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        cancelled = true;
        jobs.clear();
    }
    wake.notify_all();
    if (worker.joinable())
        worker.join();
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
        done (error == 0);
        return;
    }
    {
        const std::lock_guard<std::mutex> guard (lock);
        jobs.push_back ({ from, to, std::move (done) });
        ++pending;
    }
    if (!worker.joinable())
        worker = std::thread ([this] { run(); });
    wake.notify_all();
}

bool TrackFileMover::busy() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return pending > 0;
}

bool TrackFileMover::copyThenDelete (const juce::File& from, const juce::File& to,
                                     const std::atomic<bool>& cancel)
{
    const auto part = to.getSiblingFile ("." + to.getFileName() + ".kelvo-move");
    part.deleteFile();
    bool ok = false;
    {
        // A track swapped for a FIFO or device is not copied: reading it would never end.
        auto in = audiofile::openRegularFile (from);
        juce::FileOutputStream out (part, copyChunkBytes);
        if (in != nullptr && out.openedOk())
        {
            juce::HeapBlock<char> buffer ((size_t)copyChunkBytes);
            ok = true;
            const auto size = in->getTotalLength();
            while (!in->isExhausted())
            {
                const int n = in->read (buffer.get(), copyChunkBytes);
                if (n <= 0 || cancel.load() || !out.write (buffer.get(), (size_t)n))
                {
                    ok = n == 0 && !cancel.load();
                    break;
                }
            }
            out.flush();
            // A file that shrank while it was copied reads short: the copy is incomplete.
            ok = ok && out.getStatus().wasOk() && in->getPosition() == size;
        }
    }
    if (ok)
    {
        part.setLastModificationTime (from.getLastModificationTime());
        ok = renameNoReplace (part, to) == 0;
    }
    if (!ok)
    {
        part.deleteFile();
        return false;
    }
    if (!from.deleteFile())
    {
        to.deleteFile(); // the source stays where it was: no second copy
        return false;
    }
    return true;
}

void TrackFileMover::run()
{
    for (;;)
    {
        Job job;
        {
            std::unique_lock<std::mutex> guard (lock);
            wake.wait (guard, [this] { return cancelled.load() || !jobs.empty(); });
            if (cancelled)
                return;
            job = std::move (jobs.front());
            jobs.pop_front();
        }
        const bool moved = copyThenDelete (job.from, job.to, cancelled);
        {
            const std::lock_guard<std::mutex> guard (lock);
            if (cancelled)
                return;
            --pending;
        }
        juce::MessageManager::callAsync ([done = std::move (job.done), moved] { done (moved); });
    }
}
