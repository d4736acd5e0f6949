#include "audio/Recorder.h"

#include "core/ErrorReason.h"
#include "settings/Localisation.h"

#include <juce_events/juce_events.h>

#include <utility>

namespace
{
// Why a take's file could not be made, German for the translator.
// list_tr_texts: table
constexpr kelvo::ErrorReason takeFileReasons[] = {
    { "Der Datenträger ist voll.", kelvo::ErrorKind::noSpace },
    { "Die Datei oder ihr Ordner ist schreibgeschützt.", kelvo::ErrorKind::readOnly },
    { "Der Datenträger ist voll oder nicht beschreibbar.", kelvo::ErrorKind::ioError },
};

juce::String takeFileText (int error)
{
    const auto text = tr ("Aufnahmedatei konnte nicht angelegt werden");
    const char* reason = kelvo::reasonFor (error, takeFileReasons);
    return *reason == 0 ? text : text + ": " + tr (reason);
}
} // namespace

class Recorder::DiskWriter : public juce::TimeSliceClient
{
public:
    explicit DiskWriter (Recorder& r) : owner (r) {}
    int useTimeSlice() override { return owner.serviceTakes(); }

private:
    Recorder& owner;
};

Recorder::Recorder() : diskWriter (std::make_unique<DiskWriter> (*this)) {}

Recorder::~Recorder()
{
    // A left take not finished yet stays listed for the next start.
    cancelLeftTakes.store (true);
    if (leftTakes.joinable())
        leftTakes.join();
    stop();
    // The disk thread finishes the files; never killed: a thread that misses the time-out is
    // waited for.
    for (int step = 0;
         step * stopWaitStepMs < diskThreadStopMs && isClosing() && diskThread.isThreadRunning(); ++step)
        juce::Thread::sleep (stopWaitStepMs);
    if (isClosing() && diskThread.isThreadRunning())
    {
        juce::Logger::writeToLog ("Recorder: Disk-Thread reagiert nicht");
        while (isClosing())
            juce::Thread::sleep (stopWaitStepMs);
    }
    diskThread.removeTimeSliceClient (diskWriter.get());
    diskThread.signalThreadShouldExit();
    if (!diskThread.waitForThreadToExit (diskThreadStopMs))
    {
        juce::Logger::writeToLog ("Recorder: Disk-Thread reagiert nicht");
        diskThread.waitForThreadToExit (-1);
    }
    // A take the disk thread never got to is finished here.
    std::vector<std::unique_ptr<Take>> left;
    {
        const std::lock_guard<std::mutex> hold (takesLock);
        std::swap (left, takes);
    }
    for (const auto& t : left)
        closeTake (*t, t->told, journal.get());
}

void Recorder::useJournal (const juce::File& journalFile)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (journal != nullptr)
        return;
    auto made = std::make_unique<RecordingJournal> (journalFile);
    const auto left = made->entries();
    {
        const std::lock_guard<std::mutex> hold (takesLock);
        journal = std::move (made);
    }
    if (left.empty())
        return;
    finishingLeftTakes.store (true);
    leftTakes = std::thread (
        [this, left]
        {
            finishLeftTakes (left);
            finishingLeftTakes.store (false);
        });
}

void Recorder::finishLeftTakes (const std::vector<RecordingJournal::Entry>& left)
{
    using Outcome = RecordingFile::LeftOpen::Outcome;
    for (const auto& entry : left)
    {
        if (cancelLeftTakes.load())
            return;
        const auto done =
            RecordingFile::finishLeftOpen (entry.file, entry.device, entry.inode, &cancelLeftTakes);
        const auto path = entry.file.getFullPathName();
        switch (done.outcome)
        {
        case Outcome::finished:
        {
            const juce::String seconds (done.sampleRate > 0.0 ? (double)done.frames / done.sampleRate : 0.0,
                                        1);
            juce::Logger::writeToLog ("Recorder: Aufnahme nach Programmabbruch abgeschlossen (" + seconds +
                                      " s) -> " + path);
            const std::lock_guard<std::mutex> hold (takesLock);
            finishedLeftTakesUntold.add (entry.file.getFileName() + " (" + seconds + " s)");
            break;
        }
        case Outcome::removedEmpty:
            juce::Logger::writeToLog ("Recorder: Aufnahme nach Programmabbruch ohne Audio, entfernt -> " +
                                      path);
            break;
        case Outcome::missing:
            juce::Logger::writeToLog ("Recorder: offene Aufnahme nicht mehr vorhanden -> " + path);
            break;
        case Outcome::absent:
            // Listed still: the next start with the drive back finishes it.
            juce::Logger::writeToLog (
                juce::String::fromUTF8 (
                    "Recorder: Laufwerk der offenen Aufnahme nicht erreichbar, bleibt vorgemerkt -> ") +
                path);
            continue;
        case Outcome::notTheTake:
            juce::Logger::writeToLog (
                juce::String::fromUTF8 ("Recorder: offene Aufnahme nicht erkannt, unverändert gelassen -> ") +
                path);
            break;
        case Outcome::stillOpen:
            juce::Logger::writeToLog ("Recorder: offene Aufnahme wird noch geschrieben -> " + path);
            continue;
        case Outcome::failed:
            if (cancelLeftTakes.load())
                return;
            // Listed still: the next start tries again.
            juce::Logger::writeToLog (
                juce::String::fromUTF8 ("Recorder: offene Aufnahme nicht abschließbar -> ") + path);
            continue;
        }
        journal->remove (entry);
    }
}

juce::String Recorder::emptyTakeText()
{
    return tr ("Die Aufnahme enthält keine Audiodaten und wurde nicht gespeichert.");
}

void Recorder::closeTake (Take& take, bool told, RecordingJournal* listedIn)
{
    const auto kept = take.out->finish();
    const auto path = take.file.getFullPathName();
    if (kept > 0)
    {
        const double seconds = take.sampleRate > 0.0 ? (double)kept / take.sampleRate : 0.0;
        juce::Logger::writeToLog ("Recorder: Aufnahme beendet (" + juce::String (seconds, 1) + " s) -> " +
                                  path);
    }
    else
    {
        // A header without audio is no recording. Only the file this take made goes.
        take.out->removeFile();
        juce::Logger::writeToLog ("Recorder: Aufnahme ohne Audio verworfen -> " + path);
        if (!told)
        {
            const std::lock_guard<std::mutex> hold (takesLock);
            emptyTakeUntold = true;
        }
    }
    if (listedIn != nullptr && !listedIn->remove (take.listed))
        juce::Logger::writeToLog ("Recorder: Liste offener Aufnahmen nicht schreibbar");
}

juce::File Recorder::makeRecordingFile (const juce::File& folder, juce::Time time,
                                        const juce::String& extension)
{
    const auto first = folder.getChildFile ("Kelvo " + time.formatted ("%Y-%m-%d %H.%M.%S") + extension);
    auto candidate = first;
    for (int n = 2; candidate.exists(); ++n)
        candidate = numberedName (first, n);
    return candidate;
}

juce::File Recorder::numberedName (const juce::File& file, int n)
{
    return file.getSiblingFile (file.getFileNameWithoutExtension() + " (" + juce::String (n) + ")" +
                                file.getFileExtension());
}

juce::String Recorder::start (const juce::File& target, double sampleRate)
{
    JUCE_ASSERT_MESSAGE_THREAD
    stop();

    if (sampleRate <= 0.0)
        return tr ("Kein aktives Audiogerät");

    if (!target.getParentDirectory().createDirectory())
        return tr ("Aufnahmeordner konnte nicht angelegt werden");

    // Each name is listed before its file is made, so that a run killed at any point leaves
    // nothing the next start does not settle; a name that is taken is left as it is.
    std::unique_ptr<RecordingFile> out;
    juce::File made;
    RecordingJournal::Entry listed;
    bool isListed = false;
    for (int n = 1; n <= maxTakeNames && out == nullptr; ++n)
    {
        const auto candidate = n == 1 ? target : numberedName (target, n);
        isListed = false;
        listed = {};
        if (journal != nullptr)
        {
            const auto before = RecordingJournal::beforeMaking (candidate);
            isListed = before.has_value() && journal->add (*before);
            if (isListed)
                listed = *before;
            else
                juce::Logger::writeToLog ("Recorder: Liste offener Aufnahmen nicht schreibbar");
        }
        RecordingFile::Problem problem{};
        int error = 0;
        out = RecordingFile::create (candidate, sampleRate, problem, error);
        if (out != nullptr)
        {
            made = candidate;
            break;
        }
        if (isListed)
            journal->remove (listed);
        if (problem == RecordingFile::Problem::writerFailed)
            return tr ("Audio-Writer konnte nicht erstellt werden");
        if (problem != RecordingFile::Problem::nameTaken)
            return takeFileText (error);
    }
    if (out == nullptr)
        return takeFileText (0);

    while (heldAfterCreatingForTest.load())
        juce::Thread::sleep (stopWaitStepMs);
    if (isListed)
    {
        const RecordingJournal::Entry identified{ made, out->getDevice(), out->getInode() };
        if (!journal->replace (listed, identified))
            juce::Logger::writeToLog ("Recorder: Liste offener Aufnahmen nicht schreibbar");
        listed = identified;
    }

    auto take = std::make_unique<Take>();
    take->out = std::move (out);
    take->file = made;
    take->listed = listed;
    take->sampleRate = sampleRate;
    take->lastHeaderMs = juce::Time::getMillisecondCounter();
    auto* published = take.get();
    {
        const std::lock_guard<std::mutex> hold (takesLock);
        takes.push_back (std::move (take));
    }
    if (!diskThread.isThreadRunning())
    {
        diskThread.addTimeSliceClient (diskWriter.get());
        diskThread.startThread();
    }

    file = made;
    recordedSamples.store (0);
    droppedBlocks.store (0);
    recordingRate.store (sampleRate);
    failureShown = false;
    active.exchange (published);

    juce::Logger::writeToLog ("Recorder: Aufnahme gestartet -> " + made.getFullPathName());
    return {};
}

void Recorder::stop()
{
    auto* take = active.exchange (nullptr);
    if (take == nullptr)
        return;

    // The take may only go to the disk thread once the audio thread has left it. It never stays
    // inside for long; should it still be there after the usual wait, say so and wait on.
    active.waitUntilUnused (stopWaitSteps * stopWaitStepMs, "Recorder: Audio-Thread noch im Writer, warte");

    // The disk thread writes the rest and closes the file.
    const std::lock_guard<std::mutex> hold (takesLock);
    take->closing = true;
}

bool Recorder::isClosing() const
{
    const std::lock_guard<std::mutex> hold (takesLock);
    for (const auto& t : takes)
        if (t->closing)
            return true;
    return false;
}

bool Recorder::isRecording() const noexcept
{
    const auto* take = active.load (std::memory_order_acquire);
    return take != nullptr && !take->failed.load (std::memory_order_relaxed);
}

juce::String Recorder::takeFailure()
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto* take = active.load (std::memory_order_acquire);
    if (take != nullptr && take->failed.load() && !failureShown)
    {
        failureShown = true;
        const bool nothingKept = take->keptNothing.load();
        {
            const std::lock_guard<std::mutex> hold (takesLock);
            take->told = true;
        }
        stop();
        const auto text =
            tr ("Aufnahme angehalten: Die Datei ließ sich nicht weiterschreiben (Datenträger voll?).");
        return nothingKept ? text + "\n\n" + emptyTakeText() : text;
    }
    // A take stopped by the user, or ended by a new one, that held no audio.
    const std::lock_guard<std::mutex> hold (takesLock);
    if (std::exchange (emptyTakeUntold, false))
        return emptyTakeText();
    // The window would say nothing of a take the last run left open.
    if (!finishedLeftTakesUntold.isEmpty())
        return tr ("Nach dem Programmabbruch abgeschlossene Aufnahme: ") +
               std::exchange (finishedLeftTakesUntold, {}).joinIntoString (", ");
    return {};
}

void Recorder::write (const float* left, const float* right, int numSamples) noexcept
{
    // Audio thread: copies into the take's FIFO, never waits; a block without room is dropped.
    const auto take = active.use(); // see stop()
    if (take && !take->failed.load (std::memory_order_relaxed) && numSamples > 0)
    {
        const float* from[] = { left, right };
        if (take->fifo.write (from, numSamples, kelvo::SpscAudioRing::Fit::whole) == 0)
            droppedBlocks.fetch_add (1, std::memory_order_relaxed);
        else
            recordedSamples.fetch_add (numSamples, std::memory_order_relaxed);
    }
}

bool Recorder::drain (Take& take)
{
    // A run the file refuses stays in the FIFO.
    bool written = true;
    take.fifo.readInPlace (take.fifo.numReady(),
                           [&] (const float* const* channels, int size)
                           {
                               written = take.out->write (channels, size);
                               return written;
                           });
    return written;
}

int Recorder::serviceTakes()
{
    // Disk thread. The list changes only here (removal) and on the message thread (new takes,
    // the closing mark), so pointers taken under the lock stay valid outside it.
    if (diskPausedForTest.load())
        return diskIntervalMs;
    struct Current
    {
        Take* take;
        bool closing, told;
    };
    std::vector<Current> current;
    RecordingJournal* listedIn = nullptr;
    {
        const std::lock_guard<std::mutex> hold (takesLock);
        for (const auto& t : takes)
            current.push_back ({ t.get(), t->closing, t->told });
        listedIn = journal.get();
    }

    std::vector<Take*> finished;
    const auto now = juce::Time::getMillisecondCounter();
    for (const auto [take, closing, told] : current)
    {
        if (!take->failed.load() && !drain (*take))
        {
            // Known before the failure is: the message says whether anything was kept.
            take->keptNothing.store (take->out->wholeFrames() == 0);
            take->failed.store (true);
            juce::Logger::writeToLog ("Recorder: Schreibfehler, Aufnahme angehalten -> " +
                                      take->file.getFullPathName());
        }
        if (!take->failed.load() && !headerHeldForTest.load() &&
            now - take->lastHeaderMs >= (juce::uint32)headerRewriteMs)
        {
            // A program that is killed leaves a file that plays up to here.
            take->out->refresh();
            take->lastHeaderMs = now;
        }
        if (closing)
        {
            closeTake (*take, told, listedIn);
            finished.push_back (take);
        }
    }

    if (!finished.empty())
    {
        const std::lock_guard<std::mutex> hold (takesLock);
        takes.erase (std::remove_if (takes.begin(), takes.end(),
                                     [&] (const auto& t) {
                                         return std::find (finished.begin(), finished.end(), t.get()) !=
                                                finished.end();
                                     }),
                     takes.end());
    }
    return diskIntervalMs;
}
