/*
 * Turns a deck's track into separated stems on screen: it asks the stem engine, takes in the
 * result, reduces it to one peak per pixel column, and stores and restores the controls. A request
 * goes from computeStems, at once or after a cache check, through requestStems to the posted
 * callbacks, and ends in onStemsReady, showIdle or the failed state. requestGeneration ties the
 * steps together: requestStems and resetForNewTrack raise it, and a callback that carries an older
 * number leaves the display alone. A cache check only reads it, so an answer that depends on other
 * state must test that state again.
 */
#include "ui/waveform/StemDeckView.h"

#include "audio/Deck.h"
#include "core/LoadedTrack.h"
#include "settings/Localisation.h"
#include "settings/Settings.h"
#include "stems/StemEngine.h"

#include <cmath>

namespace
{
constexpr int defaultMode = StemDeckView::separate;
constexpr double defaultMaster = 1.0;
constexpr double defaultVolume = 1.0;
constexpr double defaultPan = 0.0;
// An id of the target box, not a stem index: ids run from 1 to numStems, since a JUCE ComboBox
// uses 0 for no selection.
constexpr int defaultFxTarget = 1;

bool lowResource()
{
    // Relaxed is enough for a lone flag that guards no other data. It can change between two
    // reads, so code that runs later reads it again.
    return settings::daZoLowResMode.load (std::memory_order_relaxed);
}

// Low-resource mode wins over the setting, so callers need not test both.
bool alwaysGenerate()
{
    return !lowResource() && settings::stemAlwaysGenerate.load (std::memory_order_relaxed);
}

// A stored number that is missing or not finite gives the default: a NaN would pass every
// clamp on its way to the audio thread.
double readFinite (juce::PropertiesFile& file, const juce::String& key, double fallback)
{
    if (!file.containsKey (key))
        return fallback;
    const double v = file.getDoubleValue (key, fallback);
    return std::isfinite (v) ? v : fallback;
}
} // namespace

//==============================================================================
// Requests

juce::String StemDeckView::progressStatus (float fraction)
{
    // The integer part: 0.999 reads 99 %.
    const int percent = (int)std::floor ((double)fraction * 100.0);
    return tr ("Berechne Stems…") + " " + juce::String (percent) + "%";
}

void StemDeckView::computeStems()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto track = deck.getCurrentTrack();
    if (track == nullptr || track->numSamples < 1)
    {
        // No request is started here, so requestGeneration stays as it is.
        computeState = failed;
        setStatusText (tr ("Kein Track geladen"));
        return;
    }

    if (lowResource())
    {
        // Only a valid cache may be loaded: ask the engine first.
        whenCacheChecked (track,
                          [] (StemDeckView& view, bool valid)
                          {
                              if (valid)
                              {
                                  // The mode is read again because it may have been switched while
                                  // the check ran.
                                  view.requestStems (view.deck.getCurrentTrack(), lowResource());
                                  return;
                              }
                              view.computeState = failed;
                              view.setStatusText (tr ("DaZO: Stem-Berechnung deaktiviert"));
                          });
        return;
    }
    requestStems (track, false);
}

// The track must not be null, as it is dereferenced at once. A check does not raise the
// generation, so two checks may be open together and both may answer, while a new request or a new
// track silences them.
void StemDeckView::whenCacheChecked (const std::shared_ptr<LoadedTrack>& track,
                                     std::function<void (StemDeckView&, bool valid)> then)
{
    JUCE_ASSERT_MESSAGE_THREAD
    juce::Component::SafePointer<StemDeckView> safe (this);
    // A weak reference, so a waiting check does not keep a replaced track and its audio in memory.
    std::weak_ptr<LoadedTrack> checked = track;
    const auto generation = requestGeneration;
    // A count and not a flag, since checks can overlap: with two open, the first answer leaves 1
    // and isCheckingCache() stays true.
    ++pendingCacheChecks;
    stemEngine.checkCacheAsync (*track,
                                [safe, checked, generation, then = std::move (then)] (bool valid)
                                {
                                    auto* view = safe.getComponent();
                                    if (view == nullptr)
                                        return;
                                    // Counted down before the staleness test. If a superseded
                                    // answer returned first, isCheckingCache() would stay true for
                                    // good.
                                    --view->pendingCacheChecks;
                                    const auto t = checked.lock();
                                    if (view->requestGeneration == generation && t != nullptr &&
                                        t == view->deck.getCurrentTrack())
                                        then (*view, valid);
                                });
}

// Starts a job and makes it the only one the view listens to. The button stays disabled until the
// job is done, fails or is cancelled, or until a new track resets the view.
void StemDeckView::requestStems (const std::shared_ptr<LoadedTrack>& track, bool lowRes)
{
    // Raised first and then captured: if the last request was 4, this one is 5, and a late
    // callback of request 4 finds 5 and stops.
    const auto generation = ++requestGeneration;
    computeState = computing;
    progress = 0.0f; // the bar behind the button starts empty, not at the last request's end
    computeButton.setEnabled (false);
    setStatusText (tr ("Berechne Stems…"));

    // Every callback checks that the view lives and that this is still its request for the
    // same track object.
    juce::Component::SafePointer<StemDeckView> safe (this);
    // Weak, so that a freed track's address taken by a new one cannot pass for it.
    std::weak_ptr<LoadedTrack> requested = track;
    // Gives the view if this request still counts, otherwise null. Each callback holds its own
    // copy and calls it when it runs, because the view, the request or the track may have changed
    // since the job began.
    auto current = [safe, generation, requested]() -> StemDeckView*
    {
        auto* view = safe.getComponent();
        if (view == nullptr || view->requestGeneration != generation)
            return nullptr;
        const auto t = requested.lock();
        return t != nullptr && t == view->deck.getCurrentTrack() ? view : nullptr;
    };

    StemEngine::JobCallbacks callbacks;
    callbacks.onStart = [current] (bool cacheFound)
    {
        if (auto* view = current())
        {
            // The engine decides between cache and separation, so the computing state set above
            // may be corrected here.
            view->computeState = cacheFound ? loadingCache : computing;
            view->setStatusText (cacheFound ? tr ("Lade aus Cache…") : tr ("Berechne Stems…"));
        }
    };
    callbacks.onProgress = [current] (float fraction)
    {
        if (auto* view = current())
        {
            view->progress = fraction;
            view->setStatusText (progressStatus (fraction));
        }
    };
    callbacks.onDone = [current] (std::shared_ptr<juce::AudioBuffer<float>> buffer)
    {
        if (auto* view = current())
            view->onStemsReady (std::move (buffer));
    };
    callbacks.onError = [current] (juce::String message)
    {
        if (auto* view = current())
        {
            // Stems from an earlier request stay in the view; only the state, the button and the
            // status change.
            view->computeState = failed;
            view->computeButton.setEnabled (true);
            view->setStatusText (withFileNamesOnly (message));
        }
    };
    // Cancelled while still this view's request for the deck's track (the low-resource switch
    // stops all stem work): the button is free again, and stems already shown stay.
    callbacks.onCancelled = [current]
    {
        if (auto* view = current())
        {
            if (view->stems == nullptr)
                view->showIdle (tr ("Keine Stems"));
            else
            {
                view->computeState = ready;
                view->computeButton.setEnabled (true);
                view->setStatusText (tr ("Stems bereit (DSP)"));
            }
        }
    };

    // The last argument is the reverse of lowRes: true for a normal request, false in low-resource
    // mode.
    stemEngine.requestStems (deckIndex, track, std::move (callbacks), !lowRes);
}

// Takes a finished job's buffer or one the deck already holds. Stem k lies in channels 2k (left)
// and 2k + 1 (right), so four stems need at least 8 channels; with fewer, the view keeps the stems
// it had.
void StemDeckView::onStemsReady (std::shared_ptr<juce::AudioBuffer<float>> buffer)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (buffer == nullptr || buffer->getNumChannels() < 2 * numStems)
    {
        computeState = failed;
        computeButton.setEnabled (true);
        setStatusText (tr ("Fehler bei der Trennung"));
        return;
    }

    stems = std::move (buffer);
    rebuildEnvelopes();

    if (!externallyDriven)
    {
        // Skipped when the deck already holds this very buffer, as when resetForNewTrack passes on
        // the deck's own.
        if (deck.getStemBuffer() != stems)
            deck.setStemBuffer (stems);
        // Raised only after the deck has the buffer, so the mix is not switched on ahead of its
        // stems. A hidden view or mode mixOff leaves the flag as it was.
        if (active && stemMode != mixOff)
            deck.stemControls.mixOn.exchange (true);
        applyStemMix();
        applyFxTarget();
    }

    computeState = ready;
    progress = 1.0f;
    computeButton.setEnabled (true);
    computeButton.setButtonText (tr ("Neu berechnen"));
    setStatusText (tr ("Stems bereit (DSP)"));
}

// Drops the view's share of the stems and what was derived from them; the deck's own buffer is not
// touched. It does not raise the generation, so a caller that must silence open requests does that
// itself.
void StemDeckView::showIdle (const juce::String& status)
{
    stems.reset();
    // The table is matched to its buffer by address. A later buffer may be allocated at the same
    // address, and would then be drawn with the old peaks if this were kept.
    peakTableSource = nullptr;
    for (auto& table : peakTable)
        table = {};
    for (auto& env : envelopes)
        env.clear();
    computeState = idle;
    computeButton.setButtonText (tr ("Stems berechnen"));
    computeButton.setEnabled (true);
    setStatusText (status);
}

// The generation goes up before the old job is cancelled, so that job's onCancelled is already
// stale and cannot change the display. The view is then emptied, and is filled from the deck's
// installed stems, by a request, or after a cache check.
void StemDeckView::resetForNewTrack()
{
    JUCE_ASSERT_MESSAGE_THREAD
    ++requestGeneration;
    // Only a job for a track the deck no longer holds: one for its new track may be AutoMix's.
    stemEngine.cancelDeckJobUnlessFor (deckIndex, deck.getCurrentTrack());
    showIdle (tr ("Keine Stems"));

    // A new track withdraws the deck's stems, so any it holds now were installed for this track
    // (by AutoMix, or before the panel's tick noticed the track): a shown view shows them, as
    // setActive does; a hidden one takes them when it is shown.
    if (auto installed = active ? deck.getStemBuffer() : nullptr)
    {
        // No request is needed, and the early return keeps one from starting for stems that are
        // already there.
        onStemsReady (std::move (installed));
        repaint();
        return;
    }

    if (const auto track = deck.getCurrentTrack())
    {
        // Generating for every track loads a valid cache anyway; otherwise the cache decides.
        if (alwaysGenerate())
            computeStems();
        else if (track->numSamples > 0)
            whenCacheChecked (track,
                              [] (StemDeckView& view, bool valid)
                              {
                                  // The status set by showIdle already fits, so it stays.
                                  if (!valid)
                                      return;
                                  // Whether the view is shown is read when the answer comes, so a
                                  // view opened during the check loads its stems.
                                  if (view.active || alwaysGenerate())
                                      view.computeStems();
                                  else
                                      view.setStatusText (tr ("Stems im Cache – berechnen zum Laden"));
                              });
    }
    repaint();
}

void StemDeckView::takeStemsMadeElsewhere()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto waiting = [] (const StemDeckView& view)
    {
        // The failed state counts as waiting too, so a view whose own request failed can still
        // take stems made later.
        return !view.externallyDriven && view.stems == nullptr && view.computeState != computing &&
               view.computeState != loadingCache;
    };
    const auto track = deck.getCurrentTrack();
    if (!waiting (*this) || track == nullptr || track->numSamples < 1)
        return;
    whenCacheChecked (track,
                      [waiting] (StemDeckView& view, bool valid)
                      {
                          // Tested a second time because externallyDriven may be set, or stems
                          // installed through onStemsReady, without a change of generation.
                          if (!valid || !waiting (view))
                              return;
                          if (view.active || alwaysGenerate())
                              view.computeStems();
                          else
                              view.setStatusText (tr ("Stems im Cache – berechnen zum Laden"));
                      });
}

// Each call lays the view out again, also for every progress report, so resized() must stay cheap
// and must not call back into this method.
void StemDeckView::setStatusText (const juce::String& text)
{
    statusLabel.setText (text, juce::dontSendNotification);
    resized(); // a longer text takes more lines
    repaint();
}

// Works in two passes, quoted paths first and then single words. "Model '/a/b c/net.bin' fehlt"
// becomes "Model 'net.bin' fehlt", and "open /tmp/x.wav" becomes "open x.wav".
juce::String StemDeckView::withFileNamesOnly (const juce::String& message)
{
    // An error names the model by its whole path (the log keeps it); in the narrow column the
    // path would push the reason out of sight. A path in quotes may hold blanks: it keeps its
    // last part whole.
    juce::String text;
    // from is the first character not yet copied to text.
    for (int from = 0;;)
    {
        const int open = message.indexOf (from, "'/");
        // The search starts behind the quote and the slash. Without a closing quote the result is
        // -1, as when no quoted path is left, and the rest is copied unchanged.
        const int close = open < 0 ? -1 : message.indexOfChar (open + 2, '\'');
        if (close < 0)
        {
            text << message.substring (from);
            break;
        }
        const auto path = message.substring (open + 1, close);
        text << message.substring (from, open + 1) << path.fromLastOccurrenceOf ("/", false, false) << "'";
        from = close + 1;
    }
    juce::StringArray words;
    words.addTokens (text, " ", "");
    // A word that ends in a slash has no last part and stays whole, so it does not vanish from the
    // message.
    for (auto& word : words)
        if (const auto name = word.fromLastOccurrenceOf ("/", false, false);
            word.startsWithChar ('/') && name.isNotEmpty())
            word = name;
    return words.joinIntoString (" ");
}

//==============================================================================
// Envelopes

namespace
{
// The largest magnitude of both channels in from..to, with to excluded. The minimum is negated so
// that negative swings count: samples between -0.8 and 0.5 give 0.8. An empty range gives 0, which
// lets callers pass empty ends.
float peakOf (const float* left, const float* right, int from, int to)
{
    if (to <= from)
        return 0.0f;
    const auto l = juce::FloatVectorOperations::findMinAndMax (left + from, to - from);
    const auto r = juce::FloatVectorOperations::findMinAndMax (right + from, to - from);
    return juce::jmax (-l.getStart(), l.getEnd(), -r.getStart(), r.getEnd());
}
} // namespace

// Needs stems with all their channels; rebuildEnvelopes checks that before it calls.
void StemDeckView::buildPeakTable()
{
    const int n = stems->getNumSamples();
    // Rounded up so that the tail gets a block: 300 samples make 3 blocks, the last holding
    // samples 256 to 299. The jmin below keeps that block inside the buffer.
    const int blocks = (n + peakBlock - 1) / peakBlock;
    for (int k = 0; k < numStems; ++k)
    {
        auto& table = peakTable[(size_t)k];
        table.resize ((size_t)blocks);
        const float* left = stems->getReadPointer (2 * k);
        const float* right = stems->getReadPointer (2 * k + 1);
        for (int b = 0; b < blocks; ++b)
            table[(size_t)b] = peakOf (left, right, b * peakBlock, juce::jmin (n, (b + 1) * peakBlock));
    }
    peakTableSource = stems.get();
}

void StemDeckView::rebuildEnvelopes()
{
    if (stems == nullptr || stems->getNumSamples() <= 0 || stems->getNumChannels() < 2 * numStems)
        return;
    // Only a new buffer costs a full scan; a mere change of width reuses the table.
    if (peakTableSource != stems.get())
        buildPeakTable();

    // 64 bits, because j * n overflows an int: column 1000 of 10,000,000 samples is already
    // 10,000,000,000.
    const auto n = (juce::int64)stems->getNumSamples();
    for (int k = 0; k < numStems; ++k)
    {
        // Before the first layout the width is 0; one column keeps the division below valid.
        const auto columns = (juce::int64)juce::jmax (1, waveRects[(size_t)k].getWidth());
        auto& env = envelopes[(size_t)k];
        env.resize ((size_t)columns);
        const float* left = stems->getReadPointer (2 * k);
        const float* right = stems->getReadPointer (2 * k + 1);
        const auto& table = peakTable[(size_t)k];
        for (juce::int64 j = 0; j < columns; ++j)
        {
            // Whole blocks from the table, the ragged ends from the samples.
            const auto from = (int)(j * n / columns);
            // The same formula gives the next column's from, so columns meet without gap or
            // overlap.
            const auto to = (int)((j + 1) * n / columns);
            // The start is rounded up and the end down, so only blocks wholly inside the column
            // count. With 1000 samples in 3 columns, column 1 is 333 to 665: blocks 3 and 4 cover
            // 384 to 639, and the samples 333 to 383 and 640 to 665 are scanned.
            const int firstBlock = (from + peakBlock - 1) / peakBlock;
            const int endBlock = to / peakBlock;
            float peak;
            // No whole block fits, as for samples 100 to 199, where both bounds are 1. Without
            // this branch the two end scans could reach outside a narrow column. With more columns
            // than samples some ranges are empty and give 0.
            if (firstBlock >= endBlock)
            {
                peak = peakOf (left, right, from, to);
            }
            else
            {
                peak = juce::jmax (peakOf (left, right, from, firstBlock * peakBlock),
                                   peakOf (left, right, endBlock * peakBlock, to));
                for (int b = firstBlock; b < endBlock; ++b)
                    peak = juce::jmax (peak, table[(size_t)b]);
            }
            // Stems can peak above full scale; the envelope stops at 1.
            env[(size_t)j] = juce::jmin (1.0f, peak);
        }
    }
}

//==============================================================================
// Stored state

void StemDeckView::loadState (juce::PropertiesFile* file)
{
    // The file is remembered but not owned, and null leaves the controls as they are. Controls are
    // set without notification, so no handler runs on half-loaded state. Nothing is published
    // here: the deck gets the values when applyStemMix and applyFxTarget run.
    JUCE_ASSERT_MESSAGE_THREAD
    settingsFile = file;
    if (file == nullptr)
        return;

    // An id outside the modes goes to the nearest one: 0 becomes separate, 9 becomes mixOff.
    stemMode = juce::jlimit ((int)separate, (int)mixOff, file->getIntValue (stateKey ("Mode"), defaultMode));
    modeBox.setSelectedId (stemMode, juce::dontSendNotification);

    masterGain = (float)readFinite (*file, stateKey ("Master"), defaultMaster);
    masterSlider.setValue (masterGain, juce::dontSendNotification);

    for (int k = 0; k < numStems; ++k)
    {
        auto& lane = lanes[(size_t)k];
        const auto n = juce::String (k);
        lane.volumeSlider.setValue (readFinite (*file, stateKey ("Vol" + n), defaultVolume),
                                    juce::dontSendNotification);
        // Read back from the slider, so the text shows the value it accepted: 1.25 reads 125%. It
        // is set by hand because the slider sends no change.
        lane.valueLabel.setText (juce::String (juce::roundToInt (lane.volumeSlider.getValue() * 100.0)) + "%",
                                 juce::dontSendNotification);
        lane.panKnob.setValue (readFinite (*file, stateKey ("Pan" + n), defaultPan),
                               juce::dontSendNotification);
        lane.soloButton.setToggleState (file->getBoolValue (stateKey ("Solo" + n), false),
                                        juce::dontSendNotification);
        lane.muteButton.setToggleState (file->getBoolValue (stateKey ("Mute" + n), false),
                                        juce::dontSendNotification);
    }

    fxTargetBox.setSelectedId (
        juce::jlimit (1, numStems, file->getIntValue (stateKey ("FxTarget"), defaultFxTarget)),
        juce::dontSendNotification);
    fxOnButton.setToggleState (file->getBoolValue (stateKey ("FxOn"), false), juce::dontSendNotification);
}

// Writes the keys that loadState reads, so a new setting belongs in both. The values go into the
// given file object, which need not be the one remembered by loadState.
void StemDeckView::saveState (juce::PropertiesFile* file)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (file == nullptr)
        return;

    file->setValue (stateKey ("Mode"), stemMode);
    file->setValue (stateKey ("Master"), (double)masterGain);
    for (int k = 0; k < numStems; ++k)
    {
        const auto& lane = lanes[(size_t)k];
        const auto n = juce::String (k);
        file->setValue (stateKey ("Vol" + n), lane.volumeSlider.getValue());
        file->setValue (stateKey ("Pan" + n), lane.panKnob.getValue());
        file->setValue (stateKey ("Solo" + n), lane.soloButton.getToggleState());
        file->setValue (stateKey ("Mute" + n), lane.muteButton.getToggleState());
    }
    // With nothing selected this stores 0, which loadState raises to 1.
    file->setValue (stateKey ("FxTarget"), fxTargetBox.getSelectedId());
    file->setValue (stateKey ("FxOn"), fxOnButton.getToggleState());
}
