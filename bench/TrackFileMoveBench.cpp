// Moving a 200 MB track file from the disk to tmpfs (/dev/shm), another file system, so that a
// move is a copy and a delete. Measured: juce::File::moveFileTo on the calling thread, the time
// the library panel's mover holds its caller (the rename attempt and the hand-over to its worker),
// and the mover's whole move until its completion arrives on the message thread. The source is
// written fresh before each run and sits in the page cache, so the figures are a best case for
// the disk side. Needs /dev/shm on another file system than the build folder's temp folder.

#include "ui/library/TrackFileMover.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>

namespace
{
constexpr juce::int64 fileBytes = 200LL * 1024 * 1024;
constexpr int chunkBytes = 1 << 20;

juce::File sourceFolder()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kelvo_move_bench");
}
juce::File targetFolder()
{
    return juce::File ("/dev/shm").getChildFile ("kelvo_move_bench");
}

juce::File writeSource()
{
    const auto file = sourceFolder().getChildFile ("track.bin");
    sourceFolder().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file, chunkBytes);
    juce::HeapBlock<char> chunk ((size_t)chunkBytes);
    juce::Random random (1);
    for (int i = 0; i < chunkBytes; ++i)
        chunk[i] = (char)random.nextInt (256);
    for (juce::int64 written = 0; written < fileBytes; written += chunkBytes)
        out.write (chunk.get(), (size_t)chunkBytes);
    out.flush();
    return file;
}

bool onAnotherFileSystem()
{
    struct stat a
    {
    }, b{};
    sourceFolder().createDirectory();
    return ::stat ("/dev/shm", &a) == 0 && ::stat (sourceFolder().getFullPathName().toRawUTF8(), &b) == 0 &&
           a.st_dev != b.st_dev;
}

void BM_JuceMoveFileToTmpfs (benchmark::State& state)
{
    if (!onAnotherFileSystem())
    {
        state.SkipWithError ("/dev/shm is not another file system");
        return;
    }
    targetFolder().createDirectory();
    const auto target = targetFolder().getChildFile ("track.bin");
    for (auto _ : state)
    {
        state.PauseTiming();
        const auto source = writeSource();
        target.deleteFile();
        state.ResumeTiming();
        if (!source.moveFileTo (target))
            state.SkipWithError ("move failed");
    }
    target.deleteFile();
    state.SetBytesProcessed (state.iterations() * fileBytes);
}

// Manual time: the caller's share, with the whole move as a counter.
void BM_MoverToTmpfs (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI init;
    if (!onAnotherFileSystem())
    {
        state.SkipWithError ("/dev/shm is not another file system");
        return;
    }
    targetFolder().createDirectory();
    const auto target = targetFolder().getChildFile ("track.bin");
    double wholeMs = 0.0;
    for (auto _ : state)
    {
        const auto source = writeSource();
        target.deleteFile();
        TrackFileMover mover;
        bool finished = false, moved = false;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        mover.move (source, target,
                    [&] (int error)
                    {
                        finished = true;
                        moved = error == 0;
                    });
        const auto handedOver = juce::Time::getMillisecondCounterHiRes();
        while (!finished)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        wholeMs += juce::Time::getMillisecondCounterHiRes() - start;
        if (!moved)
            state.SkipWithError ("move failed");
        state.SetIterationTime ((handedOver - start) / 1000.0);
    }
    target.deleteFile();
    state.counters["wholeMoveMs"] = benchmark::Counter (wholeMs / (double)state.iterations());
}
} // namespace

BENCHMARK (BM_JuceMoveFileToTmpfs)->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (BM_MoverToTmpfs)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (5);

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    sourceFolder().deleteRecursively();
    targetFolder().deleteRecursively();
    return 0;
}
