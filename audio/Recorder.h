#pragma once

#include "audio/RecordingFile.h"
#include "audio/RecordingJournal.h"
#include "core/realtime/InFlightPointer.h"
#include "core/realtime/SpscRing.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Records the final master to a 24-bit stereo WAV or FLAC file. The audio thread copies each
// sub-block into a lock-free FIFO of the running take; the "Recorder Disk" thread drains it
// into the file, brings the file up to date every few seconds (so a killed program still leaves
// a readable file: a WAV with the length so far in its header, a FLAC whose header leaves the
// length open, up to its last whole frame), and closes the file when the take ends. A take the
// disk refuses (full) keeps what is whole on disk, with a header that names exactly that; a take
// that keeps no audio at all leaves no file, and the user is told. With a journal (useJournal),
// every open take is listed in it, so that the next start finishes a take whose program was
// killed.
//
// Threads: start(), stop() and takeFailure() run on the message thread, write() on the audio
// thread, which neither locks nor waits: a block the FIFO has no room for is dropped and
// counted. The active take is an in-flight pointer: stop() withdraws it and hands the take to
// the disk thread only once the audio thread has left it.
// The message thread and the disk thread share the list of takes under a lock of their own.
// Takes a killed run left open are finished on a thread of their own.
class Recorder
{
public:
    static constexpr int fifoSamples = 262144; // per channel: about 5.5 s at 48 kHz
    static constexpr int bitsPerSample = RecordingFile::bitsPerSample;
    static constexpr int numChannels = RecordingFile::numChannels;
    static constexpr int stopWaitStepMs = 1;
    static constexpr int stopWaitSteps = 200;
    static constexpr int diskThreadStopMs = 3000;
    static constexpr int diskIntervalMs = 10;
    static constexpr int headerRewriteMs = 2000;
    static constexpr const char* journalFileName = "open-recordings.json";
    // Names tried for one take when the one asked for is taken: " (2)", " (3)", ...
    static constexpr int maxTakeNames = 1000;

    Recorder();
    ~Recorder();

    // Message thread. Returns an empty text on success, else the German error text. The take
    // never replaces a file: when the name is taken (another run's take in the same second, any
    // other file) it gets the first free name with " (2)", " (3)", ...; getFile() tells which.
    juce::String start (const juce::File& file, double sampleRate);
    // Message thread; does nothing without a running recording. The file is finished and
    // closed on the disk thread; isClosing() tells when that is done.
    void stop();
    bool isClosing() const;

    // Audio thread, once per sub-block.
    void write (const float* left, const float* right, int numSamples) noexcept;

    // A take that could not be written (a full disk) no longer records.
    bool isRecording() const noexcept;
    std::int64_t getRecordedSamples() const noexcept
    {
        return recordedSamples.load (std::memory_order_relaxed);
    }
    // Blocks of the running or last take that found the FIFO full (the disk behind) and are
    // missing from the file.
    std::int64_t getDroppedBlocks() const noexcept { return droppedBlocks.load (std::memory_order_relaxed); }
    double getSampleRate() const noexcept { return recordingRate.load (std::memory_order_relaxed); }
    juce::File getFile() const { return file; }

    // Message thread: once, the text of a write error that ended the running take (it is
    // stopped then), that a take ended without audio and left no file, or that takes a killed run
    // left open were finished at this start (with their names); empty otherwise.
    juce::String takeFailure();

    // Message thread, once at start-up before the first take: from now on every take is listed
    // in journalFile while it is open. The takes a killed run left listed there are finished
    // (cut to their whole frames, with a header that names them, or removed when they hold
    // none), each with a log line; isFinishingLeftTakes() tells when that is done.
    void useJournal (const juce::File& journalFile);
    bool isFinishingLeftTakes() const noexcept { return finishingLeftTakes.load(); }

    // "Kelvo " + the local time + extension in folder; a name that is taken (a second recording
    // within the same second) gets " (2)", " (3)", ... so no recording overwrites another.
    static juce::File makeRecordingFile (const juce::File& folder, juce::Time time,
                                         const juce::String& extension);
    // The file's name with " (n)" before its extension.
    static juce::File numberedName (const juce::File& file, int n);

private:
    friend struct RecorderTestAccess;

    struct Take
    {
        std::unique_ptr<RecordingFile> out;
        juce::File file;
        RecordingJournal::Entry listed; // as the journal lists it (when it does)
        double sampleRate = 0.0;
        kelvo::SpscAudioRing fifo{ numChannels, fifoSamples };
        std::atomic<bool> failed{ false };
        bool closing = false;                   // under the takes lock: no more audio comes
        bool told = false;                      // under the takes lock: the user heard of its failure
        std::atomic<bool> keptNothing{ false }; // no whole frame was on disk when it failed
        juce::uint32 lastHeaderMs = 0;
    };

    class DiskWriter;
    // Disk thread: writes what waits in a take's FIFO; false when the file refused it.
    static bool drain (Take& take);
    int serviceTakes();
    // Disk thread, or the destructor: finishes the take's file and says what it holds.
    void closeTake (Take& take, bool told, RecordingJournal* listedIn);
    void finishLeftTakes (const std::vector<RecordingJournal::Entry>& left);
    static juce::String emptyTakeText();

    std::unique_ptr<DiskWriter> diskWriter;
    juce::TimeSliceThread diskThread{ "Recorder Disk" };

    mutable std::mutex takesLock; // message thread and disk thread only
    std::vector<std::unique_ptr<Take>> takes;
    kelvo::InFlightPointer<Take> active; // counts the audio thread's writes inside the take
    juce::File file;
    std::atomic<std::int64_t> recordedSamples{ 0 };
    std::atomic<std::int64_t> droppedBlocks{ 0 };
    std::atomic<double> recordingRate{ 0.0 };
    std::atomic<bool> diskPausedForTest{ false };
    std::atomic<bool> headerHeldForTest{ false };
    std::atomic<bool> heldAfterCreatingForTest{ false };
    bool failureShown = false;
    bool emptyTakeUntold = false; // under the takes lock
    // Takes a killed run left open and this start finished, not told yet (under the takes lock).
    juce::StringArray finishedLeftTakesUntold;

    std::unique_ptr<RecordingJournal> journal; // set once, under the takes lock
    std::thread leftTakes;
    std::atomic<bool> finishingLeftTakes{ false };
    std::atomic<bool> cancelLeftTakes{ false };

    JUCE_DECLARE_NON_COPYABLE (Recorder)
};
