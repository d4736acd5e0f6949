/*
 * Draws where a deck stands within its beat and its four-beat bar, with the sync master's position
 * in a row above for comparison. Each timer tick on screen condenses the phases both decks publish
 * into a small state and repaints only when it differs from the stored one, which is what paint
 * draws from. A tick that changes nothing lets the frame timer rest; a new deck revision or
 * another master then counts as news.
 */
#include "ui/deck/BeatPhaseMeter.h"

#include "audio/AudioEngine.h"
#include "settings/Settings.h"
#include "settings/ThemeManager.h"
#include "ui/look/ScreenVisibility.h"
#include "ui/look/UiFont.h"

#include <cmath>

namespace
{
Deck& deckForIndex (AudioEngine& engine, int index)
{
    // An index outside 1 to 3, such as -1 or 4, gives deck 0.
    return engine.getDeck (index >= 1 && index <= 3 ? index : 0);
}

template <typename Value>
double load (const Value& value)
{
    return value.load (std::memory_order_relaxed);
}

bool isPlaying (const Deck& deck)
{
    return deck.getState() == Deck::State::Playing;
}
} // namespace

BeatPhaseMeter::BeatPhaseMeter (AudioEngine& e, int index, juce::Colour colour)
    : engine (e), deck (deckForIndex (e, index)), deckColour (colour)
{
    setTooltip ("Beat-Phase: unten dieses Deck (Segment = Beat im Takt), oben das Master-Deck als Referenz");
    startTimer (settings::daZoLowResMode.load (std::memory_order_relaxed) ? lowResourceTimerMs : timerMs);
    frameTimer.setNewsCheck ([this] { return revisionKey() != restKey; });
}

// The master index belongs in the key because two decks can carry equal revision numbers, and a
// change of master alone would then go unnoticed.
std::tuple<std::uint32_t, std::uint32_t, int> BeatPhaseMeter::revisionKey() const
{
    const int master = engine.getSyncMaster();
    return { deck.published.revision.load (std::memory_order_relaxed),
             deckForIndex (engine, master).published.revision.load (std::memory_order_relaxed), master };
}

BeatPhaseMeter::~BeatPhaseMeter()
{
    stopTimer();
}

// A phase of 0.6 gives segment 2 (2.4 rounded down); exactly 1.0 would give 4 and is held at 3. A
// negative phase gives -1, which matches no segment in paint.
int BeatPhaseMeter::beatSegment (double phase) noexcept
{
    if (phase < 0.0)
        return -1;
    return std::min (3, (int)std::floor (phase * 4.0));
}

double BeatPhaseMeter::clampUnit (double x) noexcept
{
    return juce::jlimit (0.0, 1.0, x);
}

BeatPhaseMeter::State BeatPhaseMeter::computeState() const
{
    return computeState (deck, deckForIndex (engine, engine.getSyncMaster()));
}

BeatPhaseMeter::State BeatPhaseMeter::computeState (const Deck& self, const Deck& master)
{
    State s;
    const double a = load (self.published.beatPhase);
    if (a < 0.0)
        return s;

    const double b = load (self.published.barPhase);
    s.hasPhase = true;
    s.noBar = b < 0.0;
    s.beat = beatSegment (b);
    // Rounding down to whole steps leaves the state equal for tiny phase changes, which spares a
    // repaint.
    s.fill = (int)std::floor (clampUnit (a) * fillSteps);

    if (&master == &self || !isPlaying (master) || load (master.published.bpm) <= 0.0)
        return s;

    const double g = load (master.published.barPhase);
    const double h = load (master.published.beatPhase);
    if (b >= 0.0 && g >= 0.0)
    {
        s.masterValid = true;
        s.masterBeat = beatSegment (g);
        s.masterFill = (int)std::floor (clampUnit (h) * fillSteps);
    }

    if (!isPlaying (self))
        return s;

    // Phases wrap, so the distance to the nearest whole number counts: 0.95 against 0.05 differs
    // by 0.9, which is 0.1 of a beat. For bars, 0.30 against 0.05 gives 0.25, times 4 is one beat.
    // Beat drift is tested first and hides a bar offset.
    auto offWhole = [] (double d) { return std::abs (d - std::round (d)); };
    if (a >= 0.0 && h >= 0.0 && offWhole (a - h) > beatDriftLimit)
        s.warning = beatsDrifting;
    else if (b >= 0.0 && g >= 0.0 && offWhole (b - g) * 4.0 >= barDriftLimit)
        s.warning = barsMisaligned;
    return s;
}

bool BeatPhaseMeter::refresh()
{
    const auto next = computeState();
    if (next == state)
        return false;
    state = next;
    repaint();
    return true;
}

void BeatPhaseMeter::timerCallback()
{
    if (!ui::isOnScreen (*this))
        return;
    // Taken before the phases are read: an update that arrives during refresh leaves restKey
    // behind the current key, so the news check still sees it.
    const auto key = revisionKey();
    if (!refresh())
    {
        restKey = key;
        frameTimer.rest();
    }
}

void BeatPhaseMeter::paint (juce::Graphics& g)
{
    const float W = (float)getWidth(), H = (float)getHeight();
    if (W < 24.0f || H < 8.0f)
        return;

    const auto accent = state.warning == beatsDrifting    ? theme::colour (theme::accentDanger)
                        : state.warning == barsMisaligned ? theme::colour (theme::accentWarning)
                                                          : deckColour;

    g.setColour (theme::colour (theme::insetBox));
    g.fillRoundedRectangle (0.0f, 0.0f, W, H, 2.0f);
    g.setColour (theme::colour (theme::borderSubtle).withAlpha ((juce::uint8)153));
    g.drawRoundedRectangle (0.5f, 0.5f, W - 1.0f, H - 1.0f, 2.0f, 1.0f);

    // Without a bar phase a single full-width bar shows the beat alone. No master row is lost,
    // since masterValid needs both bar phases.
    if (state.hasPhase && state.noBar)
    {
        g.setColour (accent.withAlpha ((juce::uint8)76));
        g.fillRect (1.5f, 1.5f, W - 3.0f, H - 3.0f);
        g.setColour (accent);
        g.fillRect (1.5f, 1.5f, (float)state.fill * (W - 3.0f) / fillSteps, H - 3.0f);
        g.setFont (uistyle::uiFont (8.0f, juce::Font::bold));
        g.setColour (theme::colour (theme::textPrimary).withAlpha ((juce::uint8)191));
        g.drawText ("BEAT", getLocalBounds(), juce::Justification::centred, false);
        return;
    }

    // The frame takes 1.5 px on each side and the three gaps 2 px each: at W = 109, s is 25 and
    // the last segment ends at 107.5. At H = 24 the rows are 8 and 12 px high with 1 px between
    // them.
    const float w = std::max (0.0f, W - 3.0f), h = std::max (0.0f, H - 3.0f);
    const float gap = h - 1.0f;
    const float top = std::floor (0.42f * gap);
    const float bottom = gap - top;
    const float bottomY = top + 2.5f;
    const float s = (w - 6.0f) * 0.25f;
    const auto text = theme::colour (theme::textPrimary);

    for (int i = 0; i < 4; ++i)
    {
        const float x = 1.5f + (float)i * (s + 2.0f);
        if (state.masterValid)
        {
            g.setColour (text.withAlpha (i == state.masterBeat ? 0.32f : 0.12f));
            g.fillRect (x, 1.5f, s, top);
            if (i == state.masterBeat)
            {
                g.setColour (text);
                g.fillRect (x, 1.5f, (float)state.masterFill * s / fillSteps, top);
            }
        }
        if (state.hasPhase)
        {
            g.setColour (accent.withAlpha (i == state.beat ? 0.42f : 0.18f));
            g.fillRect (x, bottomY, s, bottom);
            if (i == state.beat)
            {
                g.setColour (accent);
                g.fillRect (x, bottomY, (float)state.fill * s / fillSteps, bottom);
            }
        }
        else
        {
            g.setColour (theme::colour (theme::borderSubtle).withAlpha ((juce::uint8)128));
            g.drawRect (x, bottomY, s, bottom, 1.0f);
        }
    }
}
