// The real main component at the smallest window and common ones, with two and four decks:
// every control keeps a size a hand can use, no two siblings cover each other, the library
// leaves the decks' transport rows in sight, the texts that are always shown fit their boxes and
// the tempo and channel faders keep a travel a DJ can set.
#include "app/MainComponent.h"
#include "app/tests/MainComponentTestSupport.h"
#include "audio/AudioEngine.h"
#include "audio/Deck.h"
#include "settings/Localisation.h"
#include "testing/PeerEvents.h"
#include "ui/deck/CircularDeckDisplay.h"
#include "ui/deck/DeckPanel.h"
#include "ui/deck/PadDeckView.h"
#include "ui/library/LibraryPanel.h"
#include "ui/look/FaderTravel.h"
#include "ui/look/tests/LookTestSupport.h"
#include "ui/mixer/FxRackPanel.h"
#include "ui/mixer/MixerPanel.h"
#include "ui/waveform/ParallelWaveformStrip.h"

#include <gtest/gtest.h>

using apptest::SettingsFolder;

namespace
{
constexpr int minControlSide = 14;
constexpr int minLibraryRows = 2;
constexpr float captionSqueeze = 0.65f;
constexpr float captionRoom = 2.0f;
constexpr double tempoShown = 128.88;
constexpr int captionGap = 6; // how far a caption may stand from its control
constexpr double trackSeconds = 217.0;
const juce::String keyShown ("Abm");

AnalysisEngine::Result quickAnalysis (juce::AudioFormatManager&, const juce::File&,
                                      const AnalysisEngine::CancelCallback&,
                                      const AnalysisEngine::ProgressCallback&)
{
    AnalysisEngine::Result result;
    result.ok = true;
    result.bpm = 120.0;
    return result;
}

bool isInteractive (juce::Component& c)
{
    return dynamic_cast<juce::Button*> (&c) != nullptr || dynamic_cast<juce::Slider*> (&c) != nullptr ||
           dynamic_cast<juce::TextEditor*> (&c) != nullptr || dynamic_cast<juce::ComboBox*> (&c) != nullptr ||
           dynamic_cast<DeckPanel::HotcuePad*> (&c) != nullptr;
}

// Two siblings that share pixels, except a small control in the corner of the round jog, outside
// its face, where it is meant to sit.
bool covers (juce::Component& a, juce::Component& b)
{
    if (!a.getBounds().intersects (b.getBounds()))
        return false;
    for (auto [round, other] : { std::pair (&a, &b), std::pair (&b, &a) })
        if (dynamic_cast<CircularDeckDisplay*> (round) != nullptr)
        {
            const auto face = round->getBounds().toFloat();
            const auto centre = face.getCentre();
            const float radius = juce::jmin (face.getWidth(), face.getHeight()) / 2.0f;
            const auto near = other->getBounds().toFloat().getConstrainedPoint (centre);
            return near.getDistanceFrom (centre) < radius;
        }
    return true;
}

juce::String describe (juce::Component& c)
{
    juce::String name = typeid (c).name();
    if (auto* b = dynamic_cast<juce::Button*> (&c); b != nullptr && b->getButtonText().isNotEmpty())
        name << " '" << b->getButtonText() << "'";
    if (c.getName().isNotEmpty())
        name << " [" << c.getName() << "]";
    for (auto* p = c.getParentComponent(); p != nullptr && dynamic_cast<MainComponent*> (p) == nullptr;
         p = p->getParentComponent())
        name << " in " << typeid (*p).name();
    return name + " " + c.getBounds().toString();
}

// Every visible child below root, depth first, with what is wrong with its place.
void collectFaults (juce::Component& parent, juce::StringArray& faults)
{
    juce::Array<juce::Component*> shown;
    for (auto* child : parent.getChildren())
        if (child->isVisible() && !child->getBounds().isEmpty())
            shown.add (child);
        else if (child->isVisible() && isInteractive (*child))
            faults.add ("shown without room: " + describe (*child));

    for (auto* child : shown)
    {
        if (auto* label = dynamic_cast<juce::Label*> (child);
            label != nullptr && label->getText().isNotEmpty())
        {
            const auto area = label->getBorderSize().subtractedFrom (label->getLocalBounds());
            // A label squeezes its text down to this share of its width before it cuts it.
            const float squeeze = label->getMinimumHorizontalScale() > 0.0f
                                      ? label->getMinimumHorizontalScale()
                                      : juce::Font::getDefaultMinimumHorizontalScaleFactor();
            // The font the look draws with: it scales the label's own font by the text scale.
            const auto font = label->getLookAndFeel().getLabelFont (*label);
            if (font.getStringWidthFloat (label->getText()) * squeeze > (float)area.getWidth() + 0.5f)
                faults.add ("cut text: '" + label->getText() + "' " + describe (*child));
        }
        if (isInteractive (*child))
        {
            if (child->getWidth() < minControlSide || child->getHeight() < minControlSide)
                faults.add ("too small: " + describe (*child));
            if (!parent.getLocalBounds().contains (child->getBounds()))
                faults.add ("outside its parent: " + describe (*child));
        }
        collectFaults (*child, faults);
    }

    // In the pad view every caption stands right beside the control it names.
    if (dynamic_cast<PadDeckView*> (&parent) != nullptr)
        for (auto* child : shown)
            if (auto* label = dynamic_cast<juce::Label*> (child);
                label != nullptr && label->getText().isNotEmpty())
            {
                bool named = false;
                for (auto* other : shown)
                    named =
                        named || (isInteractive (*other) &&
                                  other->getBounds().intersects (label->getBounds().expanded (captionGap)));
                if (!named)
                    faults.add ("caption without its control: '" + label->getText() + "' " +
                                describe (*label));
            }

    // The framework's tab bar draws its tabs over a helper of its own.
    if (dynamic_cast<juce::TabbedButtonBar*> (&parent) != nullptr)
        return;
    for (int i = 0; i < shown.size(); ++i)
        for (int j = i + 1; j < shown.size(); ++j)
            if (covers (*shown[i], *shown[j]))
                faults.add ("overlap: " + describe (*shown[i]) + " / " + describe (*shown[j]));
}

// The text a component paints itself (its children left out), read back glyph by glyph; blanks
// are not drawn.
juce::String drawnText (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
    looktest::DrawnText drawn (image);
    {
        juce::Graphics g (drawn);
        c.paint (g);
    }
    return drawn.text;
}

// Texts the window's own painters draw, each found whole in what its component draws: buttons
// drawn by the look, the mixer's limiter and boost switches and band pads, the racks' names and
// the decks' beat-jump caption.
void collectCutPaintedTexts (MainComponent& main, int decks, int deckMode, juce::StringArray& faults)
{
    const auto expectWhole = [&] (juce::Component& c, const juce::String& text)
    {
        const auto drawn = drawnText (c);
        if (!drawn.contains (text.removeCharacters (" ")))
            faults.add ("cut painted text: '" + text + "' drawn as '" + drawn + "' " + describe (c));
    };
    std::function<void (juce::Component&)> walk = [&] (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            if (!child->isVisible() || child->getBounds().isEmpty())
                continue;
            if (auto* b = dynamic_cast<juce::TextButton*> (child);
                b != nullptr && b->getButtonText().isNotEmpty() &&
                dynamic_cast<KelLookAndFeel*> (&b->getLookAndFeel()) != nullptr)
                expectWhole (*b, b->getButtonText());
            if (auto* pad = dynamic_cast<MixerPanel::BandPadButton*> (child); pad != nullptr)
                expectWhole (*pad, pad->labelText);
            walk (*child);
        }
    };
    walk (main);

    auto* mixer = main.getMixerPanel();
    for (const auto& [id, text] :
         { std::pair ("limiter", tr ("LIMITER")), std::pair ("boost", tr ("BOOST")) })
        if (auto* c = mixer->findChildWithID (id); c != nullptr && c->isVisible())
            expectWhole (*c, text);
        else
            faults.add (juce::String ("no ") + id);
    for (int i = 0; i < mainlayout::numRacks; ++i)
        if (auto* rack = main.getFxRack (i); rack != nullptr && rack->isVisible())
            expectWhole (*rack, FxRackPanel::nameForIndex (i));
    if (deckMode == 0)
        for (int d = 0; d < decks; ++d)
            expectWhole (*main.getDeckPanel (d), tr ("BEAT JUMP"));
}

// The main window on the given settings, its library ready and each deck showing a loaded track's
// texts as the deck publishes them; null (with a failure) when the library never got ready.
std::unique_ptr<MainComponent> startWithLoadedTexts (SettingsFolder& settings, int width, int height)
{
    MainComponent::Options options;
    options.analyser = &quickAnalysis;
    options.commandLine = juce::String();
    auto main = std::make_unique<MainComponent> (settings.get(), std::move (options));
    if (!kelvotest::runMessageLoopUntil ([&] { return main->isLibraryReady(); }, 20000))
    {
        ADD_FAILURE() << "the library did not get ready";
        return nullptr;
    }
    for (int d = 0; d < MainComponent::numDecks; ++d)
    {
        auto& deck = main->getDeckPanel (d)->getDeck();
        deck.published.state.show ((std::int32_t)Deck::State::Ready);
        deck.published.duration.store (trackSeconds);
        deck.published.effectiveBpm.show (tempoShown);
        deck.setKey (keyShown);
    }
    main->setSize (width, height);
    return main;
}

// A fader's place: shown, inside its parent, with the least travel and clear of every other
// shown control beside it. Empty when all holds.
juce::String faderFault (juce::Slider& fader)
{
    for (juce::Component* c = &fader; c->getParentComponent() != nullptr; c = c->getParentComponent())
        if (!c->isVisible())
            return "hidden: " + describe (*c);
    if (uistyle::faderTravel (fader) < uistyle::minFaderTravel)
        return "travel " + juce::String (uistyle::faderTravel (fader)) + " px: " + describe (fader);
    auto* parent = fader.getParentComponent();
    if (!parent->getLocalBounds().contains (fader.getBounds()))
        return "outside its parent: " + describe (fader);
    for (auto* other : parent->getChildren())
        if (other != &fader && other->isVisible() && fader.getBounds().intersects (other->getBounds()))
            return "covered: " + describe (fader) + " / " + describe (*other);
    return {};
}

juce::Slider& tempoFader (DeckPanel& deck)
{
    auto* fader = dynamic_cast<juce::Slider*> (deck.findChildWithID ("pitch"));
    jassert (fader != nullptr);
    return *fader;
}

juce::Slider& channelFader (MixerPanel& mixer, int deck)
{
    auto* fader = dynamic_cast<juce::Slider*> (mixer.getStrip (deck).findChildWithID ("fader"));
    jassert (fader != nullptr);
    return *fader;
}
} // namespace

TEST (MainLayoutFit, EveryControlKeepsAUsableSizeAtTheSmallestAndACommonWindow)
{
    struct Case
    {
        int width, height, decks, storedLibraryHeight, deckMode;
    };
    // 700 px is a library height chosen in a large window; deck mode 1 shows the pads (hot cues),
    // 2 the pads as a sampler, with its bank, effect and knobs. 1280 x 770 and 1366 x 738 are the
    // common laptop screens less a title bar.
    // clang-format off
    const Case cases[] = {
        { 1280, 800, 2, 0, 0 },   { 1280, 800, 4, 0, 0 },   { 1440, 900, 2, 0, 0 },   { 1440, 900, 4, 0, 0 },
        { 1920, 1080, 2, 0, 0 },  { 1920, 1080, 4, 0, 0 },
        { 1280, 770, 2, 0, 0 },   { 1280, 770, 4, 0, 0 },   { 1366, 738, 2, 0, 0 },
        { 1280, 770, 4, 700, 0 }, { 1280, 770, 4, 0, 1 },   { 1280, 770, 4, 0, 2 },
        { 1280, 800, 2, 700, 0 }, { 1280, 800, 4, 700, 0 }, { 1440, 900, 2, 700, 0 }, { 1440, 900, 4, 700, 0 },
        { 1280, 800, 2, 0, 1 },   { 1280, 800, 4, 0, 1 },   { 1440, 900, 2, 0, 1 },   { 1440, 900, 4, 0, 1 },
        { 1280, 800, 2, 0, 2 },   { 1280, 800, 4, 0, 2 },   { 1440, 900, 2, 0, 2 },   { 1440, 900, 4, 0, 2 },
    };
    // clang-format on
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height) + ", " + juce::String (c.decks) +
                      " decks, stored library height " + juce::String (c.storedLibraryHeight) +
                      ", deck mode " + juce::String (c.deckMode));
        SettingsFolder settings ("layout fit");
        settings.user().setValue ("deckView", c.decks);
        settings.user().setValue ("libraryHeight", c.storedLibraryHeight);
        auto main = startWithLoadedTexts (settings, c.width, c.height);
        ASSERT_NE (main, nullptr);
        for (int d = 0; d < c.decks; ++d)
        {
            auto* panel = main->getDeckPanel (d);
            panel->setDeckMode (c.deckMode == 0 ? 0 : 1, false);
            if (c.deckMode == 2)
                if (auto* mode = dynamic_cast<juce::ComboBox*> (
                        kelvotest::findDescendant<PadDeckView> (*panel)->findChildWithID ("padMode")))
                    mode->setSelectedId (PadDeckView::samplerMode + 1, juce::sendNotificationSync);
        }

        juce::StringArray faults;
        collectFaults (*main, faults);
        for (const auto& f : faults)
            ADD_FAILURE() << f;

        // Whatever the library's height, it leaves every deck's transport row in sight.
        const auto library = main->getLibraryTabs()->getBoundsInParent();
        int transportRows = 0;
        for (int d = 0; d < c.decks; ++d)
        {
            auto* deck = main->getDeckPanel (d);
            for (auto* child : deck->getChildren())
                if (dynamic_cast<DeckPanel::PlayButton*> (child) != nullptr)
                {
                    const auto row = main->getLocalArea (deck, child->getBounds())
                                         .withX (deck->getX())
                                         .withWidth (deck->getWidth());
                    EXPECT_FALSE (row.intersects (library)) << "deck " << d + 1 << " " << row.toString();
                    EXPECT_TRUE (main->getLocalBounds().contains (row)) << "deck " << d + 1;
                    EXPECT_GE (row.getHeight(), minControlSide);
                    ++transportRows;
                }
        }
        EXPECT_EQ (transportRows, c.decks);

        // Every deck shows its tempo fader and every strip its channel fader, each with the least
        // travel and clear of the controls beside it.
        for (int d = 0; d < c.decks; ++d)
        {
            if (c.deckMode == 0)
                if (const auto fault = faderFault (tempoFader (*main->getDeckPanel (d))); fault.isNotEmpty())
                    ADD_FAILURE() << "deck " << d + 1 << " tempo fader " << fault;
            if (const auto fault = faderFault (channelFader (*main->getMixerPanel(), d)); fault.isNotEmpty())
                ADD_FAILURE() << "strip " << d + 1 << " channel fader " << fault;
        }

        // The view buttons of every deck show their captions whole, squeezed at most as far as
        // the look squeezes a caption before it cuts it.
        for (int d = 0; d < c.decks; ++d)
            for (const char* id : { "viewDeck", "viewPad", "viewStems" })
                if (auto* b = dynamic_cast<juce::TextButton*> (main->getDeckPanel (d)->findChildWithID (id));
                    b != nullptr && b->isVisible())
                {
                    const auto font = b->getLookAndFeel().getTextButtonFont (*b, b->getHeight());
                    EXPECT_LE (font.getStringWidthFloat (b->getButtonText()) * captionSqueeze,
                               (float)b->getWidth() - 4.0f)
                        << "deck " << d + 1 << " " << b->getButtonText() << " " << b->getBounds().toString();
                }

        // The sampler keeps its pack button, and its knob captions stand apart, each whole at its
        // own font with a little room on either side.
        if (c.deckMode == 2)
            for (int d = 0; d < c.decks; ++d)
            {
                auto* pads = kelvotest::findDescendant<PadDeckView> (*main->getDeckPanel (d));
                ASSERT_NE (pads, nullptr);
                auto* pack = pads->findChildWithID ("pack");
                ASSERT_NE (pack, nullptr);
                EXPECT_TRUE (pack->isVisible())
                    << "deck " << d + 1 << " has no pack button in " << pads->getBounds().toString();
                for (auto* child : pads->getChildren())
                    if (auto* label = dynamic_cast<juce::Label*> (child);
                        label != nullptr && label->isVisible() && label->getText().isNotEmpty())
                        EXPECT_LE (label->getFont().getStringWidthFloat (label->getText()),
                                   (float)label->getWidth() - 2.0f * captionRoom)
                            << "deck " << d + 1 << " " << label->getText() << " "
                            << label->getBounds().toString();
            }

        // By default the library shows a few of its rows beside the decks, never over them.
        if (c.storedLibraryHeight == 0)
        {
            auto& table = main->getLibraryPanel()->getTable();
            EXPECT_GE (table.getViewport()->getMaximumVisibleHeight(),
                       minLibraryRows * LibraryPanel::rowHeight)
                << "library table " << table.getBounds().toString();
            EXPECT_TRUE (main->getLibraryTabs()->isVisible());
            EXPECT_EQ (main->getLibraryTabs()->getAlpha(), 1.0f) << "not an overlay";
            for (int d = 0; d < c.decks; ++d)
                EXPECT_FALSE (main->getDeckPanel (d)->getBoundsInParent().intersects (library))
                    << "deck " << d + 1;
        }

        // Texts that are always shown fit their boxes whole.
        for (int d = 0; d < c.decks; ++d)
            for (auto* child : main->getDeckPanel (d)->getChildren())
                if (auto* jog = dynamic_cast<CircularDeckDisplay*> (child);
                    jog != nullptr && jog->isVisible())
                {
                    const auto tempo = jog->tempoText();
                    EXPECT_EQ (tempo.text, "128.88");
                    EXPECT_LE (tempo.font.getStringWidthFloat (tempo.text), (float)tempo.box.getWidth())
                        << "deck " << d + 1 << " tempo in " << tempo.box.toString();
                    EXPECT_LE (tempo.font.getHeight(), (float)tempo.box.getHeight() + 1.0f)
                        << "deck " << d + 1;
                    EXPECT_GE (tempo.font.getHeight(), 10.0f) << "deck " << d + 1;

                    const auto [key, time] = jog->keyAndTimeTexts();
                    EXPECT_EQ (key.text, keyShown);
                    EXPECT_EQ (time.text, "-03:37");
                    const auto face =
                        CircularDeckDisplay::geometryFor ((float)jog->getWidth(), (float)jog->getHeight());
                    for (const auto& t : { key, time })
                    {
                        EXPECT_LE (t.font.getStringWidthFloat (t.text), (float)t.box.getWidth())
                            << "deck " << d + 1 << " " << t.text << " in " << t.box.toString();
                        EXPECT_GE ((float)t.box.getX(), face.cx - face.rc)
                            << "deck " << d + 1 << " " << t.text;
                        EXPECT_LE ((float)t.box.getRight(), face.cx + face.rc)
                            << "deck " << d + 1 << " " << t.text;
                    }
                    EXPECT_FALSE (key.box.intersects (time.box))
                        << "deck " << d + 1 << " " << key.box.toString() << " / " << time.box.toString();
                }

        // The master meter's scale: no mark's label runs into the next, each fits its box.
        const auto marks = main->getMixerPanel()->getDbScaleLabels();
        EXPECT_GE (marks.size(), 3u);
        for (size_t i = 0; i < marks.size(); ++i)
        {
            EXPECT_LE (MixerPanel::dbScaleFont().getStringWidthFloat (marks[i].text), marks[i].box.getWidth())
                << marks[i].text;
            if (i > 0)
                EXPECT_FALSE (marks[i].box.intersects (marks[i - 1].box))
                    << marks[i - 1].text << " / " << marks[i].text;
        }
    }
}

// The same window in languages with long words (French), another script (Russian) and Thai, at
// the smallest and a full-HD window: every label and every text the window paints itself keeps
// its whole text in its box, every control its usable size.
TEST (MainLayoutFit, LabelsKeepTheirWholeTextInOtherLanguages)
{
    struct German
    {
        ~German() { Localisation::instance().setLanguage (Localisation::germanId); }
    } german;
    struct Case
    {
        const char* language;
        int width, height, decks, deckMode;
    };
    // clang-format off
    const Case cases[] = {
        { "fr", 1280, 800, 2, 0 },  { "fr", 1280, 800, 4, 0 },  { "fr", 1280, 800, 4, 1 },
        { "fr", 1920, 1080, 2, 0 }, { "fr", 1920, 1080, 4, 0 },
        { "ru", 1280, 800, 2, 0 },  { "ru", 1280, 800, 4, 0 },  { "ru", 1280, 800, 4, 1 },
        { "ru", 1920, 1080, 2, 0 }, { "ru", 1920, 1080, 4, 0 },
        { "th", 1280, 800, 2, 0 },  { "th", 1280, 800, 4, 0 },  { "th", 1280, 800, 4, 1 },
        { "th", 1920, 1080, 2, 0 }, { "th", 1920, 1080, 4, 0 },
    };
    // clang-format on
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.language) + " " + juce::String (c.width) + "x" +
                      juce::String (c.height) + ", " + juce::String (c.decks) + " decks, deck mode " +
                      juce::String (c.deckMode));
        Localisation::instance().setLanguage (Localisation::languageIdForCode (c.language));
        SettingsFolder settings ("layout fit languages");
        settings.user().setValue ("deckView", c.decks);
        settings.user().setValue ("language", c.language);
        auto main = startWithLoadedTexts (settings, c.width, c.height);
        ASSERT_NE (main, nullptr);
        for (int d = 0; d < c.decks; ++d)
            main->getDeckPanel (d)->setDeckMode (c.deckMode, false);

        juce::StringArray faults;
        collectFaults (*main, faults);
        collectCutPaintedTexts (*main, c.decks, c.deckMode, faults);
        for (const auto& f : faults)
            ADD_FAILURE() << f;
    }
}

// At the smallest window, and the content of a 1280 x 800 screen under its title bar, with four
// decks a DJ drags a tempo fader and a channel fader with the mouse: the deck takes the tempo and
// the channel the gain the thumb stands at.
TEST (MainLayoutFit, TempoAndChannelFadersFollowTheMouseAtTheSmallestWindow)
{
    kelvotest::PeerMouse mouse;

    // Press on the thumb at its value, drag in steps to the pixel of the target value, let go.
    const auto drag = [&mouse] (juce::Slider& fader, double target)
    {
        const int x = fader.getWidth() / 2;
        const int from = juce::roundToInt (fader.getPositionOfValue (fader.getValue()));
        const int to = juce::roundToInt (fader.getPositionOfValue (target));
        mouse.at (fader, { x, from }, {}, 1000);
        mouse.at (fader, { x, from }, juce::ModifierKeys::leftButtonModifier, 10);
        for (int step = 1; step <= 8; ++step)
            mouse.at (fader, { x, from + (to - from) * step / 8 }, juce::ModifierKeys::leftButtonModifier,
                      10);
        mouse.at (fader, { x, to }, {}, 10);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    };
    // A value a pixel of the fader's travel covers.
    const auto pixel = [] (juce::Slider& fader)
    { return (fader.getMaximum() - fader.getMinimum()) / juce::jmax (1, uistyle::faderTravel (fader)); };

    for (const auto size : { juce::Point<int> (1280, 800), juce::Point<int> (1280, 770) })
    {
        SCOPED_TRACE (size.toString());
        SettingsFolder settings ("fader drag");
        settings.user().setValue ("deckView", 4);
        auto main = startWithLoadedTexts (settings, size.x, size.y);
        ASSERT_NE (main, nullptr);
        main->addToDesktop (0);
        main->setVisible (true);

        for (int d : { 0, 3 })
        {
            SCOPED_TRACE ("deck " + juce::String (d + 1));
            auto& deck = main->getDeckPanel (d)->getDeck();
            auto& tempo = tempoFader (*main->getDeckPanel (d));
            ASSERT_TRUE (tempo.isEnabled());
            ASSERT_GE (uistyle::faderTravel (tempo), uistyle::minFaderTravel) << tempo.getBounds().toString();
            const double range = deck.controls.pitchRangePercent.load() / 100.0;
            for (double target : { 0.6, -0.4 })
            {
                drag (tempo, target);
                EXPECT_NEAR (tempo.getValue(), target, pixel (tempo));
                EXPECT_NEAR (deck.controls.tempoRatioInput.load(), 1.0 + target * range,
                             pixel (tempo) * range);
            }

            auto& fader = channelFader (*main->getMixerPanel(), d);
            auto& channel = main->getAudioEngine()->getChannelStrip (d);
            ASSERT_GE (uistyle::faderTravel (fader), uistyle::minFaderTravel) << fader.getBounds().toString();
            for (double target : { 0.5, 0.8 })
            {
                drag (fader, target);
                EXPECT_NEAR (fader.getValue(), target, pixel (fader));
                // The fader's gain is its position squared.
                EXPECT_NEAR (channel.volume.load(), target * target, 2.0 * target * pixel (fader) + 1e-6);
            }
        }
        main->removeFromDesktop();
    }
}

// The four-deck view of the window on a 1280 x 800 screen, in every language the program ships,
// with the decks in each of their views: every control keeps a usable size and its place among its
// siblings, every label and painted text its whole text, the stem view its right column, the strip
// each deck's badges inside the deck's row and the library its column headings whole.
TEST (MainLayoutFit, TheFourDeckViewOfTheSmallestWindowInEveryLanguage)
{
    struct German
    {
        ~German() { Localisation::instance().setLanguage (Localisation::germanId); }
    } german;
    std::vector<juce::String> codes{ "de" };
    for (const auto& language : Localisation::languages())
        codes.push_back (language.code);
    for (const auto& code : codes)
    {
        SCOPED_TRACE (code);
        Localisation::instance().setLanguage (Localisation::languageIdForCode (code));
        SettingsFolder settings ("four decks " + code);
        settings.user().setValue ("deckView", 4);
        settings.user().setValue ("language", code);
        auto main = startWithLoadedTexts (settings, 1280, 770);
        ASSERT_NE (main, nullptr);
        for (const int mode : { 0, 1, 2 })
        {
            SCOPED_TRACE ("deck view " + juce::String (mode));
            for (int d = 0; d < 4; ++d)
                main->getDeckPanel (d)->setDeckMode (mode, false);
            juce::StringArray faults;
            collectFaults (*main, faults);
            collectCutPaintedTexts (*main, 4, mode, faults);
            for (const auto& f : faults)
                ADD_FAILURE() << f;
        }

        auto* strip = kelvotest::findDescendant<ParallelWaveformStrip> (*main);
        ASSERT_NE (strip, nullptr);
        for (int i = 0; i < 4; ++i)
        {
            const auto row = strip->getRow (i).view->getBounds();
            const auto [sync, master] = ParallelWaveformStrip::badgeBoxes (row);
            EXPECT_TRUE (row.contains (sync) && row.contains (master) && !sync.intersects (master))
                << "deck " << i + 1 << " badges " << sync.toString() << " / " << master.toString() << " in "
                << row.toString();
        }

        auto& header = main->getLibraryPanel()->getTable().getHeader();
        for (int i = 0; i < header.getNumColumns (true); ++i)
        {
            const int id = header.getColumnIdOfIndex (i, true);
            const int width = header.getColumnWidth (id);
            juce::Image image (juce::Image::ARGB, juce::jmax (1, width), juce::jmax (1, header.getHeight()),
                               true, juce::SoftwareImageType());
            looktest::DrawnText drawn (image);
            {
                juce::Graphics g (drawn);
                header.getLookAndFeel().drawTableHeaderColumn (
                    g, header, header.getColumnName (id), id, width, header.getHeight(), false, false,
                    header.getSortColumnId() == id ? juce::TableHeaderComponent::sortedForwards : 0);
            }
            EXPECT_EQ (drawn.text, header.getColumnName (id).removeCharacters (" ")) << "column " << id;
        }
    }
}
