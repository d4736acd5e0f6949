// Card thumbnails rendered by the workspace's real off-screen preview: the queue, the settle
// ticks, the live outputs' refresh, ids that are not file names, a visual that never compiles,
// and damaged files.

#include "settings/Localisation.h"
#include "vfx/workspace/tests/LiveWorkspaceTestSupport.h"

using studiotest::Studio;
using studiotest::waitFor;

namespace
{
const juce::String red = studiotest::flatSource ("1.0, 0.0, 0.0");
const juce::String blue = studiotest::flatSource ("0.0, 0.0, 1.0");

// Ticks (with the workspace's own clock) until the predicate holds.
// The guard is generous: the pictures come from a render thread that yields to everything else,
// and a busy machine can leave it waiting for many ticks.
bool tickUntil (Studio& s, const std::function<bool()>& predicate, int maxTicks = 2000)
{
    for (int i = 0; i < maxTicks; ++i)
    {
        if (predicate())
            return true;
        s.nowMs += 125.0;
        s.workspace->driveThumbnails (s.nowMs);
        kelvotest::runMessageLoopUntil (predicate, 60);
    }
    return predicate();
}

// Writes a visual folder by hand, as another program or a package could leave it.
void writeVisualFolder (const juce::File& folder, const juce::String& id, const juce::String& name,
                        const juce::String& source)
{
    folder.createDirectory();
    folder.getChildFile ("visual.fs").replaceWithText (source);
    folder.getChildFile ("studio.json")
        .replaceWithText ("{\"id\":\"" + id + "\",\"name\":\"" + name + "\",\"scriptType\":\"generator\"}");
}
} // namespace

TEST_F (Studio, AQueuedVisualIsRenderedAfterItsSettleTicksAndCached)
{
    const auto id = addVisual ("Red", red);
    auto& w = make();
    show();
    w.thumbnailQueue.clear();
    EXPECT_FALSE (w.thumbnailFor (id).isValid()); // queues it
    ASSERT_EQ (w.thumbnailQueue.size(), 1u);
    // Queueing it again, or while it renders, adds nothing.
    w.queueThumbnail (id, false);
    EXPECT_EQ (w.thumbnailQueue.size(), 1u);
    w.driveThumbnails (nowMs);
    EXPECT_EQ (w.currentThumbnailId, id);
    EXPECT_EQ (w.thumbnailWaitTicks, 4);
    w.queueThumbnail (id, true);
    EXPECT_TRUE (w.thumbnailQueue.empty());

    ASSERT_TRUE (tickUntil (*this, [&] { return w.thumbnailCache.count (id) != 0; }));
    const auto image = w.thumbnailCache[id];
    EXPECT_EQ (image.getWidth(), 384);
    const auto centre = image.getPixelAt (192, 192);
    EXPECT_GT (centre.getRed(), 230);
    EXPECT_LT (centre.getBlue(), 25);
    EXPECT_TRUE (w.thumbnailFile (id).existsAsFile());
    // Done with it (the workspace's own tick may already be on the next card's picture).
    EXPECT_NE (w.currentThumbnailId, id);

    // Found on disk by a new workspace without rendering.
    make();
    show();
    EXPECT_TRUE (workspace->thumbnailFor (id).isValid());
    const auto& queue = workspace->thumbnailQueue;
    EXPECT_EQ (std::find (queue.begin(), queue.end(), id), queue.end());
}

// The writer puts a picture on disk before the workspace hears it is done: a card painted in
// between shows the file, but the cache (what the workspace counts as finished) gets it only
// with the done message, in every state of a picture under way.
TEST_F (Studio, APictureUnderWayIsCachedOnlyWhenTheWorkspaceIsDoneWithIt)
{
    const auto id = addVisual ("Red", red);
    auto& w = make();
    show();
    w.thumbnailQueue.clear();
    w.queueThumbnail (id, true);
    ASSERT_TRUE (tickUntil (*this, [&] { return w.thumbnailCache.count (id) != 0; }));
    EXPECT_NE (w.currentThumbnailId, id);
    ASSERT_TRUE (tickUntil (*this,
                            [&]
                            {
                                w.thumbnailQueue.clear();
                                return w.currentThumbnailId.isEmpty() && !w.thumbnailInFlight;
                            }));

    // The states as the workspace holds them while no message is handled.
    struct UnderWay
    {
        const char* name;
        bool inFlight;
    };
    for (const auto& state :
         { UnderWay{ "settling or compiling", false }, UnderWay{ "being written", true } })
    {
        SCOPED_TRACE (state.name);
        w.thumbnailCache.erase (id);
        w.currentThumbnailId = id;
        w.thumbnailInFlight = state.inFlight;
        EXPECT_TRUE (w.thumbnailFor (id).isValid()); // as a card's paint asks
        EXPECT_EQ (w.thumbnailCache.count (id), 0u);
        w.currentThumbnailId.clear();
        w.thumbnailInFlight = false;
    }

    // Taken again for real while its old picture is on disk.
    w.thumbnailCache.erase (id);
    w.queueThumbnail (id, true);
    w.driveThumbnails (nowMs);
    ASSERT_EQ (w.currentThumbnailId, id);
    EXPECT_TRUE (w.thumbnailFor (id).isValid());
    EXPECT_EQ (w.thumbnailCache.count (id), 0u);
    ASSERT_TRUE (tickUntil (*this, [&] { return w.thumbnailCache.count (id) != 0; }));
    EXPECT_NE (w.currentThumbnailId, id);

    // A visual not under way is cached from its file at once.
    const auto other = addVisual ("Other", blue);
    ASSERT_TRUE (w.thumbnailFile (id).copyFileTo (w.thumbnailFile (other)));
    EXPECT_TRUE (w.thumbnailFor (other).isValid());
    EXPECT_EQ (w.thumbnailCache.count (other), 1u);
}

TEST_F (Studio, AnIdThatIsNoFileNameKeepsItsPictureInsideTheThumbnailsFolder)
{
    const auto users = root.getChildFile ("UserScripts");
    writeVisualFolder (users.getChildFile ("Evil"), "../x", "Evil", red);
    writeVisualFolder (users.getChildFile ("Evil2"), "a/../../y", "Evil2", red);
    repository().rescan();
    ASSERT_NE (repository().findScript ("../x"), nullptr);
    auto& w = make();
    show();
    const auto folder = root.getChildFile ("Thumbnails");
    for (const juce::String id : { "../x", "a/../../y" })
    {
        SCOPED_TRACE (id);
        const auto file = w.thumbnailFile (id);
        EXPECT_EQ (file.getParentDirectory(), folder);
        w.thumbnailQueue.clear();
        w.queueThumbnail (id, true);
        ASSERT_TRUE (tickUntil (*this, [&] { return w.thumbnailCache.count (id) != 0; }));
        EXPECT_TRUE (file.existsAsFile());
    }
    EXPECT_FALSE (root.getChildFile ("x.png").exists());
    EXPECT_FALSE (root.getChildFile ("y.png").exists());
    EXPECT_FALSE (root.getParentDirectory().getChildFile ("y.png").exists());
    // The plain ids keep their own names.
    EXPECT_EQ (w.thumbnailFile ("abc").getFileName(), "abc.png");
}

TEST_F (Studio, AVisualThatNeverCompilesDoesNotHoldUpTheQueue)
{
    const auto broken = addVisual ("Broken", "void main() { this is not glsl }\n");
    const auto good = addVisual ("Blue", blue);
    auto& w = make();
    show();
    repository().dispatchPendingMessages(); // the saves' change would forget the give-up
    w.thumbnailQueue.clear();
    w.queueThumbnail (broken, true);
    w.queueThumbnail (good, true);
    ASSERT_TRUE (tickUntil (*this, [&] { return w.thumbnailCache.count (good) != 0; }));
    EXPECT_EQ (w.thumbnailCache.count (broken), 0u);
    EXPECT_FALSE (w.thumbnailFile (broken).exists());
    // Given up until the repository changes; then it may try again.
    const auto queued = [&w] (const juce::String& id)
    { return std::find (w.thumbnailQueue.begin(), w.thumbnailQueue.end(), id) != w.thumbnailQueue.end(); };
    w.queueThumbnail (broken, true);
    EXPECT_FALSE (queued (broken));
    auto info = *repository().getScript (broken);
    info.source = red;
    ASSERT_TRUE (repository().saveScript (info).ok);
    ASSERT_TRUE (waitFor ([&] { return w.thumbnailFailed.empty(); }));
    w.queueThumbnail (broken, true);
    ASSERT_TRUE (tickUntil (*this, [&] { return w.thumbnailCache.count (broken) != 0; }));
}

// A busy machine: the workspace ticks many more times than the give-up count before the render
// thread has compiled the visual. A compile still under way is no failure.
TEST_F (Studio, ACompileStillUnderWayIsWaitedForNotGivenUp)
{
    const auto id = addVisual ("Red", red);
    auto& w = make();
    show();
    w.thumbnailQueue.clear();
    w.queueThumbnail (id, true);
    w.driveThumbnails (nowMs); // takes it and sets the preview's source
    ASSERT_EQ (w.currentThumbnailId, id);
    // Back to back, far faster than the render thread compiles.
    for (int i = 0;
         i < vfx::VfxLiveWorkspace::thumbnailSettleTicks + 2 * vfx::VfxLiveWorkspace::thumbnailGiveUpTicks;
         ++i)
        w.driveThumbnails (nowMs += 125.0);
    EXPECT_TRUE (w.thumbnailFailed.empty());
    ASSERT_TRUE (tickUntil (*this, [&] { return w.thumbnailCache.count (id) != 0; }));
    EXPECT_GT (w.thumbnailCache[id].getPixelAt (192, 192).getRed(), 230);
}

TEST_F (Studio, DamagedOrOversizedFilesGiveNoPicture)
{
    const auto id = addVisual ("Red", red);
    auto& w = make();
    const auto file = w.thumbnailFile (id);
    file.getParentDirectory().createDirectory();

    juce::MemoryOutputStream png;
    {
        juce::Image picture (juce::Image::ARGB, 64, 64, true);
        juce::PNGImageFormat().writeImageToStream (picture, png);
    }
    struct Case
    {
        const char* name;
        std::function<void()> write;
    };
    const Case cases[] = {
        { "truncated png", [&] { file.replaceWithData (png.getData(), png.getDataSize() / 2); } },
        { "png header then garbage",
          [&]
          {
              juce::MemoryBlock data (png.getData(), 64);
              data.append ("garbage garbage garbage garbage", 31);
              file.replaceWithData (data.getData(), data.getSize());
          } },
        { "empty", [&] { file.replaceWithText ({}); } },
        { "folder",
          [&]
          {
              file.deleteFile();
              file.createDirectory();
          } },
        { "too large",
          [&]
          {
              file.deleteRecursively();
              juce::FileOutputStream out (file);
              out.write (png.getData(), png.getDataSize());
              out.writeRepeatedByte (0, (size_t)vfx::VfxLiveWorkspace::maxThumbnailFileBytes);
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        w.thumbnailCache.clear();
        c.write();
        EXPECT_FALSE (w.thumbnailFor (id).isValid());
        EXPECT_FALSE (vfx::VfxLiveWorkspace::loadThumbnailImage (file).isValid());
    }
    file.deleteRecursively();
    file.replaceWithData (png.getData(), png.getDataSize());
    EXPECT_TRUE (w.thumbnailFor (id).isValid());
}

TEST_F (Studio, TheOutputScanQueuesEachLiveVisualOnceEvery500Ms)
{
    const auto id = addVisual ("Red", red);
    auto& w = make();
    w.thumbnailQueue.clear();
    w.lastOutputScanMs = nowMs;
    // No enabled output and an empty queue: nothing happens.
    w.driveThumbnails (nowMs + 600);
    EXPECT_TRUE (w.thumbnailQueue.empty());
    EXPECT_TRUE (w.currentThumbnailId.isEmpty());

    for (const int display : { 0, 1 })
    {
        const auto output = outputs().claimDisplay (display, true, true);
        outputs().setOutputScene (output, vfx::VfxLiveWorkspace::makeLiveScene (id, {}, output, {}));
    }
    w.thumbnailInFlight = true; // the scan runs also while a snapshot is out
    w.lastOutputScanMs = nowMs;
    w.driveThumbnails (nowMs + 500); // not yet: more than 500 ms
    EXPECT_TRUE (w.thumbnailQueue.empty());
    w.driveThumbnails (nowMs + 501);
    EXPECT_EQ (std::vector<juce::String> (w.thumbnailQueue.begin(), w.thumbnailQueue.end()),
               std::vector<juce::String> ({ id }));
    w.thumbnailInFlight = false;
}

// A save while the old text's picture is being taken (its file can be on the card already, the
// workspace not yet told it is done) takes the new text's picture after it.
TEST_F (Studio, ASaveWhileTheOldPictureIsUnderWayTakesTheNewOneAfterIt)
{
    const auto id = addVisual ("Red", red);
    auto& w = make();
    show();
    w.selectVisual (id);
    const auto centre = [&]
    { return w.thumbnailFor (id).isValid() ? w.thumbnailFor (id).getPixelAt (192, 192) : juce::Colour(); };
    ASSERT_TRUE (
        tickUntil (*this, [&] { return centre().getRed() > 230 && w.currentThumbnailId.isEmpty(); }));

    // The old text's picture under way, as the workspace sees it until the writer reports.
    w.currentThumbnailId = id;
    w.thumbnailInFlight = true;
    w.saveVisual (blue, false);
    EXPECT_EQ (std::count (w.thumbnailQueue.begin(), w.thumbnailQueue.end(), id), 1);
    w.thumbnailInFlight = false;
    w.currentThumbnailId.clear();
    EXPECT_TRUE (tickUntil (*this, [&] { return centre().getBlue() > 230 && centre().getRed() < 25; }))
        << "centre " << centre().toDisplayString (false);
}

TEST_F (Studio, AChangedVisualGetsAFreshPictureOnItsCardAndItsTile)
{
    // The centre of the cached picture: red or blue.
    const auto centreOf = [this] (const juce::String& id)
    {
        const auto found = workspace->thumbnailCache.find (id);
        return found != workspace->thumbnailCache.end() && found->second.isValid()
                   ? found->second.getPixelAt (192, 192)
                   : juce::Colour();
    };
    const auto isBlue = [&] (const juce::String& id)
    {
        const auto c = centreOf (id);
        return c.getBlue() > 230 && c.getRed() < 25;
    };
    struct Case
    {
        const char* name;
        bool live;
    };
    const Case cases[] = { { "saved only: the card", false }, { "saved and taken: the tile", true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto id = addVisual ("Red", red);
        auto& w = make();
        show();
        w.selectVisual (id);
        if (c.live)
            w.dropOnTile (id, 1);
        EXPECT_FALSE (w.thumbnailFor (id).isValid());
        ASSERT_TRUE (tickUntil (*this, [&] { return centreOf (id).getRed() > 230; }));

        // The same visual, a new text: saved (and taken, which pins the text on the output).
        w.saveVisual (blue, false);
        if (c.live)
        {
            ASSERT_TRUE (waitFor ([&] { return outputs().hasEnabledOutput (1); }));
            w.takeToOutput();
            ASSERT_TRUE (waitFor ([&] { return !w.takePending; }));
            const auto* scene = outputs().findOutputScene (outputs().outputForDisplay (1)->id);
            ASSERT_NE (scene, nullptr);
            EXPECT_EQ (scene->layers.back().instance.isfSource, blue);
        }
        EXPECT_TRUE (tickUntil (*this, [&] { return isBlue (id); }))
            << "centre " << centreOf (id).toDisplayString (false);
        workspace.reset();
        for (auto& o : outputs().outputs)
            outputs().claimDisplay (o.displayIndex, false, false);
    }
}

// Visuals written for other ISF hosts: what each uses and does not get here is said in words in
// the compile result (before the compiler's lines) and on its card, with all of it in the card's
// tooltip; a visual that uses none of it has neither.
TEST_F (Studio, WhatAVisualUsesAndDoesNotGetHereIsSaidInTheCompileResultAndOnItsCard)
{
    const auto users = root.getChildFile ("UserScripts");
    const juce::String dated = "void main() {\n    gl_FragColor = vec4(DATE.w, 0.0, 0.0, 1.0);\n}\n";
    writeVisualFolder (users.getChildFile ("Dated"), "dated", "Dated", dated);
    ASSERT_TRUE (users.getChildFile ("Dated").getChildFile ("visual.vs").replaceWithText ("void main() {}"));
    writeVisualFolder (users.getChildFile ("Plain"), "plain", "Plain", red);
    repository().rescan();
    auto& w = make();
    show();

    const auto ownVs = tr ("nutzt einen eigenen Vertex-Shader (.vs), der hier nicht verwendet wird");
    const auto date = tr ("nutzt DATE, das nicht unterstützt wird");
    const auto card = [&w] (const juce::String& id) -> vfx::VfxLiveWorkspace::Card*
    {
        for (auto* c : w.cards)
            if (c->scriptId == id)
                return c;
        return nullptr;
    };
    ASSERT_NE (card ("dated"), nullptr);
    ASSERT_NE (card ("plain"), nullptr);
    EXPECT_EQ (card ("dated")->getTooltip(), ownVs + "\n" + date);
    EXPECT_TRUE (card ("plain")->getTooltip().isEmpty());
    // The note's band darkens the top of the card; the plain card keeps its colours there.
    const auto topBrightness = [] (vfx::VfxLiveWorkspace::Card& c)
    {
        const auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
        // Left of the text, below the rounded corner.
        float sum = 0.0f;
        int count = 0;
        for (int y = 10; y < 26; ++y)
            for (int x = 3; x < 6; ++x, ++count)
                sum += image.getPixelAt (x, y).getBrightness();
        return sum / (float)count;
    };
    auto& datedCard = *card ("dated");
    auto& plainCard = *card ("plain");
    w.thumbnailCache.clear();
    w.thumbnailQueue.clear();
    EXPECT_LT (topBrightness (datedCard), topBrightness (plainCard) - 0.1f);

    struct Case
    {
        const char* id;
        juce::StringArray notes; // the warnings ahead of the compiler's records
        bool compilerErrors;
    };
    for (const auto& c :
         { Case{ "dated", { "1: " + ownVs, "2: " + date }, true }, Case{ "plain", {}, false } })
    {
        SCOPED_TRACE (c.id);
        w.selectVisual (c.id);
        ASSERT_TRUE (waitFor (
            [&]
            {
                w.syncDiagnostics();
                return w.previewOutcome (w.previewSource) != vfx::VfxLiveWorkspace::CompileOutcome::unknown;
            }));
        w.syncDiagnostics();
        const auto& list = w.shaderEditor.getDiagnostics();
        juce::StringArray warnings;
        bool errors = false;
        for (const auto& d : list)
            if (d.isError)
                errors = true;
            else
                warnings.add (juce::String (d.line) + ": " + d.message);
        EXPECT_EQ (warnings, c.notes);
        EXPECT_EQ (errors, c.compilerErrors);
        if (!c.notes.isEmpty())
        {
            ASSERT_GT (list.size(), c.notes.size());
            EXPECT_FALSE (list[0].isError) << "the reason comes before the compiler's line";
        }
    }
}

// A visual that writes alpha 0 draws its colours in the preview and on the outputs: its card
// picture has them too, and an older, fully transparent picture on disk is taken again.
TEST_F (Studio, AVisualThatWritesAlphaZeroGetsAPictureTheUserCanSee)
{
    const auto id = addVisual ("Ghost", "void main() {\n    gl_FragColor = vec4(1.0, 0.0, 0.0, 0.0);\n}\n");
    auto& w = make();
    show();
    w.thumbnailQueue.clear();
    w.queueThumbnail (id, true);
    ASSERT_TRUE (
        tickUntil (*this, [&] { return w.thumbnailCache.count (id) != 0 && w.currentThumbnailId != id; }));
    const auto centre = w.thumbnailCache[id].getPixelAt (192, 192);
    EXPECT_EQ (centre.getAlpha(), 255);
    EXPECT_GT (centre.getRed(), 230);
    EXPECT_FALSE (vfx::VfxLiveWorkspace::isFullyTransparent (w.thumbnailCache[id]));

    // A picture kept from before, fully transparent: shown as it is, and queued to be taken again.
    ASSERT_TRUE (tickUntil (*this,
                            [&]
                            {
                                w.thumbnailQueue.clear();
                                return w.currentThumbnailId.isEmpty() && !w.thumbnailInFlight;
                            }));
    {
        juce::Image clear (juce::Image::ARGB, 16, 16, true);
        EXPECT_TRUE (vfx::VfxLiveWorkspace::isFullyTransparent (clear));
        w.thumbnailFile (id).deleteFile();
        juce::FileOutputStream out (w.thumbnailFile (id));
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (clear, out));
    }
    w.thumbnailCache.clear();
    EXPECT_TRUE (w.thumbnailFor (id).isValid());
    EXPECT_EQ (std::count (w.thumbnailQueue.begin(), w.thumbnailQueue.end(), id), 1);
    ASSERT_TRUE (tickUntil (*this,
                            [&]
                            {
                                return w.thumbnailCache.count (id) != 0 && w.currentThumbnailId != id &&
                                       !vfx::VfxLiveWorkspace::isFullyTransparent (w.thumbnailCache[id]);
                            }));
    EXPECT_GT (w.thumbnailCache[id].getPixelAt (192, 192).getRed(), 230);
}
