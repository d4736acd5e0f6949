#include "ui/waveform/ParallelWaveformStrip.h"

#include "analysis/AnalysisEngine.h"
#include "audio/AudioEngine.h"
#include "core/DeckLoadInfo.h"
#include "library/LibraryService.h"
#include "settings/Localisation.h"
#include "settings/Settings.h"
#include "settings/ThemeManager.h"
#include "ui/look/UiFont.h"

#include <cmath>

namespace
{
constexpr int ownCacheSize = 8;
constexpr int rowGap = 2;
constexpr int buttonCell = 18;
constexpr int gridButtonCell = 40;
constexpr int buttonGap = 4;
constexpr double barBeats = 4.0;
constexpr double secondsPerBarAt1Bpm = 60.0 * barBeats;
constexpr std::int64_t maxMarkerStep = 1048576;
constexpr double markerEpsilon = 1e-9;
constexpr int rulerMinorSpacing = 10;
constexpr int rowMinorSpacing = 24;
constexpr int majorSpacing = 100;
constexpr int badgeFadeWidth = 150;
constexpr double signatureTolerance = 0.0001;
constexpr double positionTolerance = 0.003;
constexpr double downbeatHintTolerance = 0.2;
constexpr double minDownbeatConfidence = 0.5;
constexpr int playingState = 3;
constexpr std::array<double, 4> benchHotCueBars{ 8.0, 32.0, 56.0, 80.0 };
constexpr double benchLoopStartBars = 64.0, benchLoopEndBars = 66.0;

juce::Colour colourOf (const theme::ColourToken& t)
{
    return theme::colour (t);
}

juce::Colour brightenedBy (juce::Colour c, float amount)
{
    auto ch = [amount] (juce::uint8 v) {
        return (juce::uint8)juce::jlimit (0, 255, (int)std::lround (255.0f - (255.0f - v) / (1.0f + amount)));
    };
    return juce::Colour (ch (c.getRed()), ch (c.getGreen()), ch (c.getBlue()), c.getAlpha());
}

int positiveModulo (std::int64_t value, int m)
{
    const auto r = (int)(value % m);
    return r < 0 ? r + m : r;
}

juce::String argumentValue (const juce::String& argument, const juce::String& option)
{
    return argument.substring (option.length()).trim().unquoted().trim();
}
} // namespace

std::vector<BarMarker> computeBarMarkers (double a, double b, int n, double bpm, double o, double m)
{
    std::vector<BarMarker> markers;
    if (!(bpm > 0.0) || n <= 0 || !(a < b) || !std::isfinite (o) || o < 0.0)
        return markers;

    const double f = n / (b - a);
    const double barLength = secondsPerBarAt1Bpm / bpm;
    const double barPixels = f * barLength;
    std::int64_t k = 1;
    while (m > (double)k * barPixels && k < maxMarkerStep)
        k *= 2;

    for (auto i = (std::int64_t)std::ceil ((a - o) / barLength - markerEpsilon);; ++i)
    {
        const double t = (double)i * barLength + o;
        if (t > b + markerEpsilon)
            break;
        if (i % k == 0)
            markers.push_back ({ (int)std::lround (f * (t - a)), (int)(i >= 0 ? i + 1 : i), i, t });
    }
    return markers;
}

ParallelWaveformStrip::ParallelWaveformStrip (AudioEngine& e, LibraryService& l)
    : engine (e), library (l), ownCache (std::make_unique<juce::AudioThumbnailCache> (ownCacheSize)),
      thumbnailCache (*ownCache)
{
    build();
}

ParallelWaveformStrip::ParallelWaveformStrip (AudioEngine& e, LibraryService& l,
                                              juce::AudioThumbnailCache& cache)
    : engine (e), library (l), thumbnailCache (cache)
{
    build();
}

void ParallelWaveformStrip::build()
{
    setOpaque (true);
    setComponentID ("waveformStrip");

    static constexpr const theme::ColourToken* deckTokens[numRows] = { &theme::deckA, &theme::deckB,
                                                                       &theme::deckC, &theme::deckD };
    coverSource = [this] (std::int64_t id, std::function<void (const juce::Image&)> callback)
    { library.getCoverThumbnail (id, std::move (callback)); };

    rows.resize (numRows);
    for (int i = 0; i < numRows; ++i)
    {
        auto& row = rows[(size_t)i];
        row.colour = colourOf (*deckTokens[i]);
        row.label = juce::String (i + 1);
        row.view = std::make_unique<WaveformView> (
            engine.getDeck (i), engine.getTrackLoader().getFormatManager(), thumbnailCache, row.colour,
            (int)WaveformView::Mode::Zoomed, waveprofile::beatProfile);
        addAndMakeVisible (row.view.get());
        row.view->setTempoScaling (true);
        row.view->disableOwnTimer();
        row.view->onGridButton = [this, i]
        {
            if (onGridEditRequest != nullptr)
                onGridEditRequest (i, !rows[(size_t)i].view->isGridEditing());
        };
    }

    zoomOutButton.setTooltip (
        tr ("Waveform-Zoom verkleinern (größeres Zeitfenster, ganz heraus = Ganztrack)"));
    zoomInButton.setTooltip (tr ("Waveform-Zoom vergrößern (kleineres Zeitfenster)"));
    gridButton.setTooltip (tr ("Beatgrid-Anzeige: Beats und Takte einzeln ein-/ausblenden"));
    zoomOutButton.onClick = [this] { zoomBy (WaveformView::zoomOutFactor); };
    zoomInButton.onClick = [this] { zoomBy (WaveformView::zoomInFactor); };
    gridButton.onClick = [this] { showGridMenu(); };
    addAndMakeVisible (zoomOutButton);
    addAndMakeVisible (zoomInButton);
    addAndMakeVisible (gridButton);

    visibleRowCount = 0;
    setVisibleDeckCount (2);

    const bool lowRes = settings::daZoLowResMode.load();
    if (!lowRes)
    {
        frames = std::make_unique<ui::FrameTimer> (*this, frameClock);
        frames->setNewsCheck ([this] { return frameHasNews(); });
        frameClock.startTimer (1000 / maxFramesPerSecond);
    }
    startTimer (lowRes ? lowResourceTimerMs : coverTimerMs);
    frameTimer.setNewsCheck (
        [this] { return deckRevisions() != coverRevisions || settings::daZoLowResMode.load(); });

    runTestBench (juce::JUCEApplicationBase::getCommandLineParameterArray());
}

ParallelWaveformStrip::~ParallelWaveformStrip()
{
    frames.reset();
    frameClock.stopTimer();
    benchStart.stopTimer();
    stopTimer();
}

void ParallelWaveformStrip::setVisibleDeckCount (int count)
{
    visibleRowCount = count <= 1 ? 2 : juce::jmin (count, numRows);
    for (int i = 0; i < numRows; ++i)
        rows[(size_t)i].view->setVisible (i < visibleRowCount);
    resized();
    repaint();
    frameTimer.wake(); // rows now shown need their covers
}

void ParallelWaveformStrip::setRowGridEdit (int row, bool on)
{
    if (row >= 0 && row < numRows)
        rows[(size_t)row].view->setGridEditMode (on);
}

bool ParallelWaveformStrip::isRowGridEdit (int row) const
{
    return row >= 0 && row < numRows && rows[(size_t)row].view->isGridEditing();
}

double ParallelWaveformStrip::anchor() const
{
    return waveprofile::beatProfile.playheadCentered.load() ? 0.5 : 0.25;
}

ParallelWaveformStrip::DeckValues ParallelWaveformStrip::readDeck (int row) const
{
    const auto& d = engine.getDeck (row);
    const auto& p = d.published;
    DeckValues v;
    v.state = (int)d.getState();
    v.length = p.duration.load (std::memory_order_relaxed);
    v.display = d.getDisplayPosition();
    v.position = p.position.load (std::memory_order_relaxed);
    v.ratio = p.effectiveTempoRatio.load (std::memory_order_relaxed);
    v.bpm = p.bpm.load (std::memory_order_relaxed);
    v.firstBeat = p.firstBeat.load (std::memory_order_relaxed);
    v.firstDownbeat = p.firstDownbeat.load (std::memory_order_relaxed);
    v.barOrigin = p.barOrigin.load (std::memory_order_relaxed);
    v.beatPhase = p.beatPhase.load (std::memory_order_relaxed);
    v.sync = d.controls.sync.load (std::memory_order_relaxed);
    return v;
}

WaveformWindow ParallelWaveformStrip::deckWindow (int row) const
{
    const auto v = readDeck (row);
    const bool whole = stripFullTrack.load() || !waveprofile::beatProfile.autoFollow.load();
    return computeWaveformWindow (settings::stripWindowSeconds.load(), v.display, v.length, whole, v.ratio,
                                  anchor());
}

int ParallelWaveformStrip::rowPlayheadX (int row) const
{
    const auto v = readDeck (row);
    if (!(v.length > 0.0))
        return -1;
    const auto& view = *rows[(size_t)row].view;
    const double f = deckWindow (row).fullTrack ? juce::jlimit (0.0, 1.0, v.display / v.length) : anchor();
    return view.getX() + 2 + (int)std::lround (juce::jmax (view.getWidth() - 4, 0) * f);
}

int ParallelWaveformStrip::timeToStripX (int row, double time, int fallbackX) const
{
    int x = 0;
    const auto& view = *rows[(size_t)row].view;
    return view.timeToX (time, x) ? x + view.getX() : fallbackX;
}

void ParallelWaveformStrip::resized()
{
    const int W = getWidth(), H = getHeight();
    const int T = juce::jmin (H, topBarHeight);
    auto cell = [T] (int x, int w)
    { return juce::Rectangle<int> (x, 0, w, T).reduced (1).withWidth (juce::jmax (0, w - 2)); };
    auto clampRect = [] (juce::Rectangle<int> r)
    { return r.withSize (juce::jmax (0, r.getWidth()), juce::jmax (0, r.getHeight())); };
    zoomInButton.setBounds (clampRect (cell (W - buttonCell, buttonCell)));
    zoomOutButton.setBounds (clampRect (cell (W - 2 * buttonCell, buttonCell)));
    gridButton.setBounds (clampRect (cell (W - 2 * buttonCell - buttonGap - gridButtonCell, gridButtonCell)));

    const int rowWidth = juce::jmax (0, W - labelWidth - rightMargin);
    const int slot = visibleRowCount > 0 ? (H - T) / visibleRowCount : 0;
    for (int i = 0; i < visibleRowCount; ++i)
    {
        const bool last = i == visibleRowCount - 1;
        rows[(size_t)i].view->setBounds (labelWidth, T + i * slot, rowWidth,
                                         juce::jmax (0, last ? slot : slot - rowGap));
    }
    lastLayoutSignature = -1.0;
}

std::array<std::uint32_t, ParallelWaveformStrip::numRows> ParallelWaveformStrip::deckRevisions() const
{
    std::array<std::uint32_t, numRows> r{};
    for (int i = 0; i < numRows; ++i)
        r[(size_t)i] = engine.getDeck (i).published.revision.load (std::memory_order_relaxed);
    return r;
}

std::array<double, ParallelWaveformStrip::restKeySize> ParallelWaveformStrip::restKey() const
{
    std::array<double, restKeySize> k{};
    size_t n = 0;
    for (int i = 0; i < numRows; ++i)
    {
        const auto& d = engine.getDeck (i);
        k[n++] = (double)d.published.revision.load (std::memory_order_relaxed);
        k[n++] = d.controls.sync.load (std::memory_order_relaxed) ? 1.0 : 0.0;
    }
    k[n++] = (double)engine.getSyncMaster();
    k[n++] = (double)visibleRowCount;
    k[n++] = (double)getWidth();
    k[n++] = (double)getHeight();
    k[n++] = settings::stripWindowSeconds.load();
    k[n++] = stripFullTrack.load() ? 1.0 : 0.0;
    k[n++] = waveprofile::beatProfile.autoFollow.load() ? 1.0 : 0.0;
    k[n++] = settings::phaseAlignEnabled.load() ? 1.0 : 0.0;
    k[n++] = anchor();
    jassert (n == k.size());
    return k;
}

bool ParallelWaveformStrip::frameHasNews() const
{
    // Stopped decks and untouched settings: nothing on the strip can have moved.
    bool news = !restKeyValid || restKey() != lastRestKey;
    for (int i = 0; i < visibleRowCount && !news; ++i)
        news = rows[(size_t)i].view->hasNews();
    return news;
}

void ParallelWaveformStrip::onVerticalBlank()
{
    if (getPeer() == nullptr)
        return; // off a window the frame clock's timer runs on; nothing is shown
    if (!frameHasNews())
    {
        frames->rest();
        return;
    }
    const auto key = restKey();

    const double now = juce::Time::getMillisecondCounterHiRes() / 1000.0;
    const double minInterval =
        1.0 / (settings::daZoLowResMode.load() ? lowResourceFramesPerSecond : maxFramesPerSecond);
    if (lastFrameTime >= 0.0 && now - lastFrameTime < minInterval)
        return;
    lastFrameTime = now;
    ++frameUpdates;
    updateFrame();
    lastRestKey = key;
    restKeyValid = true;
}

void ParallelWaveformStrip::updateDownbeatHints()
{
    const int m = juce::jlimit (0, numRows - 1, engine.getSyncMaster());
    const auto master = readDeck (m);
    const double g = master.bpm > 0.0 ? 60.0 / master.bpm : 0.0;
    int l = 0;
    if (g > 0.0 && master.firstDownbeat >= 0.0)
        l = positiveModulo ((std::int64_t)std::llround ((master.firstDownbeat - master.firstBeat) / g), 4);
    const double q = g > 0.0 ? (master.position - master.firstBeat) / g : 0.0;

    for (int i = 0; i < visibleRowCount; ++i)
    {
        int hint = -1;
        const auto d = readDeck (i);
        if (i != m && master.state == playingState && g > 0.0 && d.bpm > 0.0 && d.firstDownbeat < 0.0 &&
            d.sync && d.state == master.state)
        {
            const double a = (d.position - d.firstBeat) / (60.0 / d.bpm) - q;
            if (std::abs (a - std::round (a)) < downbeatHintTolerance)
                hint = positiveModulo (std::llround (a) + l, 4);
        }
        downbeatHints[(size_t)i] = hint;
        rows[(size_t)i].view->setBarPhaseOverride (hint);
    }
}

void ParallelWaveformStrip::updateFrame()
{
    updateDownbeatHints();
    for (int i = 0; i < visibleRowCount; ++i)
        rows[(size_t)i].view->timerCallback();

    double signature = 0.0, positionSum = 0.0;
    for (int i = 0; i < visibleRowCount; ++i)
    {
        const auto d = readDeck (i);
        const auto w = deckWindow (i);
        signature += (i + 1) * (7.0 * w.end + 13.0 * w.start + 17.0 * d.bpm + 19.0 * d.firstBeat +
                                23.0 * d.firstDownbeat + 29.0 * d.barOrigin + (w.fullTrack ? 31.0 : 0.0));
        positionSum += (i + 3) * d.display;
    }

    const int W = getWidth(), H = getHeight();
    if (std::abs (signature - lastLayoutSignature) > signatureTolerance)
    {
        lastLayoutSignature = signature;
        repaint();
    }
    else if (std::abs (positionSum - lastPositionSum) > positionTolerance)
    {
        auto repaintIfAny = [this] (juce::Rectangle<int> r)
        {
            if (!r.isEmpty())
                repaint (r);
        };
        if (settings::phaseAlignEnabled.load())
            repaintIfAny ({ labelWidth, topBarHeight, W - labelWidth, H - topBarHeight });
        repaintIfAny ({ 0, 0, W, juce::jmin (H, topBarHeight) });
        for (int i = 1; i < visibleRowCount; ++i)
        {
            const auto above = rows[(size_t)i - 1].view->getBounds();
            const int top = rows[(size_t)i].view->getY();
            if (top > above.getBottom())
                repaintIfAny ({ labelWidth, above.getBottom(), W - labelWidth, top - above.getBottom() });
        }
    }
    lastPositionSum = positionSum;

    int badges = engine.getSyncMaster();
    for (int i = 0; i < numRows; ++i)
        if (engine.getDeck (i).controls.sync.load (std::memory_order_relaxed))
            badges |= 1 << (8 + i);
    if (badges != lastBadgeState)
    {
        lastBadgeState = badges;
        juce::Rectangle<int> area;
        for (int i = 0; i < visibleRowCount; ++i)
        {
            const auto boxes = badgeBoxes (rows[(size_t)i].view->getBounds());
            area = area.getUnion (boxes.sync.getUnion (boxes.master));
        }
        repaint (area.getIntersection (getLocalBounds()));
    }
}

void ParallelWaveformStrip::timerCallback()
{
    if (settings::daZoLowResMode.load())
    {
        // In low-resource mode the timer drives the frames and covers are not fetched.
        updateFrame();
        return;
    }

    // A new track moves its deck's revision; until one does, the covers stay.
    coverRevisions = deckRevisions();
    frameTimer.rest();
    const int s = juce::jmax (1, (getHeight() - topBarHeight) / juce::jmax (1, visibleRowCount));
    for (int i = 0; i < visibleRowCount; ++i)
    {
        auto& row = rows[(size_t)i];
        const auto track = engine.getDeck (i).getCurrentTrack();
        const std::int64_t id = track != nullptr ? track->trackId : 0;
        if (id == row.trackId)
            continue;
        row.trackId = id;
        row.cover = {};
        repaint (0, topBarHeight + i * s, labelWidth, s);
        if (id > 0 && coverSource != nullptr)
        {
            juce::Component::SafePointer<ParallelWaveformStrip> safe (this);
            coverSource (id,
                         [safe, i, id] (const juce::Image& image)
                         {
                             if (safe == nullptr || i < 0 || i >= numRows)
                                 return;
                             auto& r = safe->rows[(size_t)i];
                             if (r.trackId != id)
                                 return; // the deck changed track meanwhile
                             r.cover = image;
                             safe->repaint (0, topBarHeight, juce::jmin (safe->getWidth(), labelWidth),
                                            safe->getHeight() - topBarHeight);
                         });
        }
    }
}

void ParallelWaveformStrip::zoomBy (double factor)
{
    zoomSharedWaveformSpan (factor);
    for (auto& row : rows)
        row.view->repaint();
    lastLayoutSignature = -1.0;
    repaint();
}

void ParallelWaveformStrip::showGridMenu()
{
    juce::PopupMenu reference;
    reference.addItem (10, tr ("Sync-Master"), true, settings::phaseAlignRef.load() == 0);
    reference.addItem (11, tr ("Playhead"), true, settings::phaseAlignRef.load() == 1);

    juce::PopupMenu menu;
    menu.addItem (1, tr ("Beats"), true, waveprofile::beatProfile.showBeats.load());
    menu.addItem (2, tr ("Takte"), true, waveprofile::beatProfile.showBars.load());
    menu.addSeparator();
    menu.addItem (3, tr ("Phasen-Vergleich"), true, settings::phaseAlignEnabled.load());
    menu.addSubMenu (tr ("Referenz"), reference, settings::phaseAlignEnabled.load());
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&gridButton),
                        [] (int result) { applyGridMenuResult (result); });
}

void ParallelWaveformStrip::applyGridMenuResult (int result)
{
    auto& profile = waveprofile::beatProfile;
    if (result == 1 || result == 2)
    {
        auto& flag = result == 1 ? profile.showBeats : profile.showBars;
        flag = !flag.load();
        ++profile.revision;
        if (profile.onChanged != nullptr)
            profile.onChanged();
        return;
    }
    if (result == 3)
        settings::phaseAlignEnabled = !settings::phaseAlignEnabled.load();
    else if (result == 10 || result == 11)
        settings::phaseAlignRef = result - 10;
    else
        return;
    if (settings::onPhaseAlignChanged != nullptr)
        settings::onPhaseAlignChanged();
}

bool ParallelWaveformStrip::runTestBench (const juce::StringArray& arguments)
{
    const juce::String tracksOption ("--striptracks="), zoomOption ("--stripzoom=");
    juce::File file;
    for (const auto& arg : arguments)
        if (arg.startsWith (tracksOption))
        {
            const auto value = argumentValue (arg, tracksOption);
            if (value.isNotEmpty() && juce::File::isAbsolutePath (value))
                file = juce::File (value);
            else if (value.isNotEmpty())
                file = juce::File::getCurrentWorkingDirectory().getChildFile (value);
            break;
        }
    if (!file.existsAsFile())
        return false;

    auto& loader = engine.getTrackLoader();
    const auto result = AnalysisEngine::analyseFile (loader.getFormatManager(), file, {}, {});
    DeckLoadInfo info;
    info.bpm = result.bpm;
    info.firstBeat = result.firstBeat;
    info.tempoConfidence = result.confidence;
    info.downbeatConfidence = result.downbeatConfidence;
    info.key = result.key;
    info.waveform = result.waveform;
    if (result.firstDownbeat >= 0.0 && result.downbeatConfidence >= minDownbeatConfidence)
    {
        info.firstDownbeat = result.firstDownbeat;
        info.barOrigin = result.barOrigin;
    }
    if (result.bpm > 0.0)
    {
        const double bar = secondsPerBarAt1Bpm / result.bpm;
        auto& cues = info.storedState;
        cues.cuePosition = result.firstBeat;
        for (size_t k = 0; k < benchHotCueBars.size(); ++k)
            cues.hotCuePositions[k] = result.firstBeat + benchHotCueBars[k] * bar;
        cues.loopStart = result.firstBeat + benchLoopStartBars * bar;
        cues.loopEnd = result.firstBeat + benchLoopEndBars * bar;
    }

    for (int i = 0; i < numRows; ++i)
    {
        auto& deck = engine.getDeck (i);
        deck.loadTrack (file, loader, info);
        deck.controls.sync = i != 0;
    }
    engine.setSyncMaster (0);

    const bool play = arguments.contains ("--stripplay");
    benchStart.action = [this, play] { startTestBenchPlayback (play); };
    benchStart.startTimer (testBenchStartDelayMs);

    for (const auto& arg : arguments)
        if (arg.startsWith (zoomOption))
        {
            settings::stripWindowSeconds =
                juce::jlimit (settings::stripWindowSecondsMin, settings::stripWindowSecondsMax,
                              argumentValue (arg, zoomOption).getDoubleValue());
            stripFullTrack = false;
        }
    return true;
}

void ParallelWaveformStrip::startTestBenchPlayback (bool play)
{
    for (int i = 0; i < numRows; ++i)
    {
        auto& deck = engine.getDeck (i);
        deck.seekNormalised (testBenchSeekPosition);
        if (play)
            deck.togglePlay();
    }
}

void ParallelWaveformStrip::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    g.fillAll (colourOf (theme::backgroundPrimary));
    paintBarRuler (g, { 76, 0, W - 84, topBarHeight });

    const int s = visibleRowCount > 0 ? (H - topBarHeight) / visibleRowCount : 0;
    const auto labelFont = deckNumberFont (s);
    for (int i = 0; i < visibleRowCount; ++i)
    {
        const auto& row = rows[(size_t)i];
        const juce::Rectangle<int> cell (0, topBarHeight + i * s, labelWidth, s);
        if (row.cover.isValid())
        {
            juce::Graphics::ScopedSaveState save (g);
            g.reduceClipRegion (cell);
            g.drawImageWithin (row.cover, cell.getX(), cell.getY(), cell.getWidth(), cell.getHeight(),
                               juce::RectanglePlacement::centred | juce::RectanglePlacement::fillDestination);
            g.setColour (colourOf (theme::backgroundPrimary).withAlpha ((juce::uint8)31));
            g.fillRect (cell);
        }
        juce::GlyphArrangement glyphs;
        glyphs.addFittedText (labelFont, row.label, (float)cell.getX(), (float)cell.getY(),
                              (float)cell.getWidth(), (float)cell.getHeight(), juce::Justification::centred,
                              1, 1.0f);
        juce::Path path;
        glyphs.createPath (path);
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8)245));
        g.strokePath (
            path, juce::PathStrokeType (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        g.setColour (brightenedBy (row.colour, 0.35f));
        g.fillPath (path);
    }

    g.setColour (colourOf (theme::waveRowSeparator));
    for (int i = 1; i < visibleRowCount; ++i)
        g.fillRect (labelWidth, 15 + i * s, W - labelWidth, 1);
}

void ParallelWaveformStrip::paintBarRuler (juce::Graphics& g, juce::Rectangle<int> area)
{
    const auto d = readDeck (0);
    const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    if (!(d.length > 0.0) || w <= 0)
        return;
    const auto window = deckWindow (0);
    if (d.bpm > 0.0 && d.barOrigin >= 0.0)
    {
        g.setColour (colourOf (theme::textSecondary).withAlpha ((juce::uint8)89));
        for (const auto& m :
             computeBarMarkers (window.start, window.end, w, d.bpm, d.barOrigin, rulerMinorSpacing))
            g.fillRect (x + m.x, y + h - 4, 1, 4);
        g.setFont (uistyle::uiFont (10.0f, juce::Font::bold));
        for (const auto& m :
             computeBarMarkers (window.start, window.end, w, d.bpm, d.barOrigin, majorSpacing))
        {
            g.setColour (colourOf (theme::textSecondary).withAlpha ((juce::uint8)178));
            g.fillRect (x + m.x, y + 3, 1, h - 3);
            g.setColour (colourOf (theme::textPrimary).withAlpha ((juce::uint8)242));
            g.drawText (juce::String (m.barNumber), x + m.x + 3, y, 34, h - 3,
                        juce::Justification::centredLeft, false);
        }
    }
    const double p = juce::jlimit (
        0.0, 1.0, (d.display - window.start) / juce::jmax (window.end - window.start, 0.000001));
    const float px = (float)x + (float)w * (float)p;
    juce::Path triangle;
    triangle.addTriangle (px - 4.0f, (float)y + 1.0f, px + 4.0f, (float)y + 1.0f, px, (float)(y + h - 3));
    g.setColour (colourOf (theme::wavePlayhead));
    g.fillPath (triangle);
}

void ParallelWaveformStrip::paintOverChildren (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    if (W < minOverlayWidth)
        return;
    const bool lowRes = settings::daZoLowResMode.load();

    if (waveprofile::beatProfile.showBars.load())
    {
        for (int i = 0; i < visibleRowCount; ++i)
        {
            const auto d = readDeck (i);
            if (!d.hasTrack() || d.barOrigin < 0.0)
                continue;
            const auto w = deckWindow (i);
            const auto bounds = rows[(size_t)i].view->getBounds();
            for (const auto* token : { &theme::stripGridMinor, &theme::stripGridMajor })
            {
                g.setColour (colourOf (*token));
                const double spacing = token == &theme::stripGridMinor ? rowMinorSpacing : majorSpacing;
                for (const auto& m : computeBarMarkers (w.start, w.end, W - 84, d.bpm, d.barOrigin, spacing))
                    g.fillRect (timeToStripX (i, m.time, m.x + 76), bounds.getY(), 1, bounds.getHeight());
            }
        }
    }

    // Playhead line through the top bar and the gaps, or connectors in whole-track mode.
    bool anyTrack = false, anyWhole = false;
    for (int i = 0; i < visibleRowCount; ++i)
        if (readDeck (i).length > 0.0)
        {
            anyTrack = true;
            anyWhole = anyWhole || deckWindow (i).fullTrack;
        }
    if (anyTrack && !anyWhole && visibleRowCount > 0)
    {
        const auto& v0 = *rows[0].view;
        const int px = v0.getX() + 2 + (int)std::lround (juce::jmax (v0.getWidth() - 4, 0) * anchor());
        juce::Graphics::ScopedSaveState save (g);
        for (int i = 0; i < visibleRowCount; ++i)
            g.excludeClipRegion (rows[(size_t)i].view->getBounds());
        if (!lowRes)
        {
            g.setColour (colourOf (theme::wavePlayheadGlow));
            g.fillRect (px - 2, 0, 6, H);
        }
        g.setColour (colourOf (theme::wavePlayhead));
        g.fillRect (px, 0, 2, H);
    }
    else if (anyTrack && visibleRowCount > 1)
    {
        for (int i = 1; i < visibleRowCount; ++i)
        {
            const int t = rowPlayheadX (i - 1), u = rowPlayheadX (i);
            const int gapTop = rows[(size_t)i - 1].view->getBottom(),
                      gapBottom = rows[(size_t)i].view->getY();
            if (t < 0 || u < 0 || std::abs (u - t) > 1 || gapBottom <= gapTop)
                continue;
            if (!lowRes)
            {
                g.setColour (colourOf (theme::wavePlayheadGlow));
                g.fillRect (t - 2, gapTop, 6, gapBottom - gapTop);
            }
            g.setColour (colourOf (theme::wavePlayhead));
            g.fillRect (t, gapTop, 2, gapBottom - gapTop);
        }
    }

    if (settings::phaseAlignEnabled.load())
        paintPhaseComparison (g);
    paintBadges (g);
}

ParallelWaveformStrip::PhaseComparison ParallelWaveformStrip::computePhaseComparison() const
{
    PhaseComparison result;
    const int W = getWidth();
    if (visibleRowCount <= 0 || W < minOverlayWidth)
        return result;
    const int r = juce::jlimit (0, visibleRowCount - 1, engine.getSyncMaster());
    const auto& v0 = *rows[0].view;
    const int P = v0.getX() + (int)std::lround (juce::jmax (v0.getWidth() - 4, 0) * anchor()) + 2;
    const bool playheadRef = settings::phaseAlignRef.load() == 1;
    double h = 0.0;
    if (!playheadRef)
    {
        const auto ref = readDeck (r);
        if (!ref.hasTrack())
            return result;
        h = ref.beatPhase;
    }
    result.drawn = true;
    result.referenceX = P;

    for (int i = 0; i < visibleRowCount; ++i)
    {
        const auto d = readDeck (i);
        if (!d.hasTrack())
            continue;
        const double beat = 60.0 / d.bpm;
        const double nearest = std::round ((d.display - d.firstBeat) / beat) * beat + d.firstBeat;
        PhaseMark mark;
        mark.row = i;
        const auto& view = *rows[(size_t)i].view;
        if (view.timeToX (nearest, mark.x))
            mark.x += view.getX();
        else
        {
            const auto w = deckWindow (i);
            if (w.end - w.start < 0.000001)
                continue;
            mark.x = (int)std::lround ((nearest - w.start) / (w.end - w.start) * (W - 84)) + 76;
        }

        if (playheadRef)
            mark.offset = (nearest - d.display) / beat;
        else
        {
            mark.offset = (d.beatPhase - h) - std::floor (d.beatPhase - h);
            if (mark.offset > 0.5)
                mark.offset -= 1.0;
        }
        mark.colour = juce::Colour::fromHSV (
            (float)((1.0 - juce::jlimit (0.0, 1.0, 2.0 * std::abs (mark.offset))) * 0.33), 0.85f, 1.0f, 1.0f);
        mark.text = (mark.offset >= 0.0 ? "+" : "") + juce::String (mark.offset, 2) + tr (" beat");
        if (i == r)
            mark.text += "  [MASTER]";
        const int boxW = i == r ? 128 : 78;
        const auto bounds = view.getBounds();
        mark.box = { (float)juce::jmax (bounds.getX() + 4, P - boxW - 12), (float)(bounds.getY() + 3),
                     (float)boxW, 15.0f };
        result.marks.push_back (std::move (mark));
    }
    return result;
}

void ParallelWaveformStrip::paintPhaseComparison (juce::Graphics& g)
{
    const auto phase = computePhaseComparison();
    if (!phase.drawn)
        return;
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8)217));
    g.fillRect (phase.referenceX - 1, topBarHeight, 2, getHeight() - topBarHeight);

    g.setFont (uistyle::uiFont (10.5f, juce::Font::bold));
    for (const auto& mark : phase.marks)
    {
        const auto bounds = rows[(size_t)mark.row].view->getBounds();
        g.setColour (rows[(size_t)mark.row].colour);
        g.fillRect (mark.x - 1, bounds.getY(), 2, bounds.getHeight());
        g.setColour (colourOf (theme::backgroundPrimary).withAlpha ((juce::uint8)178));
        g.fillRoundedRectangle (mark.box, 3.0f);
        g.setColour (mark.colour);
        g.drawText (mark.text, mark.box, juce::Justification::centred, false);
    }
}

juce::Font ParallelWaveformStrip::deckNumberFont (int rowHeight)
{
    // As high as the row lets it be, so that a number never reaches into the next deck's row.
    return juce::Font (juce::jlimit (minDeckNumberHeight, maxDeckNumberHeight, rowHeight - 2),
                       juce::Font::bold);
}

juce::Font ParallelWaveformStrip::badgeFont()
{
    return uistyle::uiFont (8.0f, juce::Font::bold);
}

ParallelWaveformStrip::BadgeBoxes ParallelWaveformStrip::badgeBoxes (juce::Rectangle<int> row)
{
    const auto font = badgeFont();
    const auto widthFor = [&font] (const juce::String& text)
    { return juce::jmax (badgeMinWidth, (int)std::ceil (font.getStringWidthFloat (text)) + 2); };
    const int syncWidth = widthFor (tr ("SYNC")), masterWidth = widthFor (tr ("MASTER"));
    const int x = row.getX() + badgeInset, c = row.getY() + row.getHeight() / 2;
    // Stacked where the row holds two of them, else side by side: a four-deck strip's low rows
    // had the lower badge over the next deck's row.
    if (row.getHeight() >= 2 * badgeHeight + badgeGap)
    {
        const int w = juce::jmax (syncWidth, masterWidth);
        return { { x, c - badgeHeight - 1, w, badgeHeight }, { x, c + 1, w, badgeHeight } };
    }
    const int h = juce::jmin (badgeHeight, row.getHeight());
    const int y = row.getY() + (row.getHeight() - h) / 2;
    return { { x, y, syncWidth, h }, { x + syncWidth + badgeGap, y, masterWidth, h } };
}

void ParallelWaveformStrip::paintBadges (juce::Graphics& g)
{
    const int master = engine.getSyncMaster();
    g.setFont (badgeFont());
    for (int i = 0; i < visibleRowCount; ++i)
    {
        const auto b = rows[(size_t)i].view->getBounds();
        const int x = b.getX(), y = b.getY(), w = b.getWidth(), h = b.getHeight();
        const int c = y + h / 2;
        const int fade = juce::jmin (w, badgeFadeWidth);
        juce::ColourGradient gradient (juce::Colours::black.withAlpha ((juce::uint8)235), (float)x, (float)c,
                                       juce::Colours::black.withAlpha ((juce::uint8)0), (float)(x + fade),
                                       (float)c, false);
        gradient.addColour (0.42, juce::Colours::black.withAlpha ((juce::uint8)199));
        g.setGradientFill (gradient);
        g.fillRect (x, y, juce::jmax (fade, 0), h);

        const bool sync = engine.getDeck (i).controls.sync.load (std::memory_order_relaxed);
        const bool isMaster = i == master;
        const auto accent = colourOf (theme::accentPrimary), warning = colourOf (theme::accentWarning);
        const auto off = colourOf (theme::backgroundPrimary).withAlpha (0.72f);
        const auto offText = colourOf (theme::textSecondary).withAlpha ((juce::uint8)140);

        const auto [syncBox, masterBox] = badgeBoxes (b);
        g.setColour (sync ? accent.withAlpha (0.38f) : off);
        g.fillRect (syncBox);
        g.setColour (sync ? accent : offText);
        g.drawText (tr ("SYNC"), syncBox, juce::Justification::centredLeft, false);
        g.setColour (isMaster ? warning.withAlpha (0.38f) : off);
        g.fillRect (masterBox);
        g.setColour (isMaster ? warning : offText);
        g.drawText (tr ("MASTER"), masterBox, juce::Justification::centredLeft, false);
    }
}
