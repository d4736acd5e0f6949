// Stems for the two AutoMix decks: one request per loaded track (from the cache only in
// low-resource mode), and on arrival the reconstruction check and the vocal envelope on a
// worker, then the installation on the deck.

#include "automix/AutoMixEngine.h"

#include "audio/AudioEngine.h"
#include "automix/StemCheck.h"
#include "core/LoadedTrack.h"
#include "settings/Settings.h"

namespace
{
constexpr int eqOnlyBlendMode = 1;
} // namespace

void AutoMixEngine::ensureStemsForDeck (int deck)
{
    if (deck < 0 || deck > 1)
        return;
    const auto i = (size_t)deck;
    const int mode = settings::automixBlendMode.load();
    if (mode == eqOnlyBlendMode)
    {
        stemsReady[i] = false;
        return;
    }
    auto& d = audioEngine.getDeck (deck);
    d.releaseUnusedStemBuffers();

    const auto id = loadedTrackId (deck);
    if (id != 0 && id == stemTrackId[i])
    {
        if (d.areStemsReady())
            stemsReady[i] = true;
        return;
    }
    const auto track = d.getCurrentTrack();
    if (track == nullptr || track->numSamples < 1)
    {
        stemsReady[i] = false;
        return;
    }
    stemsReady[i] = false;
    stemTrackId[i] = id;
    // The message thread opens no cache file: the stem engine checks it and posts the answer.
    std::weak_ptr<int> token = aliveToken;
    std::weak_ptr<LoadedTrack> checked = track;
    audioEngine.getStemEngine().checkCacheAsync (*track,
                                                 [this, token, deck, id, mode, checked] (bool cached)
                                                 {
                                                     if (token.expired())
                                                         return;
                                                     const auto t = checked.lock();
                                                     if (t != nullptr && stemTrackId[(size_t)deck] == id &&
                                                         t == audioEngine.getDeck (deck).getCurrentTrack())
                                                         requestStemsForDeck (deck, id, mode, t, cached);
                                                 });
}

void AutoMixEngine::requestStemsForDeck (int deck, std::int64_t id, int mode,
                                         std::shared_ptr<LoadedTrack> track, bool cached)
{
    const bool lowRes = settings::daZoLowResMode.load();
    if (lowRes && !cached)
        return;

    juce::Logger::writeToLog ("[AutoMix] STEM-REQUEST Deck " + juce::String (deck + 1) + " (Modus " +
                              juce::String (mode) + ", " + (cached ? "Cache" : "Generierung") + ")");
    std::weak_ptr<int> token = aliveToken;
    StemEngine::JobCallbacks callbacks;
    callbacks.onDone = [this, token, deck, id] (std::shared_ptr<juce::AudioBuffer<float>> stems)
    {
        if (!token.expired())
            handleStems (deck, id, std::move (stems));
    };
    callbacks.onError = [this, token, deck] (juce::String)
    {
        if (!token.expired())
            handleStemError (deck);
    };
    callbacks.onCancelled = [this, token, deck, id]
    {
        if (!token.expired())
            handleStemCancel (deck, id);
    };
    audioEngine.getStemEngine().requestStems (deck, std::move (track), std::move (callbacks), !lowRes);
}

AutoMixEngine::StemArrival AutoMixEngine::checkStems (const LoadedTrack& track,
                                                      const juce::AudioBuffer<float>& stems)
{
    StemArrival result;
    result.reconstructionError = automix::stemReconstructionError (track.audio, stems, track.sampleRate);
    if (stems.getNumChannels() > 1 && track.sampleRate > 0.0)
        result.vocalEnvelope = automix::vocalEnvelope (stems, track.sampleRate);
    return result;
}

void AutoMixEngine::handleStems (int deck, std::int64_t trackId,
                                 std::shared_ptr<juce::AudioBuffer<float>> stems)
{
    if (deck < 0 || deck > 1 || stems == nullptr || stems->getNumChannels() < Deck::minStemChannels ||
        loadedTrackId (deck) != trackId)
        return;
    auto track = audioEngine.getDeck (deck).getCurrentTrack();
    if (track == nullptr)
        return;

    // Both passes read every sample of a whole track, longer than a frame: they run on the
    // worker, and the stems are installed here once they are done, if the deck still holds the
    // track.
    std::weak_ptr<int> token = aliveToken;
    stemCheckWorker.addJob (
        [this, token, deck, trackId, track = std::move (track), stems = std::move (stems)]
        {
            auto result = std::make_shared<StemArrival> (checkStems (*track, *stems));
            juce::MessageManager::callAsync (
                [this, token, deck, trackId, stems, result]
                {
                    if (!token.expired() && loadedTrackId (deck) == trackId)
                        installStems (deck, stems, std::move (*result));
                });
        });
}

void AutoMixEngine::installStems (int deck, std::shared_ptr<juce::AudioBuffer<float>> stems,
                                  StemArrival checked)
{
    const auto i = (size_t)deck;
    auto& d = audioEngine.getDeck (deck);

    stemQualityOk[i] = true;
    stemRecErr[i] = checked.reconstructionError;
    if (stemRecErr[i] >= 0.0)
    {
        // Stems that do not add up to the track would be heard as such in a blend.
        stemQualityOk[i] = automix::stemQualityAcceptable (stemRecErr[i]);
        juce::Logger::writeToLog ("[AutoMix] STEM-QUALITAET Deck " + juce::String (deck + 1) +
                                  ": recErr=" + juce::String (stemRecErr[i], 2) +
                                  " ok=" + juce::String (stemQualityOk[i] ? 1 : 0));
    }

    if (!checked.vocalEnvelope.empty())
    {
        vocalEnvelope[i] = std::move (checked.vocalEnvelope);
        vocalEnvelopeRate[i] = automix::vocalEnvelopeRate;
    }

    d.setStemBuffer (std::move (stems));
    for (int s = 0; s < Deck::numStems; ++s)
    {
        d.stemControls.gains[(size_t)s].exchange (1.0f);
        d.stemControls.balances[(size_t)s].exchange (0.0f);
    }
    stemsReady[i] = true;
    changed();
}

void AutoMixEngine::handleStemCancel (int deck, std::int64_t trackId)
{
    // A cancelled request is no verdict on the track: the next stem check asks again while the
    // deck still holds it.
    if (deck < 0 || deck > 1 || stemTrackId[(size_t)deck] != trackId)
        return;
    stemTrackId[(size_t)deck] = 0;
    stemsReady[(size_t)deck] = false;
    juce::Logger::writeToLog ("[AutoMix] STEM-REQUEST Deck " + juce::String (deck + 1) +
                              " abgebrochen, wird neu gestellt");
}

void AutoMixEngine::handleStemError (int deck)
{
    if (deck >= 0 && deck <= 1)
        stemsReady[(size_t)deck] = false;
}
