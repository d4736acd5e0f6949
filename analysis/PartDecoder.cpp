/*
 * Decodes a track in parts on several threads and reports as final only the stretch that is shown
 * to join up from the start. A reader that jumps into the middle first reads a lead-in, whose last
 * samples must equal the end of the part before it bit for bit. run starts the threads, takePart
 * and readBody decode the parts, advance moves the final position forward under the lock, and redo
 * then decodes again, in order, what did not join. Blocks reach the sink before their seam is
 * checked, so a redone part can be delivered twice.
 */
#include "analysis/PartDecoder.h"

#include "audiofile/JumpingReader.h"

#include <algorithm>
#include <cstring>

namespace
{
// As often as the decode from the start reports progress and tells the stages how far it got.
constexpr int progressEveryBlocks = 48;
constexpr int blocksPerPublish = 64;

std::int64_t roundUpToBlock (std::int64_t samples)
{
    return (samples + PartDecoder::blockSize - 1) / PartDecoder::blockSize * PartDecoder::blockSize;
}

// Copies the samples of [from, to) that fall into the block at position into window, whose
// first sample is windowStart and which holds size samples of each channel in a row.
void keepWindow (const juce::AudioBuffer<float>& block, std::int64_t position, int count,
                 std::int64_t windowStart, int size, std::vector<float>& window)
{
    // Clips the block to the window. Without an overlap from is not below to and nothing is
    // copied, which also keeps a negative length out of the size_t cast.
    const auto from = std::max (position, windowStart);
    const auto to = std::min (position + count, windowStart + size);
    for (int ch = 0; ch < block.getNumChannels() && from < to; ++ch)
        std::copy_n (block.getReadPointer (ch, (int)(from - position)), (size_t)(to - from),
                     window.data() + (size_t)ch * (size_t)size + (size_t)(from - windowStart));
}
} // namespace

struct PartDecoder::Part
{
    enum class Seam
    {
        open,
        matched,
        differs
    };

    std::int64_t start = 0, end = 0;
    // All guarded by the decoder's lock.
    int head = -1;          // where the reader that decodes this part came in; -1: not taken yet
    bool jumpedIn = false;  // that reader jumped in there, so the seam before head must match
    Seam seam = Seam::open; // of a part where a reader jumped in
    std::int64_t decoded = 0;
    bool complete = false;
    bool broken = false;       // its reader failed or could not get there: decode it again
    std::vector<float> leadIn; // the lead-in's last samples, each channel in a row
    bool leadInReady = false;
    std::vector<float> tail; // the part's last seam samples, each channel in a row
    std::unique_ptr<juce::AudioFormatReader> readerAfter; // a reader left right after this part
};

// One reader going from part to part on one thread.
class PartDecoder::Chain
{
public:
    std::unique_ptr<juce::AudioFormatReader> reader;
    int lastPart = -1; // the part the reader ended after
    int head = -1;
    bool jumpedIn = false;
};

PartDecoder::Settings PartDecoder::settingsFor (double sampleRate, int threads)
{
    Settings s;
    s.parts = std::max (threads, 1);
    s.minPartSamples = (std::int64_t) (sampleRate * minPartSeconds);
    s.leadInSamples = (std::int64_t) (sampleRate * leadInSeconds);
    return s;
}

PartDecoder::PartDecoder (std::unique_ptr<juce::AudioFormatReader> firstReader, ReaderSource readers,
                          std::int64_t samples, Settings chosen)
    : first (std::move (firstReader)), source (std::move (readers)),
      length (std::max<std::int64_t> (samples, 0)), settings (chosen)
{
    jassert (first != nullptr);
    channels = first != nullptr && first->numChannels >= 2 ? 2 : 1;
    settings.seamSamples = std::max (settings.seamSamples, 0);
    settings.leadInSamples = roundUpToBlock (std::max<std::int64_t> (settings.leadInSamples, 0));
    if (length == 0)
        return;

    // Every part starts on the block grid of a decode from the start, and every part but the
    // last is long enough to hold a whole seam.
    const auto minPart = roundUpToBlock (
        std::max ({ settings.minPartSamples, (std::int64_t)settings.seamSamples, (std::int64_t)blockSize }));
    auto count = (std::int64_t)std::clamp<std::int64_t> (settings.parts, 1,
                                                         std::max<std::int64_t> (length / minPart, 1));
    // Rounding up to blocks can use up the track in fewer parts, so the count is worked out again.
    // With blocks of 100, a seam of 150, 1000 samples and four parts wanted, 250 becomes 300 and
    // the last part would hold 100, less than a seam; it is merged, leaving 0-300, 300-600 and
    // 600-1000.
    partSamples = std::max (roundUpToBlock ((length + count - 1) / count), minPart);
    count = (length + partSamples - 1) / partSamples;
    if (count > 1 && length - (count - 1) * partSamples < settings.seamSamples)
        --count;
    for (std::int64_t i = 0; i < count; ++i)
    {
        auto part = std::make_unique<Part>();
        part->start = i * partSamples;
        part->end = i == count - 1 ? length : (i + 1) * partSamples;
        parts.push_back (std::move (part));
    }
}

PartDecoder::~PartDecoder() = default;

bool PartDecoder::askCancel()
{
    if (stopped())
        return true;
    if (*shouldCancel && (*shouldCancel)())
    {
        // Each decoding thread asks between blocks, so the query must stand calls from several
        // threads at once; stop then ends the others too.
        cancelled.store (true);
        stop.store (true);
    }
    return stopped();
}

std::unique_ptr<juce::AudioFormatReader> PartDecoder::openExtraReader()
{
    if (!source)
        return nullptr;
    auto reader = source();
    // A reader that sees another track than the first one did is no use.
    if (reader == nullptr || reader->lengthInSamples != firstLength || reader->sampleRate != firstRate ||
        reader->numChannels != firstChannels)
        return nullptr;
    return reader;
}

PartDecoder::Report PartDecoder::run (AnalysisWorkers* workers, const Sink& sinkTo,
                                      const FinalCallback& final, const ProgressCallback& progress,
                                      const CancelQuery& cancel)
{
    sink = &sinkTo;
    onFinal = &final;
    onProgress = &progress;
    shouldCancel = &cancel;
    caller = std::this_thread::get_id();
    if (first != nullptr)
    {
        // Noted before takePart moves the first reader away; openExtraReader checks later readers
        // against these.
        firstLength = first->lengthInSamples;
        firstRate = first->sampleRate;
        firstChannels = first->numChannels;
    }

    Report report;
    report.parts = (int)parts.size();
    if (first == nullptr && !parts.empty())
        return report;

    // The caller takes the first part, so that the progress it reports starts at the start.
    nextPart.store (1);
    // One thread per part at most, counting the caller. With a single thread one reader goes
    // through the parts in turn and no seam arises, unless freshReaderEveryPart is set.
    const int threads = workers == nullptr ? 1 : std::min ((int)parts.size(), workers->getWorkerCount() + 1);
    if (threads <= 1)
        decodeParts (0);
    else
        workers->forEachBesideOnly ([this] { decodeParts (0); }, threads - 1,
                                    [this] (int) { decodeParts (-1); });

    if (!stopped() && !redo())
        stop.store (true);

    // Cancelled is asked first because a cancel sets stop too, which would otherwise read as a
    // failure.
    if (cancelled.load())
        report.outcome = Outcome::cancelled;
    else if (readFailed.load() || stopped())
        report.outcome = Outcome::failed;
    else
        report.outcome = Outcome::complete;
    const std::lock_guard<std::mutex> guard (lock);
    report.seamsMatched = seamsMatched;
    report.partsRedone = partsRedone;
    for (auto& part : parts)
        part->readerAfter.reset();
    return report;
}

void PartDecoder::decodeParts (int firstIndex)
{
    Chain chain;
    for (int index = firstIndex >= 0 ? firstIndex : nextPart.fetch_add (1);
         index < (int)parts.size() && !stopped(); index = nextPart.fetch_add (1))
        if (!takePart (chain, index))
            break;

    // The reader now stands right after its last part. Parking it there lets redo go on from that
    // point instead of reading up from the start.
    if (chain.reader != nullptr && chain.lastPart >= 0)
    {
        const std::lock_guard<std::mutex> guard (lock);
        parts[(size_t)chain.lastPart]->readerAfter = std::move (chain.reader);
    }
}

bool PartDecoder::takePart (Chain& chain, int index)
{
    auto& part = *parts[(size_t)index];
    // A reader that has just ended the part before is already in place, so it needs no lead-in and
    // the chain keeps its head. If a thread reads 3 and goes on to 4, part 4 also depends on the
    // seam before 3.
    const bool goesOn =
        chain.reader != nullptr && chain.lastPart == index - 1 && !settings.freshReaderEveryPart;
    if (!goesOn)
    {
        if (chain.reader != nullptr && chain.lastPart >= 0)
        {
            const std::lock_guard<std::mutex> guard (lock);
            parts[(size_t)chain.lastPart]->readerAfter = std::move (chain.reader);
        }
        chain = {};
        if (index == 0)
        {
            chain.reader = std::move (first);
            chain.head = 0;
        }
        else
        {
            chain.head = index;
            chain.jumpedIn = true;
            {
                // readLeadIn calls advance, which stops at a part without a head and skips the
                // seam check of one that has not jumped in, so both are set first.
                const std::lock_guard<std::mutex> guard (lock);
                part.head = index;
                part.jumpedIn = true;
            }
            chain.reader = openExtraReader();
            if (chain.reader == nullptr || !readLeadIn (*chain.reader, part))
            {
                chain = {};
                if (stopped())
                    return false;
                const std::lock_guard<std::mutex> guard (lock);
                // A failed jump costs this part alone: redo decodes it again, and the thread goes
                // on with the next free part.
                part.broken = true;
                return true;
            }
        }
    }
    {
        const std::lock_guard<std::mutex> guard (lock);
        part.head = chain.head;
        part.jumpedIn = chain.jumpedIn;
    }

    switch (readBody (*chain.reader, part))
    {
    case Read::done:
        chain.lastPart = index;
        return true;
    case Read::stopped:
        return false;
    case Read::failed:
        break;
    }
    // Read before the chain is reset, which would clear it.
    const bool fromStart = !chain.jumpedIn;
    chain = {};
    if (fromStart)
    {
        // The reader from the start failed: so does a decode from the start.
        readFailed.store (true);
        stop.store (true);
        return false;
    }
    const std::lock_guard<std::mutex> guard (lock);
    part.broken = true;
    return true;
}

bool PartDecoder::readBlock (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& block,
                             std::int64_t position, int count)
{
    block.clear();
    return reader.read (&block, 0, count, position, true, channels == 2);
}

bool PartDecoder::readLeadIn (juce::AudioFormatReader& reader, Part& part)
{
    // The lead-in goes to the window and not to the sink. Both its ends lie on the block grid;
    // near the start of the track it is cut short, and with no lead-in at all the window is empty,
    // which seamMatches rejects.
    const auto leadStart = std::max<std::int64_t> (part.start - settings.leadInSamples, 0);
    const int window = (int)std::min<std::int64_t> (settings.seamSamples, part.start - leadStart);
    if (leadStart > 0)
        if (auto* jumping = dynamic_cast<audiofile::JumpingReader*> (&reader))
            if (!jumping->jumpTo (leadStart))
                return false;

    std::vector<float> leadIn ((size_t)(window * channels));
    juce::AudioBuffer<float> block (channels, blockSize);
    for (auto at = leadStart; at < part.start; at += blockSize)
    {
        if (askCancel())
            return false;
        const int count = (int)std::min<std::int64_t> (blockSize, part.start - at);
        if (!readBlock (reader, block, at, count))
            return false;
        keepWindow (block, at, count, part.start - window, window, leadIn);
    }
    const std::lock_guard<std::mutex> guard (lock);
    part.leadIn = std::move (leadIn);
    part.leadInReady = true;
    advance();
    return true;
}

PartDecoder::Read PartDecoder::readBody (juce::AudioFormatReader& reader, Part& part)
{
    const int window = (int)std::min<std::int64_t> (settings.seamSamples, part.end - part.start);
    std::vector<float> tail ((size_t)(window * channels));
    juce::AudioBuffer<float> block (channels, blockSize);
    const bool onCaller = std::this_thread::get_id() == caller;
    std::int64_t blocks = 0;
    for (auto at = part.start; at < part.end; at += blockSize)
    {
        if (askCancel())
            return Read::stopped;
        const int count = (int)std::min<std::int64_t> (blockSize, part.end - at);
        if (!readBlock (reader, block, at, count))
            return Read::failed;
        // The test for the caller comes first, so callerBlocks is touched by one thread alone and
        // progress is reported there, with the total of all threads.
        if (onCaller && callerBlocks++ % progressEveryBlocks == 0 && *onProgress)
            (*onProgress) (decodedTotal.load (std::memory_order_relaxed));
        (*sink) (at, block, count);
        keepWindow (block, at, count, part.end - window, window, tail);
        decodedTotal.fetch_add (count, std::memory_order_relaxed);
        // Counted after the sink has had the block, so onFinal does not run ahead of delivered
        // audio. The last block is left to the step after the loop, which sets decoded, tail and
        // complete together.
        if (++blocks % blocksPerPublish == 0 && at + count < part.end)
        {
            const std::lock_guard<std::mutex> guard (lock);
            part.decoded = at + count - part.start;
            advance();
        }
    }
    const std::lock_guard<std::mutex> guard (lock);
    part.decoded = part.end - part.start;
    part.tail = std::move (tail);
    part.complete = true;
    advance();
    return Read::done;
}

// Expects the lock to be held and the part before to be final, so that its tail is set.
bool PartDecoder::seamMatches (int index) const
{
    const auto& before = *parts[(size_t)index - 1];
    const auto& after = *parts[(size_t)index];
    const auto window = after.leadIn.size() / (size_t)channels;
    const auto kept = before.tail.size() / (size_t)channels;
    if (window == 0 || window > kept)
        return false;
    // Every channel has to pass both tests, so one constant channel rejects the seam and the part
    // is decoded again.
    for (int ch = 0; ch < channels; ++ch)
    {
        const float* lead = after.leadIn.data() + (size_t)ch * window;
        // Both windows end at the part's start, so a shorter lead-in is compared with the end of
        // the tail: 4 samples against 6 kept start at offset 2.
        const float* end = before.tail.data() + (size_t)ch * kept + (kept - window);
        if (std::memcmp (lead, end, window * sizeof (float)) != 0)
            return false;
        // A window of one value repeated (silence above all) would match wherever the reader landed.
        if (std::all_of (lead, lead + window, [v = lead[0]] (float x) { return x == v; }))
            return false;
    }
    return true;
}

// Runs with the lock held and calls onFinal under it, so the callback must not come back into a
// method that takes the lock. Walks on from the first part that is not final and stops at the
// first thing still missing.
void PartDecoder::advance()
{
    while (finalParts < (int)parts.size())
    {
        auto& part = *parts[(size_t)finalParts];
        if (part.head < 0 || part.broken)
            return;
        if (part.jumpedIn)
        {
            auto& head = *parts[(size_t)part.head];
            // A seam is judged once, when its own part is next in line, since only then is the
            // tail before it final; later parts of the same chain just read the verdict.
            if (head.seam == Part::Seam::open && part.head == finalParts && head.leadInReady)
            {
                head.seam = seamMatches (finalParts) ? Part::Seam::matched : Part::Seam::differs;
                if (head.seam == Part::Seam::matched)
                    ++seamsMatched;
            }
            if (head.seam != Part::Seam::matched)
                return;
        }
        const auto reached = part.start + part.decoded;
        // Other threads call this too without moving this part, so a position is reported only
        // when it grows.
        if (reached > published)
        {
            published = reached;
            if (*onFinal)
                (*onFinal) (published);
        }
        if (!part.complete)
            return;
        ++finalParts;
    }
}

// After the workers: every part that could not be taken as it was is decoded again from the end
// of the part before it, as a decode from the start would go on.
bool PartDecoder::redo()
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    std::int64_t readerAt = -1;
    for (;;)
    {
        int index = 0;
        {
            const std::lock_guard<std::mutex> guard (lock);
            // Takes up whatever joins by now. If 3 was redone and 4 came from the same reader, 4
            // still sees the failed seam of 3 and is redone too, while 5 with its own jump is
            // checked against the new tail of 4.
            advance();
            if (finalParts == (int)parts.size())
                return true;
            index = finalParts;
            auto& part = *parts[(size_t)index];
            // After a redo the reader stands at the next part and is kept in preference to the
            // parked one, which may come from a chain that did not join.
            if (readerAt != part.start)
            {
                reader.reset();
                if (index > 0)
                    reader = std::move (parts[(size_t)index - 1]->readerAfter);
            }
            // The seam is left as it is, because parts read on from the old reader still look at
            // it.
            part.head = index;
            part.jumpedIn = false;
            part.broken = false;
            part.complete = false;
            part.decoded = 0;
        }
        auto& part = *parts[(size_t)index];
        if (reader == nullptr)
        {
            // No reader stopped right there: read up to the part from the start.
            reader = openExtraReader();
            if (reader == nullptr)
            {
                readFailed.store (true);
                return false;
            }
            juce::AudioBuffer<float> block (channels, blockSize);
            // What is read here is thrown away: it brings the reader to the part the way a decode
            // from the start would.
            for (std::int64_t at = 0; at < part.start; at += blockSize)
            {
                if (askCancel())
                    return false;
                if (!readBlock (*reader, block, at, (int)std::min<std::int64_t> (blockSize, part.start - at)))
                {
                    readFailed.store (true);
                    return false;
                }
            }
        }
        ++partsRedone;
        const auto read = readBody (*reader, part);
        if (read == Read::failed)
            readFailed.store (true);
        if (read != Read::done)
            return false;
        readerAt = part.end;
    }
}
