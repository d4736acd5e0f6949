// The live show on the real output manager with two stand-in displays and real output windows:
// a show built node by node, its file following every edit, played on the beats of a 120 BPM
// deck on the test audio device with the session's clock advanced by hand; and the refusals,
// the end of a non-looping show, deleting the live node and a failed save.

#include "audio/AudioEngine.h"
#include "audio/tests/ToneTrack.h"
#include "settings/Localisation.h"
#include "testing/GlTestContext.h"
#include "testing/TestAudioDevice.h"
#include "testing/TestEnvironment.h"
#include "vfx/engine/VfxEngine.h"
#include "vfx/engine/output/OutputPictures.h"
#include "vfx/engine/output/VfxOutputManager.h"
#include "vfx/workspace/ShowDialogs.h"
#include "vfx/workspace/ShowExchange.h"
#include "vfx/workspace/ShowRow.h"
#include "vfx/workspace/ShowSession.h"

#include <gtest/gtest.h>
#include <webp/encode.h>

#include <thread>

namespace vfx
{
namespace
{
constexpr int blockSamples = 256;
constexpr double sampleRate = 44100.0;
constexpr double tickMs = 125.0;
constexpr double deckBpm = 120.0;
constexpr double ticksPerBeat = 60000.0 / deckBpm / tickMs;

struct TwoDisplays : DisplayProvider
{
    std::vector<DisplayArea> list{ { { 0, 0, 320, 180 }, true }, { { 320, 0, 320, 180 }, false } };
    std::vector<DisplayArea> displays() const override { return list; }
};

VisualScene programScene()
{
    VisualScene scene;
    scene.id = "program";
    scene.layers.emplace_back();
    scene.layers.back().instance.isfSource = "void main() { gl_FragColor = vec4(0.0, 0.0, 0.0, 1.0); }";
    return scene;
}

juce::String json (const VfxPlaylist& show)
{
    return juce::JSON::toString (show.toVar(), true, 15);
}

juce::File writePng (const juce::File& file, juce::Colour colour)
{
    juce::Image image (juce::Image::RGB, 16, 9, false);
    image.clear (image.getBounds(), colour);
    juce::FileOutputStream out (file);
    EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    return file;
}

juce::File writeWebp (const juce::File& file, juce::uint8 r, juce::uint8 g, juce::uint8 b)
{
    std::vector<std::uint8_t> rgba;
    for (int i = 0; i < 16 * 9; ++i)
        rgba.insert (rgba.end(), { r, g, b, 255 });
    std::uint8_t* out = nullptr;
    const auto size = WebPEncodeLosslessRGBA (rgba.data(), 16, 9, 16 * 4, &out);
    EXPECT_TRUE (file.replaceWithData (out, size));
    WebPFree (out);
    return file;
}

struct FailingWrites : FileOperations
{
    bool writeText (const juce::File&, const juce::String&) override { return false; }
};

struct LiveShow : ::testing::Test
{
    void SetUp() override
    {
        folder = kelvotest::freshFolder ("live-show");
        manager = std::make_unique<VfxOutputManager> (folder.getChildFile ("outputs.json"), displays);
        manager->setProgramScene (programScene());
        session = std::make_unique<ShowSession> (
            *manager, nullptr, folder.getChildFile ("shows"), [this] { return nowMs; }, displays);
        session->onStatus = [this] (const juce::String& text) { statuses.add (text); };
        session->onShowRowButtons = [this] { ++rowButtonCalls; };
    }
    void TearDown() override
    {
        session.reset();
        manager.reset();
        kelvotest::pinMesaDriver();
    }

    // The file holds the edited show.
    void expectFileFollows()
    {
        const auto loaded = ShowFiles::load (session->currentShowFile);
        ASSERT_TRUE (loaded.has_value());
        EXPECT_EQ (json (*loaded), json (session->currentShow));
    }

    juce::String outputOn (int display) const
    {
        const auto index = findDisplayOutput (manager->outputs, display, {});
        return index >= 0 && manager->outputs[(size_t)index].enabled ? manager->outputs[(size_t)index].id
                                                                     : juce::String();
    }

    juce::String sceneVisualOn (int display) const
    {
        const auto* scene = manager->findOutputScene (outputOn (display));
        return scene != nullptr && !scene->layers.empty() ? scene->layers[0].instance.scriptId
                                                          : juce::String();
    }

    const ShowOverlay* overlayOn (int display) const { return manager->findOverlay (outputOn (display)); }

    TwoDisplays displays;
    juce::File folder;
    std::unique_ptr<VfxOutputManager> manager;
    std::unique_ptr<ShowSession> session;
    double nowMs = 1000.0;
    juce::StringArray statuses;
    int rowButtonCalls = 0;
};

TEST_F (LiveShow, ABuiltShowPlaysItsNodesOnTheBeatsOfA120BpmDeck)
{
    // Building: a visual for display 0, a PNG and a WebP for all displays, a text; Loop on.
    session->targetDisplay = 0;
    session->addVisualToShow ("plasma", juce::var (0.25), "void main(){}");
    expectFileFollows();
    session->targetDisplay = -1;
    const auto png = writePng (folder.getChildFile ("red.png"), juce::Colours::red);
    const auto webp = writeWebp (folder.getChildFile ("blue.webp"), 0, 0, 255);
    session->addImages ({ png, webp });
    expectFileFollows();
    session->addText ("Hallo Welt");
    expectFileFollows();
    ASSERT_EQ (session->currentShow.items.size(), 4u);

    // Units: the visual 2 beats, each picture 1 beat, the text 1 bar.
    const std::vector<std::pair<int, double>> units{ { 1, 2.0 }, { 1, 1.0 }, { 1, 1.0 }, { 2, 1.0 } };
    for (size_t i = 0; i < units.size(); ++i)
    {
        session->currentShow.items[i].unit = units[i].first;
        session->currentShow.items[i].duration = units[i].second;
    }
    session->currentShow.mode = 1;
    session->commitShow();
    expectFileFollows();

    AudioEngine engine (nullptr);
    auto* device = kelvotest::openTestDevice (engine.getDeviceManager(), { 2, blockSamples });
    ASSERT_NE (device, nullptr);
    auto track = kelvotest::makeToneTrack (60.0, 0.0, 0.0f);
    track->bpm = deckBpm;
    track->firstBeat = 0.0;
    track->firstDownbeat = 0.0;
    auto& deck = engine.getDeck (0);
    deck.installTrack (track);
    deck.setBeatgrid (deckBpm, 0.0, 0.0, 0.0);
    VfxEngine visuals (engine);
    visuals.startAudioAnalysis(); // as the studio does
    deck.togglePlay();

    session->startShow();
    EXPECT_TRUE (session->isPlaying());
    EXPECT_TRUE (outputOn (0).isEmpty()) << "nothing goes out before the next tick";

    // The workspace's 8 Hz tick: the audio of one tick period rendered on a thread of its own
    // (the engine marks its caller as the audio thread), then one tick with that time on the
    // clock. The beat counts at which nodes went live are recorded.
    std::vector<std::pair<int, std::int64_t>> changes; // node, beat
    const auto blockMs = blockSamples * 1000.0 / sampleRate;
    const int blocksPerTick = (int)(tickMs / blockMs);
    // Through the four nodes and back to the first: 2 + 1 + 1 beats and a bar, then the first
    // node again. Twice that much audio is allowed however slowly the machine renders it.
    constexpr double loopBeats = 2.0 + 1.0 + 1.0 + 4.0 + 1.0;
    const int tickBudget = (int)(2.0 * loopBeats * ticksPerBeat);
    FeatureSnapshot snapshot;
    for (int ticks = 0; changes.size() < 5 && ticks < tickBudget; ++ticks)
    {
        std::thread audio (
            [device, blocksPerTick]
            {
                for (int i = 0; i < blocksPerTick; ++i)
                    device->process (blockSamples);
            });
        audio.join();
        nowMs += blocksPerTick * blockMs;
        visuals.getFeatureSnapshot (snapshot);
        const auto before = session->getCurrentItemIndex();
        session->tick (snapshot.beatCount, snapshot.barCount);
        const auto now = session->getCurrentItemIndex();
        if (now != before && now >= 0)
        {
            changes.emplace_back (now, snapshot.beatCount);
            switch (changes.size())
            {
            case 1: // the visual on display 0 only
                EXPECT_EQ (sceneVisualOn (0), "plasma");
                EXPECT_TRUE (outputOn (1).isEmpty());
                EXPECT_EQ (overlayOn (0), nullptr);
                break;
            case 2: // the PNG over the visual on both displays
            case 3: // the WebP
                for (int d : { 0, 1 })
                {
                    SCOPED_TRACE (d);
                    const auto* overlay = overlayOn (d);
                    ASSERT_NE (overlay, nullptr);
                    EXPECT_EQ (overlay->mediaPath, (changes.size() == 2 ? png : webp).getFullPathName());
                    EXPECT_FLOAT_EQ (overlay->fadeInSeconds, 0.8f);
                    const auto picture = pictures::makeOverlayImage (*overlay);
                    const auto centre = picture.getPixelAt (picture.getWidth() / 2, picture.getHeight() / 2);
                    EXPECT_EQ (centre.getARGB(), changes.size() == 2 ? 0xffff0000u : 0xff0000ffu);
                }
                EXPECT_EQ (sceneVisualOn (0), "plasma") << "the visual plays on under the picture";
                break;
            case 4: // the text fades in
                ASSERT_NE (overlayOn (0), nullptr);
                EXPECT_EQ (overlayOn (0)->text, "Hallo Welt");
                EXPECT_FLOAT_EQ (overlayOn (0)->fadeInSeconds, 0.5f);
                break;
            default: // looped: the visual again, the overlays gone
                EXPECT_EQ (overlayOn (0), nullptr);
                EXPECT_EQ (overlayOn (1), nullptr);
                break;
            }
        }
    }
    deck.togglePlay();
    ASSERT_EQ (changes.size(), 5u) << "beats counted: " << snapshot.beatCount;
    const std::vector<int> order{ 0, 1, 2, 3, 0 };
    for (size_t i = 0; i < changes.size(); ++i)
        EXPECT_EQ (changes[i].first, order[i]);
    // Two beats, one, one, then a bar of four.
    EXPECT_EQ (changes[1].second - changes[0].second, 2);
    EXPECT_EQ (changes[2].second - changes[1].second, 1);
    EXPECT_EQ (changes[3].second - changes[2].second, 1);
    EXPECT_GE (changes[4].second - changes[3].second, 1);
    EXPECT_LE (changes[4].second - changes[3].second, 4);
    EXPECT_EQ (session->getShowDisplays(), (std::set<int>{ 0, 1 }));

    session->stopShow();
    EXPECT_FALSE (session->isPlaying());
    EXPECT_TRUE (outputOn (0).isEmpty());
    EXPECT_TRUE (outputOn (1).isEmpty());
    EXPECT_TRUE (session->getShowDisplays().empty());
    expectFileFollows();

    // The saved file loads back as the same show.
    const auto file = session->currentShowFile;
    const auto saved = json (session->currentShow);
    session->newShow();
    EXPECT_TRUE (session->currentShow.items.empty());
    ASSERT_TRUE (session->loadShowFile (file));
    EXPECT_EQ (json (session->currentShow), saved);
}

TEST_F (LiveShow, RefusalsEndsAndEditsOfTheRunningShow)
{
    session->startShow();
    EXPECT_FALSE (session->isPlaying());
    session->addVisualToShow ({});
    EXPECT_TRUE (session->currentShow.items.empty());
    EXPECT_EQ (statuses.joinIntoString ("|"),
               tr ("Show ist leer – erst Shader hinzufügen.") + "|" + tr ("Erst einen Shader wählen."));

    // Two visuals of one second each, no loop.
    session->addVisualToShow ("a");
    session->addVisualToShow ("b");
    session->currentShow.mode = 0;
    session->commitShow();
    session->startShow();
    session->tick (0, 0);
    EXPECT_EQ (session->getCurrentItemIndex(), 0);
    EXPECT_EQ (sceneVisualOn (0), "a");
    EXPECT_EQ (sceneVisualOn (1), "a");

    // Deleting the live last node while it plays: the show goes on at its first node.
    nowMs += 8100.0;
    session->tick (0, 0);
    ASSERT_EQ (session->getCurrentItemIndex(), 1);
    session->removeShowItem (1);
    EXPECT_EQ (session->getCurrentItemIndex(), -1);
    nowMs += 125.0;
    session->tick (0, 0);
    EXPECT_EQ (session->getCurrentItemIndex(), 0);
    EXPECT_TRUE (session->isPlaying());

    // The single node ends a mode-0 show; the outputs keep the last picture.
    const auto buttonsBefore = rowButtonCalls;
    nowMs += 8100.0;
    session->tick (0, 0);
    EXPECT_FALSE (session->isPlaying());
    EXPECT_EQ (session->getCurrentItemIndex(), -1);
    EXPECT_GT (rowButtonCalls, buttonsBefore);
    EXPECT_EQ (sceneVisualOn (0), "a");

    // A new start first switches off what the ended show left on.
    session->currentShow.items[0].targetDisplay = 1;
    session->commitShow();
    session->startShow();
    EXPECT_TRUE (outputOn (0).isEmpty());
    session->tick (0, 0);
    EXPECT_TRUE (outputOn (0).isEmpty());
    EXPECT_EQ (sceneVisualOn (1), "a");

    // A visual node that also carries an overlay shows only the overlay.
    session->currentShow.items[0].overlay.kind = 2;
    session->currentShow.items[0].overlay.text = "Nur Text";
    session->commitShow();
    session->playShowItem (0);
    ASSERT_NE (overlayOn (1), nullptr);
    EXPECT_EQ (overlayOn (1)->text, "Nur Text");
    session->stopShow();
    EXPECT_TRUE (outputOn (1).isEmpty());
    EXPECT_EQ (manager->findOverlay (manager->outputs[0].id), nullptr);
}

TEST_F (LiveShow, ADroppedVisualAndAFailedSave)
{
    session->addText ("Text");
    const auto file = session->currentShowFile;
    session->currentShow.items[0].source = "old shader";
    session->setShowItemVisual (0, "plasma");
    EXPECT_TRUE (session->currentShow.items[0].source.isEmpty());
    EXPECT_EQ (session->currentShow.items[0].overlay.kind, 0);
    expectFileFollows();

    FailingWrites failing;
    ShowSession failingSession (
        *manager, nullptr, folder.getChildFile ("shows"), [this] { return nowMs; }, displays, failing);
    juce::String status;
    failingSession.onStatus = [&status] (const juce::String& text) { status = text; };
    failingSession.addText ("Hallo");
    EXPECT_EQ (status, tr ("Show konnte nicht gespeichert werden."));
    EXPECT_EQ (failingSession.currentShowFile, juce::File());
    EXPECT_EQ (ShowFiles (folder.getChildFile ("shows")).list().size(), 1) << file.getFullPathName();
}
TEST_F (LiveShow, SavedShowRowsPlayStopSwitchAndDelete)
{
    session->currentShow.name = "A";
    session->addVisualToShow ("a");
    const auto fileA = session->currentShowFile;
    session->newShow();
    session->currentShow.name = "B";
    session->addVisualToShow ("b");
    const auto fileB = session->currentShowFile;

    int refreshes = 0;
    ShowRow rowA (*session, fileA, [&refreshes] { ++refreshes; });
    auto rowB = std::make_unique<ShowRow> (*session, fileB, [&refreshes] { ++refreshes; });
    EXPECT_EQ (rowA.name.getText(), "A");
    const auto glyphs = [&]
    {
        rowA.updatePlayButton();
        rowB->updatePlayButton();
        return rowA.playButton.getButtonText() + rowB->playButton.getButtonText();
    };
    EXPECT_EQ (glyphs(), juce::String::fromUTF8 ("▶▶"));

    rowA.playButton.onClick();
    EXPECT_TRUE (session->isPlaying());
    EXPECT_EQ (session->currentShow.name, "A");
    EXPECT_EQ (glyphs(), juce::String::fromUTF8 ("■▶"));
    rowB->playButton.onClick();
    EXPECT_EQ (session->currentShow.name, "B");
    EXPECT_TRUE (session->isPlaying());
    EXPECT_EQ (glyphs(), juce::String::fromUTF8 ("▶■"));
    rowB->playButton.onClick();
    EXPECT_FALSE (session->isPlaying());

    // Deleting the playing show's file stops it and forgets the file; the show stays edited and
    // the next edit writes it again under its id.
    rowB->playButton.onClick();
    ASSERT_TRUE (session->isPlaying());
    auto* raw = rowB.get();
    raw->deleteButton.onClick();
    EXPECT_EQ (refreshes, 1);
    EXPECT_FALSE (session->isPlaying());
    EXPECT_EQ (session->currentShowFile, juce::File());
    EXPECT_FALSE (fileB.exists());
    EXPECT_EQ (session->currentShow.items.size(), 1u);
    session->commitShow();
    EXPECT_TRUE (fileB.existsAsFile());
}

TEST_F (LiveShow, DialogCompletionsAddImportAndExport)
{
    ShowDialogs dialogs (*session);
    dialogs.textEntered (0, "Abgebrochen");
    dialogs.textEntered (1, "   ");
    EXPECT_TRUE (session->currentShow.items.empty());
    dialogs.textEntered (1, "Hallo");
    ASSERT_EQ (session->currentShow.items.size(), 1u);
    // Pictures that are there, so that the imports below have none to report missing.
    for (const char* name : { "a.png", "b.b.jpg", "c" })
        ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("a picture's bytes"));
    dialogs.imagesChosen (
        { folder.getChildFile ("a.png"), folder.getChildFile ("b.b.jpg"), folder.getChildFile ("c") });
    ASSERT_EQ (session->currentShow.items.size(), 4u);
    EXPECT_EQ (session->currentShow.items[2].label, "b.b");
    EXPECT_EQ (session->currentShow.items[3].duration, 6.0);
    expectFileFollows();

    // Exports: the show as one JSON line, the pictures as a playlist; a target that cannot be
    // written reports so.
    session->currentShow.name = "Export";
    const auto json = folder.getChildFile ("out.json");
    dialogs.exportChosen (json, false);
    EXPECT_EQ (statuses[statuses.size() - 1], tr ("Show exportiert"));
    EXPECT_EQ (json.loadFileAsString(), showexchange::showJsonText (session->currentShow));
    const auto playlist = folder.getChildFile ("out.m3u8");
    dialogs.exportChosen (playlist, true);
    EXPECT_TRUE (playlist.loadFileAsString().startsWith ("#EXTM3U\r\n#EXTINF:6.00,a\r\n"));
    dialogs.exportChosen (folder.getChildFile ("missing/out.json"), false);
    EXPECT_EQ (statuses[statuses.size() - 1], tr ("Show-Export fehlgeschlagen"));

    // A cancelled import leaves the live show running; an import of a file without pictures
    // stops it all the same and keeps the edited show.
    session->startShow();
    session->tick (0, 0);
    dialogs.importChosen (juce::File(), true);
    EXPECT_TRUE (session->isPlaying());
    const auto songs = folder.getChildFile ("songs.m3u");
    ASSERT_TRUE (songs.replaceWithText ("song.mp3\n"));
    dialogs.importChosen (songs, true);
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return !session->isImporting(); }, 30000));
    EXPECT_FALSE (session->isPlaying());
    EXPECT_EQ (session->currentShow.items.size(), 4u);
    EXPECT_EQ (statuses[statuses.size() - 1], tr ("Keine unterstützten Bilder in der Playlist gefunden."));

    // The exported playlist comes back as a new, unsaved show of its two pictures.
    const auto oldId = session->currentShow.id;
    dialogs.importChosen (playlist, true);
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return !session->isImporting(); }, 30000));
    EXPECT_EQ (session->currentShow.items.size(), 2u);
    EXPECT_EQ (session->currentShow.name, "out");
    EXPECT_NE (session->currentShow.id, oldId);
    EXPECT_EQ (session->currentShowFile, juce::File());
    dialogs.importChosen (json, false);
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return !session->isImporting(); }, 30000));
    EXPECT_EQ (session->currentShow.name, "Export");
    EXPECT_EQ (session->currentShow.items.size(), 4u);
    EXPECT_EQ (statuses[statuses.size() - 1], tr ("Show importiert – mit Speichern in Kelvo übernehmen."));
}

// A playlist of 100,000 pictures: read on the session's own thread with its progress on the
// status line, the first nodes a show holds taken and the rest said; a later choice drops an
// import still under way, and a session that goes while one reads is left alone by it.
TEST_F (LiveShow, ALongListIsReadOffTheMessageThreadCappedAndShownInProgress)
{
    const auto big = folder.getChildFile ("hunderttausend.m3u8");
    {
        // A stream: appending to one text copies it whole each time.
        juce::MemoryOutputStream text;
        text << "#EXTM3U\n";
        for (int i = 0; i < 100000; ++i)
            text << "#EXTINF:4,Bild " << i << "\nbilder/" << i << ".png\n";
        ASSERT_TRUE (big.replaceWithData (text.getData(), text.getDataSize()));
    }
    const auto small = folder.getChildFile ("klein.m3u");
    ASSERT_TRUE (small.replaceWithText ("a.png\nb.png\n"));
    for (const char* name : { "a.png", "b.png" })
        ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("a picture's bytes"));
    const auto progressText = [] (int percent)
    { return tr ("Import läuft … %1 %").replace ("%1", juce::String (percent)); };
    const auto done = [&]
    { return kelvotest::runMessageLoopUntil ([&] { return !session->isImporting(); }, 60000); };

    session->addText ("Vorher");
    session->startShow();
    session->tick (0, 0);
    statuses.clear();
    ASSERT_TRUE (session->importShow (big, true));
    // Nothing of the file has come in yet: the call only started the read.
    EXPECT_TRUE (session->isImporting());
    EXPECT_FALSE (session->isPlaying());
    ASSERT_EQ (session->currentShow.items.size(), 1u);
    EXPECT_EQ (statuses[statuses.size() - 1], progressText (0));
    ASSERT_TRUE (done());
    ASSERT_EQ (session->currentShow.items.size(), VfxPlaylist::maxItems);
    EXPECT_EQ (session->currentShow.name, "hunderttausend");
    // None of its pictures is there: the first few are named, and the cap closes the text.
    EXPECT_EQ (
        statuses[statuses.size() - 1],
        tr ("Show importiert – mit Speichern in Kelvo übernehmen.") + " " +
            trCount ((int)VfxPlaylist::maxItems, "%1 Bild nicht gefunden:", "%1 Bilder nicht gefunden:") +
            juce::String::fromUTF8 (" 0.png, 1.png, 2.png, \xe2\x80\xa6 ") +
            showexchange::cappedImportText (100000));
    // Progress in rising steps between the start and the end.
    std::vector<int> percents;
    for (int i = 1; i + 1 < statuses.size(); ++i)
        for (int p = 1; p < 100; ++p)
            if (statuses[i] == progressText (p))
                percents.push_back (p);
    EXPECT_GE (percents.size(), 3u);
    EXPECT_TRUE (std::is_sorted (percents.begin(), percents.end()));

    // A later choice wins over an import still under way: another import, a new show, a loaded
    // one. The dropped read never reports (the imports after it run on the same thread, so its
    // report would have come first).
    ASSERT_TRUE (session->saveShow());
    const auto saved = session->currentShowFile;
    const std::pair<const char*, std::function<void()>> laters[] = {
        { "a second import", [&] { session->importShow (small, true); } },
        { "a new show", [&] { session->newShow(); } },
        { "a saved show loaded", [&] { ASSERT_TRUE (session->loadShowFile (saved)); } },
    };
    for (const auto& [name, choose] : laters)
    {
        SCOPED_TRACE (name);
        statuses.clear();
        ASSERT_TRUE (session->importShow (big, true));
        choose();
        ASSERT_TRUE (session->importShow (small, true));
        ASSERT_TRUE (done());
        EXPECT_EQ (session->currentShow.items.size(), 2u);
        for (const auto& text : statuses)
            EXPECT_FALSE (text.contains (showexchange::cappedImportText (100000))) << text;
        EXPECT_EQ (statuses[statuses.size() - 1],
                   tr ("Show importiert – mit Speichern in Kelvo übernehmen."));
    }

    // The session goes while a read is under way.
    ASSERT_TRUE (session->importShow (big, true));
    session.reset();
    kelvotest::runMessageLoopUntil ([] { return false; }, 300);
}
} // namespace
} // namespace vfx
