#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

// One take's file, 24-bit stereo WAV or FLAC, written straight to its descriptor so that the
// bytes on disk are always known: a write the disk refuses half-way (full disk, size limit) is
// counted to the byte. finish() then cuts the file to its whole frames and writes the header
// over bytes written at the start, so the file names exactly what it holds and every reader
// opens it. The take holds a lock on its file while it is open, so that a take another run
// still writes is never mistaken for one a killed run left behind. Disk thread only
// (construction on the message thread); finishLeftOpen() on any thread.
class RecordingFile
{
public:
    static constexpr int numChannels = 2;
    static constexpr int bitsPerSample = 24;
    static constexpr int wavFrameBytes = numChannels * bitsPerSample / 8;
    static constexpr int wavHeaderBytes = 80;

    enum class Problem
    {
        none,
        nameTaken,   // something is under the name already: it stays as it is
        fileFailed,  // the file could not be made, or its header did not fit on the disk
        writerFailed // the encoder could not be set up
    };

    // Makes a new file under the name, never one that is there already (another run's take, a
    // user's file, a link). ".flac" (any case) gives FLAC, anything else WAV. Null on failure,
    // with the problem and the system's error (errno, 0 when there was none); no file is left
    // behind then.
    static std::unique_ptr<RecordingFile> create (const juce::File& file, double sampleRate, Problem& problem,
                                                  int& error);
    virtual ~RecordingFile();

    // The take's file as it was made.
    std::uint64_t getDevice() const noexcept { return device; }
    std::uint64_t getInode() const noexcept { return inode; }
    // Removes the take's file, only while its name still leads to the file this take made.
    bool removeFile() const;

    // Appends samples; false once the file refused a write (nothing more is written then).
    virtual bool write (const float* const* channels, int numSamples) = 0;
    // The header names what is on disk now, so a killed program leaves a readable file.
    virtual void refresh() = 0;
    // Ends the file and closes it; returns the sample frames it holds.
    virtual std::int64_t finish() = 0;
    // The frames that are whole on disk now (for FLAC: in frames the encoder has written).
    virtual std::int64_t wholeFrames() const = 0;

    bool hasFailed() const noexcept { return failed; }

    // The WAV header for a given number of frames: RIFF, or RF64 past what 32 bits can count.
    static juce::MemoryBlock wavHeader (std::int64_t frames, double sampleRate);

    // A take that a killed run left open: cut to its whole frames, with a header that names
    // exactly them (for FLAC the whole frames are those libFLAC decodes without an error; the
    // audio's signature is left unknown). A take without a whole frame is removed. The file must
    // still be the one the take wrote (device and inode as listed); anything else is left as it
    // is. Inode 0 names a take listed before its file was made: a file of its device under the
    // name is taken for it only when it holds one of these headers and no audio (the run was
    // killed before any came), and is then removed. cancel (when set) stops a long FLAC scan with
    // the file untouched.
    struct LeftOpen
    {
        enum class Outcome
        {
            finished,
            removedEmpty,
            missing,    // nothing under the name, on the drive the take was made on
            absent,     // that drive is not there (the name's folder is missing, or on another
                        // device): try again when it is back
            notTheTake, // another file under the name, or not one of these takes
            stillOpen,  // another run holds the take's lock
            failed      // could not be read, cut or written (or cancelled): try again later
        };
        Outcome outcome = Outcome::failed;
        std::int64_t frames = 0;
        double sampleRate = 0.0;
    };
    static LeftOpen finishLeftOpen (const juce::File& file, std::uint64_t device, std::uint64_t inode,
                                    const std::atomic<bool>* cancel = nullptr);

protected:
    explicit RecordingFile (int descriptor) : fd (descriptor) {}

    // Appends at the end; on a refused write the bytes that did land are counted.
    bool append (const void* data, size_t bytes);
    // Over bytes already written: needs no new room on the disk.
    bool overwrite (std::int64_t position, const void* data, size_t bytes);
    void cutTo (std::int64_t length);
    void syncAndClose();
    void closeFile();

    int fd = -1;
    std::int64_t end = 0; // bytes on disk
    bool failed = false;
    int lastError = 0; // errno of the write the disk refused
    std::string path;
    std::uint64_t device = 0, inode = 0;

    JUCE_DECLARE_NON_COPYABLE (RecordingFile)
};
