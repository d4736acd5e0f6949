/*
 * Draws the rows and cells of the track table, sets its column widths and keeps the cover,
 * waveform stripe and stem results that the cells need. Painting pulls its data in: a cell looks
 * in a cache, sends an asynchronous library request when nothing is stored, draws a placeholder
 * meanwhile, and the reply stores its result and repaints that track. A pending set per kind of
 * data keeps repeated paints from sending the same request again. Stripes also depend on the shown
 * set, the cue revision and a look counter, so late replies for an older state are dropped. Text
 * formatting is shared between painting and column fitting, so the measured text is the drawn
 * text.
 */
#include "ui/library/LibraryPanel.h"

#include "analysis/KeyNotation.h"
#include "analysis/PowerScore.h"
#include "audio/AudioEngine.h"
#include "library/LibraryService.h"
#include "settings/Localisation.h"
#include "settings/Settings.h"
#include "settings/ThemeManager.h"
#include "ui/look/KeyColour.h"
#include "ui/look/UiFont.h"

namespace
{
constexpr int textInset = 6;
constexpr int warningBoxWidth = 12;
// Wider than the sign's box because that box starts 15 pixels from the right edge: text that ends
// 18 pixels from the edge keeps 3 pixels clear of the sign.
constexpr int warningRightMargin = 18;
constexpr double gridWarningConfidence = 0.6;
constexpr float missingTextAlpha = 0.5f;
// Column fits measure only this many of each column's longest texts (by character count):
// glyph measuring every row of a large library on each result would cost tens of milliseconds.
constexpr size_t measuredTextsPerColumn = 24;

// Ordered from level 1 to level 10 and indexed with level - 1, so the array must keep ten entries
// to match the clamp in powerLevelName. The words are also the keys handed to tr.
const char* const powerWords[] = { "Ruhig",    "Sanft",     "Warm", "Groovy", "Club",
                                   "Treibend", "Druckvoll", "Peak", "Rave",   "Eskalation" };

// Missing and unreadable files are greyed alike: neither plays.
bool greyed (const TrackRow& r)
{
    return r.missing || r.unreadable;
}

// Scales the alpha the colour already has instead of replacing it, so a colour that is translucent
// by design stays in proportion. Factors above 1 are cut to 1.
juce::Colour withDim (juce::Colour c, float dim)
{
    return c.withMultipliedAlpha (juce::jmin (1.0f, dim));
}

juce::String bpmText (const TrackRow& r)
{
    return r.bpm > 0.0 ? juce::String (r.bpm, 1) : juce::String ("-");
}

// A key that has no wheel code gives an empty string, which becomes a dash so that the cell is not
// left blank.
juce::String keyText (const TrackRow& r)
{
    const auto code = keyToWheelCode (r.key);
    return code.isNotEmpty() ? code : juce::String ("-");
}

// Cuts at the last slash, then at the last backslash. A separator that does not occur leaves the
// string whole, so "/music/a.mp3" and "C:\music\a.mp3" both end as "a.mp3".
juce::String fileNameOf (const juce::String& path)
{
    return path.fromLastOccurrenceOf ("/", false, false).fromLastOccurrenceOf ("\\", false, false);
}

juce::Path starPath (float cx, float cy, float outer, float inner)
{
    juce::Path p;
    p.addStar ({ cx, cy }, 5, inner, outer, 0.0f);
    return p;
}

// A negative confidence counts as no value and gives no warning, while 0.0 does warn. The limit
// itself is outside the range: 0.59 warns, 0.6 does not. Painting and the tooltip both ask here,
// so sign and explanation appear together.
bool hasGridWarning (const TrackRow& r)
{
    return !greyed (r) && r.bpm > 0.0 && r.gridConfidence >= 0.0 && r.gridConfidence < gridWarningConfidence;
}

// Read anew on each store, so a switch of the low resolution mode takes effect with the next
// stored image, when ImageCache::store trims down to the new bound.
size_t cacheBoundNow()
{
    return (size_t)(settings::daZoLowResMode.load() ? LibraryPanel::lowResCacheBound
                                                    : LibraryPanel::cacheBound);
}
} // namespace

//==============================================================================
// Derived values

juce::String LibraryPanel::formatDuration (double seconds)
{
    // Rounding to whole seconds comes before the split into minutes and seconds, so 59.6 becomes
    // 60 and prints as "1:00", not "0:60". There is no hour part: 3725 seconds print as "62:05".
    const auto s = (juce::int64)std::llround (seconds);
    return juce::String::formatted ("%d:%02d", (int)(s / 60), (int)(s % 60));
}

// Out of range levels are clamped before indexing, so 0 yields the first word and 12 the last.
juce::String LibraryPanel::powerLevelName (int level)
{
    return tr (powerWords[juce::jlimit (1, 10, level) - 1]);
}

// Maps the level linearly onto the hue, from blue at level 1 down to red at level 10. Level 5
// gives x = 4/9 and a hue of about 0.324, a green. Saturation and brightness stay fixed so that
// only the hue tells the levels apart.
juce::Colour LibraryPanel::powerLevelColour (int level)
{
    const float x = (float)(juce::jlimit (1, 10, level) - 1) / 9.0f;
    return juce::Colour::fromHSV ((1.0f - x) * 0.5833333f, 0.78f, 0.95f, 1.0f);
}

juce::Colour LibraryPanel::keyColour (const juce::String& key)
{
    // The leading :: picks the free function from KeyColour.h. Without it the name would resolve
    // to this member and call itself without end.
    return ::keyColour (key);
}

juce::Path LibraryPanel::makeHexagon (juce::Point<float> centre, float radius)
{
    juce::Path p;
    for (int i = 0; i < 6; ++i)
    {
        // The offset of -90 degrees puts the first corner straight above the centre, and the
        // fourth lies straight below it. The number cell relies on this: its connecting lines end
        // at centre.y - radius and centre.y + radius, exactly on those corners.
        const float a = juce::degreesToRadians ((float)i * 60.0f - 90.0f);
        const juce::Point<float> corner (centre.x + radius * std::cos (a), centre.y + radius * std::sin (a));
        if (i == 0)
            p.startNewSubPath (corner);
        else
            p.lineTo (corner);
    }
    p.closeSubPath();
    return p;
}

// Gives the factor by which cells fade a track that is being analysed or separated. Greyed rows
// return 1 because they get their own reduced alpha in each cell and would otherwise fade twice.
// An id of 0 in analysisTrackId or stemTrackId means no job, hence the tests against 0 before
// comparing.
float LibraryPanel::dimFactor (const TrackRow& r) const
{
    if (greyed (r))
        return 1.0f;
    if ((analysisTrackId != 0 && r.id == analysisTrackId) || (stemTrackId != 0 && r.id == stemTrackId))
        return 0.5f;
    return 1.0f;
}

// Stripes are requested and cached per set; 0 stands for every view that is not a set, so moving
// between such views does not by itself discard the stripes.
juce::int64 LibraryPanel::currentStripeSetId() const
{
    return isShowingSet() ? shownContainerId : 0;
}

//==============================================================================
// Row background and cells

void LibraryPanel::paintRowBackground (juce::Graphics& g, int row, int width, int height, bool selected)
{
    // Selection replaces the zebra stripe. Both are drawn before the row is checked, so a row
    // number without a track still gets its background.
    if (selected)
        g.fillAll (theme::colour (theme::tableSelection));
    else if ((row & 1) == 1)
        g.fillAll (theme::colour (theme::tableZebra));

    if (!rowExists (row))
        return;
    const auto& r = rows[(size_t)row];
    // Needs no initial value: the branch that would leave it unset returns. If one track is in
    // both jobs, the analysis progress is the one shown, as in the preview cell.
    double progress;
    if (analysisTrackId != 0 && r.id == analysisTrackId)
        progress = analysisProgress;
    else if (stemTrackId != 0 && r.id == stemTrackId)
        progress = stemProgress;
    else
        return;

    const auto accent = theme::colour (theme::accentPrimary);
    g.setColour (accent.withAlpha ((juce::uint8)0x1A));
    g.fillRect (0, 0, width, height);
    g.setColour (theme::colour (theme::insetBox));
    g.fillRect (0, height - 3, width, 3);
    g.setColour (accent);
    // The bar is at least 3 pixels wide so that a job at 0 percent is already visible, and the
    // progress is clamped so that it cannot run past the row. With a width of 400, a progress of
    // 0.25 gives 100 pixels.
    g.fillRect (0.0f, (float)(height - 3),
                juce::jmax (3.0f, (float)juce::jlimit (0.0, 1.0, progress) * (float)width), 3.0f);
}

// Expects a colour with dimming already applied. Text that does not fit ends in an ellipsis, and a
// negative width from a very narrow column is raised to 0.
void LibraryPanel::paintText (juce::Graphics& g, const juce::String& text, juce::Colour colour, bool bold,
                              int x, int width, int height)
{
    g.setColour (colour);
    g.setFont (bold ? boldFont : regularFont);
    g.drawText (text, x, 0, juce::jmax (0, width), height, juce::Justification::centredLeft, true);
}

void LibraryPanel::paintCell (juce::Graphics& g, int row, int columnId, int width, int height, bool selected)
{
    if (!rowExists (row))
        return;
    const auto& r = rows[(size_t)row];
    const float dim = dimFactor (r);
    const auto secondary = theme::colour (theme::textSecondary);
    const auto missingColour = secondary.withAlpha (missingTextAlpha);
    // A greyed row loses the cell's own colour altogether and takes the faint secondary one; other
    // rows keep theirs, faded by dim.
    auto textColour = [&] (juce::Colour own) { return greyed (r) ? missingColour : withDim (own, dim); };
    const int textWidth = width - 2 * textInset;

    switch (columnId)
    {
    case numberColumn:
    {
        // A colour value of 0 means the track has none. The strip is drawn first so that it
        // appears in both forms of the number cell.
        if (r.colour != 0)
        {
            g.setColour (juce::Colour (r.colour));
            g.fillRect (0, 0, 4, height);
        }
        if (isShowingSet())
        {
            // Follows the row height but stops at 10.5: a 24 pixel row gives 9.6, and from about
            // 26 pixels on the hexagon no longer grows.
            const float radius = juce::jmin (0.4f * (float)height, 10.5f);
            const juce::Point<float> centre ((float)width / 2.0f, (float)height / 2.0f);
            g.setColour (theme::colour (theme::borderSubtle).brighter (0.12f).withAlpha (dim));
            // The lines of neighbouring rows meet at the shared row edge and read as one chain.
            // The first row has no line upwards and the last none downwards, so the chain ends at
            // the set's own ends.
            if (row > 0)
                g.drawLine (centre.x, 0.0f, centre.x, centre.y - radius, 1.0f);
            if (row < (int)rows.size() - 1)
                g.drawLine (centre.x, centre.y + radius, centre.x, (float)height, 1.0f);
            const auto hexagon = makeHexagon (centre, radius);
            g.setColour (theme::colour (theme::backgroundPrimary).withAlpha (greyed (r) ? 0.55f : 1.0f));
            g.fillPath (hexagon);
            const auto ring =
                (selected ? theme::colour (theme::accentPrimary) : theme::colour (theme::statusReady))
                    .withAlpha ((greyed (r) ? 0.45f : 1.0f) * dim);
            g.setColour (ring);
            g.strokePath (hexagon, juce::PathStrokeType (1.5f));
            g.setFont (uistyle::uiFont (9.5f, juce::Font::bold));
            g.drawText (juce::String (row + 1), 0, 0, width, height, juce::Justification::centred, false);
            return;
        }
        paintText (g, juce::String (row + 1), textColour (secondary), false, textInset, textWidth, height);
        return;
    }
    case coverColumn:
    {
        const float side = (float)(juce::jmin (width, height) - 4);
        const juce::Rectangle<float> square ((float)width / 2.0f - side / 2.0f,
                                             (float)height / 2.0f - side / 2.0f, side, side);
        // Two separate answers: found says that the cache has an entry, image.isValid() that the
        // entry holds a picture. An empty image that was stored counts as found, so a track
        // without a cover shows the placeholder and is not requested again on each paint.
        bool found = false;
        const auto image = findCover (r.id, found);
        if (!found && r.id > 0)
            requestCover (r.id);
        if (image.isValid())
        {
            // Restores the clip region and opacity at the end of this block. Otherwise the frame
            // drawn below would be cut by the rounded clip and inherit the cover's opacity.
            juce::Graphics::ScopedSaveState save (g);
            juce::Path clip;
            clip.addRoundedRectangle (square, 3.0f);
            g.reduceClipRegion (clip);
            // Only an analysis fades the cover picture; during stem separation it keeps full
            // opacity, whereas the placeholder below fades for both jobs.
            g.setOpacity (greyed (r) ? 0.4f : (r.id == analysisTrackId ? dim : 1.0f));
            g.drawImageWithin (image, (int)square.getX(), (int)square.getY(), (int)side, (int)side,
                               juce::RectanglePlacement::centred | juce::RectanglePlacement::fillDestination);
        }
        else
        {
            g.setColour (
                theme::colour (theme::coverPlaceholder).withAlpha ((greyed (r) ? 0.4f : 1.0f) * dim));
            g.fillRoundedRectangle (square, 3.0f);
        }
        g.setColour (
            theme::colour (theme::borderSubtle).withAlpha ((juce::uint8) (image.isValid() ? 0xCC : 0x99)));
        g.drawRoundedRectangle (square, 3.0f, 1.0f);
        return;
    }
    case titleColumn:
        paintTitle (g, r, width, height, dim);
        return;
    case artistColumn:
        paintText (g, r.artist, textColour (secondary), false, textInset, textWidth, height);
        return;
    case bpmColumn:
    {
        // A queued track shows dots in place of its tempo, even if it already has one, since the
        // new analysis is still to come.
        const bool queued = queuedForAnalysis.count (r.id) > 0;
        int right = textInset;
        if (hasGridWarning (r))
        {
            g.setColour (theme::colour (theme::accentWarning).withAlpha (0.85f));
            g.setFont (uistyle::uiFont (12.0f));
            g.drawText (juce::String::fromUTF8 ("⚠"), width - 15, 0, warningBoxWidth, height,
                        juce::Justification::centred, false);
            // Narrows the text area so that the tempo stops before the sign. In a 60 pixel cell
            // the text runs from 6 to 42 and the sign's box from 45 to 57.
            right = warningRightMargin;
        }
        paintText (g, queued ? juce::String ("...") : bpmText (r),
                   textColour (theme::colour (theme::textPrimary).withAlpha (0.85f)), false, textInset,
                   width - textInset - right, height);
        return;
    }
    case keyColumn:
    {
        const bool known = r.key.isNotEmpty();
        paintText (g, keyText (r), textColour (known ? keyColour (r.key) : secondary), known, textInset,
                   textWidth, height);
        return;
    }
    case ratingColumn:
    {
        const auto on = theme::colour (theme::ratingStarOn).withAlpha ((greyed (r) ? 0.4f : 1.0f) * dim);
        const auto off = theme::colour (theme::ratingStarOff).withAlpha ((greyed (r) ? 0.5f : 1.0f) * dim);
        // Each star sits in the middle of a fifth of the width: at 80 pixels the centres are 8,
        // 24, 40, 56 and 72. A rating of 3 lights indexes 0 to 2; 0 or less lights none, and 5 or
        // more lights all five.
        for (int i = 0; i < 5; ++i)
        {
            g.setColour (i < r.rating ? on : off);
            g.fillPath (starPath (((float)i + 0.5f) * (float)width / 5.0f, (float)height / 2.0f,
                                  0.34f * (float)height, 0.16f * (float)height));
        }
        return;
    }
    case durationColumn:
        paintText (g, formatDuration (r.duration), textColour (secondary), false, textInset, textWidth,
                   height);
        return;
    case genreColumn:
        paintText (g, r.genre, textColour (secondary), false, textInset, textWidth, height);
        return;
    case dateAddedColumn:
        // juce::Time takes milliseconds since 1970, so a date of 0 is left blank instead of being
        // printed as a day in 1970.
        paintText (g, r.dateAdded >= 1 ? juce::Time (r.dateAdded).formatted ("%Y-%m-%d") : juce::String(),
                   textColour (secondary), false, textInset, textWidth, height);
        return;
    case fileNameColumn:
        paintText (g, fileNameOf (r.filePath), textColour (secondary), false, textInset, textWidth, height);
        return;
    case previewColumn:
    {
        const auto area = juce::Rectangle<int> (0, 0, width, height).reduced (3, 2).toFloat();
        const bool analysing = analysisTrackId != 0 && r.id == analysisTrackId;
        // Excludes a running analysis, so the word, the progress value and the row's bar all speak
        // of the same job when a track is in both.
        const bool separating = !analysing && stemTrackId != 0 && r.id == stemTrackId;
        // While a job runs, its progress text takes the place of the stripe and the cell returns
        // early, so no stripe is requested for the track until the job ends.
        if (analysing || separating)
        {
            g.setColour (theme::colour (theme::stripeBackground));
            g.fillRect (area);
            const auto stageWord = [] (int stage)
            {
                switch (stage)
                {
                case 1:
                    return tr ("Lese Audio");
                case 2:
                    return tr ("Tempo");
                case 3:
                    return tr ("Beatgrid");
                default:
                    return tr ("Analyse");
                }
            };
            const auto word = analysing ? stageWord (analysisStage) : tr ("Stems");
            // Clamped before rounding, so the text stays between 0% and 100%; 0.256 is shown as
            // 26%.
            const double progress = juce::jlimit (0.0, 1.0, analysing ? analysisProgress : stemProgress);
            g.setColour (theme::colour (theme::accentPrimary));
            g.setFont (uistyle::uiFont (10.5f, juce::Font::bold));
            g.drawFittedText (word + juce::String::fromUTF8 ("  ·  ") +
                                  juce::String (juce::roundToInt (progress * 100.0)) + "%",
                              area.toNearestInt(), juce::Justification::centred, 1, 0.85f);
            return;
        }
        bool found = false;
        // Has to run before requestStripe. On a change of set or cue revision findStripe empties
        // pendingStripes too, and a leftover mark from the old state would otherwise block the new
        // request.
        const auto image = findStripe (r.id, found);
        if (!found)
            requestStripe (r.id);
        if (image.isValid())
        {
            g.setOpacity (greyed (r) ? 0.4f : 1.0f);
            g.drawImage (image, area);
            // Puts full opacity back after a greyed stripe so that the graphics context does not
            // carry the fade into later drawing.
            g.setOpacity (1.0f);
            return;
        }
        // Reached while the stripe is still on its way and also when the library answered with an
        // empty image. Both show a flat centre line on the stripe background.
        g.setColour (
            theme::colour (theme::stripeBackground).withAlpha ((juce::uint8) (greyed (r) ? 0x66 : 0xFF)));
        g.fillRect (area);
        g.setColour (theme::colour (theme::borderSubtle).withAlpha ((juce::uint8)0x80));
        g.fillRect (area.getX(), area.getY() + area.getHeight() / 2.0f - 0.5f, area.getWidth(), 1.0f);
        return;
    }
    case playedColumn:
        // The library's own count: it outlives the panel (rebuilt with the deck layout) and the run.
        paintText (g, r.playCount >= 1 ? juce::String (r.playCount) : juce::String::fromUTF8 ("–"),
                   textColour (secondary), false, textInset, textWidth, height);
        return;
    case powerColumn:
        paintPower (g, r, width, height, dim);
        return;
    case stemsColumn:
    {
        // The flag is -1 while unknown, 0 without stems and 1 with stems. Greyed rows are not
        // queried. Unknown and 0 look alike here, a faint tick; the tooltip tells them apart.
        const int flag = findStemFlag (r.id);
        if (flag < 0 && !greyed (r))
            requestStemFlag (r.id, juce::File (r.filePath));
        g.setColour (flag == 1 ? theme::colour (theme::statusReady) : secondary.withAlpha (0.35f));
        // The tick's points are offsets in units of l around the cell centre, so the mark scales
        // with the smaller side of the cell and keeps its shape.
        const float l = 0.42f * (float)juce::jmin (width, height);
        const float cx = (float)width / 2.0f, cy = (float)height / 2.0f;
        juce::Path tick;
        tick.startNewSubPath (cx - 0.55f * l, cy + 0.05f * l);
        tick.lineTo (cx - 0.15f * l, cy + 0.45f * l);
        tick.lineTo (cx + 0.6f * l, cy - 0.45f * l);
        g.strokePath (
            tick, juce::PathStrokeType (2.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        return;
    }
    default:
        return;
    }
}

// Draws the deck badges first and lets them push the title to the right. For one playing deck with
// 18 pixel badges, badgeX goes from 7 to 28 after the number and to 49 after the disc, so the
// title starts at 52.
void LibraryPanel::paintTitle (juce::Graphics& g, const TrackRow& r, int width, int height, float dim)
{
    int x = textInset;
    // Only positive ids are compared, so a 0 in deckWatchTrackIds cannot put a badge on a row that
    // has no id.
    if (r.id >= 1)
    {
        const int s = juce::jlimit (12, 18, height - 6);
        const int top = (height - s) / 2;
        int badgeX = 7;
        bool any = false;
        // Does not stop at the first match: a track loaded on several decks gets one badge for
        // each, in deck order.
        for (int d = 0; d < maxDecks; ++d)
        {
            if (deckWatchTrackIds[(size_t)d] != r.id)
                continue;
            any = true;
            const auto deckColour = ThemeManager::deckColour (d);
            const juce::Rectangle<float> box ((float)badgeX, (float)top, (float)s, (float)s);
            g.setColour (theme::colour (theme::backgroundPrimary).interpolatedWith (deckColour, 0.32f));
            g.fillRoundedRectangle (box, 3.0f);
            g.setColour (deckColour);
            g.drawRoundedRectangle (box.reduced (0.5f), 3.0f, 1.2f);
            g.setColour (deckColour.brighter (0.7f));
            g.setFont (juce::Font ((float)(s - 5), juce::Font::bold));
            g.drawText (juce::String (d + 1), box, juce::Justification::centred, false);
            badgeX += s + 3;

            // A loaded deck that is not playing shows only its number. A playing one adds a small
            // record whose hand points at playPulsePhase; painting only reads that phase, so the
            // hand moves when the phase changes and the row is repainted.
            if (deckWatchPlaying[(size_t)d])
            {
                const juce::Rectangle<float> disc ((float)badgeX, (float)top, (float)s, (float)s);
                const float half = (float)s / 2.0f;
                const auto centre = disc.getCentre();
                g.setColour (juce::Colour (0xff0b0c0f));
                g.fillEllipse (disc);
                g.setColour (deckColour);
                g.drawEllipse (disc.reduced (0.75f), 1.4f);
                g.setColour (deckColour.withAlpha (0.45f));
                const float inner = 0.58f * half;
                g.drawEllipse (centre.x - inner, centre.y - inner, inner * 2.0f, inner * 2.0f, 1.0f);
                const float hand = half - 1.8f;
                g.setColour (deckColour.brighter (0.6f));
                g.drawLine (centre.x, centre.y, centre.x + hand * (float)std::cos (playPulsePhase),
                            centre.y + hand * (float)std::sin (playPulsePhase), 1.6f);
                g.setColour (deckColour);
                const float dot = juce::jmax (0.26f * half, 1.5f);
                g.fillEllipse (centre.x - dot, centre.y - dot, dot * 2.0f, dot * 2.0f);
                badgeX += s + 3;
            }
        }
        if (any)
            x = badgeX + 3;
    }

    // A greyed title uses the danger colour, not the faint grey of the other cells, so the row's
    // problem stands out where its prefix is read.
    const auto colour = greyed (r) ? theme::colour (theme::accentDanger).withAlpha (0.8f)
                                   : withDim (theme::colour (theme::textPrimary), dim);
    paintText (g, titleText (r), colour, true, x, width - x - textInset, height);
}

// Puts the reason in front of the title. Missing is tested first, so a track with both marks is
// reported as missing.
juce::String LibraryPanel::titleText (const TrackRow& r)
{
    if (r.missing)
        return tr ("[FEHLT] ") + r.title;
    if (r.unreadable)
        return tr ("[NICHT LESBAR] ") + r.title;
    return r.title;
}

void LibraryPanel::paintPower (juce::Graphics& g, const TrackRow& r, int width, int height, float dim)
{
    // Both values must be above zero, since a score without a tempo is not shown as a level.
    // Written as a negated test, it also sends NaN to the placeholder. getCellTooltip uses the
    // same condition, so a dash has no tooltip.
    if (!(r.bpm > 0.0 && r.powerScore > 0.0))
    {
        g.setColour (theme::colour (theme::textSecondary).withAlpha (0.5f));
        g.setFont (uistyle::uiFont (12.0f));
        g.drawText (queuedForAnalysis.count (r.id) > 0 ? "..." : "-", 4, 0, width - 6, height,
                    juce::Justification::centredLeft, true);
        return;
    }
    const int level = power::levelFromScore (r.powerScore);
    const auto c = powerLevelColour (level);
    const float a = (greyed (r) ? 0.5f : 1.0f) * dim;
    const int p = juce::jmin (height - 4, 17);
    const int top = (height - p) / 2;
    // The pill keeps 3 pixels free on each side but never shrinks below 20, so in a very narrow
    // column it runs past the edge instead of collapsing.
    const int q = juce::jmax (width - 6, 20);
    const juce::Rectangle<float> pill (3.0f, (float)top, (float)q, (float)p);
    juce::ColourGradient gradient (c.withAlpha (0.24f * a), pill.getTopLeft(), c.withAlpha (0.055f * a),
                                   pill.getBottomRight(), false);
    gradient.addColour (0.58, c.darker (0.48f).withAlpha (0.11f * a));
    g.setGradientFill (gradient);
    g.fillRoundedRectangle (pill, 2.25f);
    g.setColour (c.brighter (0.08f).withAlpha (0.72f * a));
    g.drawRoundedRectangle (3.5f, (float)top + 0.5f, (float)q - 1.0f, (float)p - 1.0f, 2.25f, 1.0f);

    // Level 10 has two digits and needs a wider box. In a 104 pixel column the pill is 98 wide:
    // level 7 uses 17 + 4 and leaves 73 pixels for the word, level 10 uses 21 + 4 and leaves 69.
    const int numberBox = juce::jmin (q, level >= 10 ? 21 : 17);
    g.setColour (c.brighter (0.34f).withAlpha (0.98f * a));
    g.setFont (uistyle::uiFont (10.5f, juce::Font::bold));
    g.drawText (juce::String (level), 3, 0, numberBox, height, juce::Justification::centredRight, false);
    const int used = juce::jmin (numberBox + 4, q);
    const int wordWidth = juce::jmax (0, q - used - 4);
    // In a narrow column the word is dropped altogether, since a few pixels would not hold a
    // readable part of it. The number stays.
    if (wordWidth > 5)
    {
        g.setColour (theme::colour (theme::textPrimary).withAlpha (0.92f * a));
        g.setFont (juce::Font (juce::Font::getDefaultSansSerifFontName(), uistyle::uiFontHeight (10.5f),
                               juce::Font::plain)
                       .withTypefaceStyle ("Medium"));
        g.drawFittedText (powerLevelName (level), used + 3, 0, wordWidth, height,
                          juce::Justification::centredLeft, 1, 0.82f);
    }
}

juce::String LibraryPanel::getCellTooltip (int row, int columnId)
{
    if (!rowExists (row))
        return {};
    const auto& r = rows[(size_t)row];
    switch (columnId)
    {
    case bpmColumn:
        return hasGridWarning (r) ? tr ("Beatgrid unsicher — im GRID-Modus prüfen") : juce::String();
    case powerColumn:
    {
        if (!(r.bpm > 0.0 && r.powerScore > 0.0))
            return {};
        const int level = power::levelFromScore (r.powerScore);
        return "Power " + juce::String (level) + juce::String::fromUTF8 ("/10 – ") + powerLevelName (level);
    }
    case stemsColumn:
    {
        // Only reads the stored flag. The request is left to paintCell, so there is no tooltip
        // until its answer has arrived.
        const int flag = findStemFlag (r.id);
        if (flag < 0)
            return {};
        return flag == 1 ? tr ("Stems vorhanden (im Cache)")
                         : tr ("Keine Stems – über Rechtsklick generierbar");
    }
    default:
        return {};
    }
}

//==============================================================================
// Column widths

int LibraryPanel::fitColumnToContent (int columnId, int extra, int minimum, int maximum,
                                      const std::function<juce::String (const TrackRow&)>& text,
                                      const std::function<double (const TrackRow&)>& rank)
{
    auto& header = table.getHeader();
    const juce::Font headerFont (12.0f);
    int width = (int)std::ceil (headerFont.getStringWidthFloat (header.getColumnName (columnId))) + 22;

    // The longest texts stand in for the widest ones; the rank (a text's length or the value
    // behind it) costs no string building per row.
    std::vector<std::pair<double, size_t>> longest;
    // One more than the limit, because a new entry is inserted before the surplus one is removed.
    longest.reserve (measuredTextsPerColumn + 1);
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const double length = rank (rows[i]);
        // The list is sorted from highest to lowest rank, so back() is the weakest entry kept. The
        // size test comes first, which also keeps back() from being called on an empty list. Once
        // the list is full, a row that only equals the weakest rank is skipped.
        if (longest.size() < measuredTextsPerColumn || length > longest.back().first)
        {
            // Finds the first entry with a smaller rank, so equal ranks keep their row order and
            // the list stays in descending order for the next comparison.
            auto at = std::upper_bound (longest.begin(), longest.end(), length,
                                        [] (double l, const auto& e) { return l > e.first; });
            longest.insert (at, { length, i });
            if (longest.size() > measuredTextsPerColumn)
                longest.pop_back();
        }
    }
    // Only here are texts built and measured, at most 24 of them. The fixed 12 pixels are
    // textInset on both sides; extra is for anything a cell draws beside its text.
    for (const auto& [length, index] : longest)
        width = juce::jmax (width, (int)std::ceil (regularFont.getStringWidthFloat (text (rows[index]))) +
                                       extra + 12);

    width = juce::jlimit (minimum, maximum, width);
    header.setColumnWidth (columnId, width);
    return width;
}

// Works in a fixed order: content and template widths, then headings, then the remaining space for
// title and file name. The last step needs the final widths of all the other columns, so a new
// column must be added to the list that sums them.
void LibraryPanel::autoSizeColumns()
{
    // Without a width, the space left for title and file name would be worked out from nothing, so
    // the columns are left as they are.
    if (table.getWidth() <= 0)
        return;
    auto& header = table.getHeader();
    header.setColumnWidth (coverColumn, 46);
    header.setColumnWidth (previewColumn, 160);
    header.setColumnWidth (stemsColumn, 56);

    const int digits = (int)std::ceil (regularFont.getStringWidthFloat (juce::String ((int)rows.size())));
    int numberWidth = digits < 12 ? 28 : juce::jmin (digits + 16, 46);
    // A set needs room for the hexagon, which can be 21 pixels across, so narrow results are
    // raised to 38.
    if (isShowingSet() && numberWidth < 39)
        numberWidth = 38;
    header.setColumnWidth (numberColumn, numberWidth);

    // Counts UTF-8 bytes, which is cheap but only an estimate of width: a Cyrillic letter counts
    // as two, a plain Latin one as one. Ranking needs no more, since the chosen texts are then
    // measured in the font.
    auto textLength = [] (const juce::String& t) { return (double)t.getNumBytesAsUTF8(); };
    // The extra 12 pixels make room for the warning sign: 12 + 12 equals the textInset of 6 on the
    // left plus warningRightMargin of 18 on the right, so a tempo with a sign still fits.
    fitColumnToContent (bpmColumn, 12, 46, 72, bpmText, [] (const TrackRow& r) { return r.bpm; });
    fitColumnToContent (keyColumn, 0, 38, 60, keyText,
                        [&] (const TrackRow& r) { return textLength (r.key); });
    fitColumnToContent (
        durationColumn, 0, 48, 70, [] (const TrackRow& r) { return formatDuration (r.duration); },
        [] (const TrackRow& r) { return r.duration; });
    fitColumnToContent (
        artistColumn, 0, 90, 260, [] (const TrackRow& r) { return r.artist; },
        [&] (const TrackRow& r) { return textLength (r.artist); });
    fitColumnToContent (
        genreColumn, 0, 70, 200, [] (const TrackRow& r) { return r.genre; },
        [&] (const TrackRow& r) { return textLength (r.genre); });

    const juce::Font headerFont (12.0f);
    // For columns whose content has a known shape: a template text stands for all rows, so no row
    // has to be looked at.
    auto fixed = [&] (int id, const juce::String& templ, int minimum, int maximum)
    {
        const int w =
            juce::jmax ((int)std::ceil (headerFont.getStringWidthFloat (header.getColumnName (id))) + 22,
                        (int)std::ceil (regularFont.getStringWidthFloat (templ)) + 12);
        header.setColumnWidth (id, juce::jlimit (minimum, maximum, w));
    };
    fixed (dateAddedColumn, "0000-00-00", 84, 120);
    fixed (playedColumn, "888", 54, 90);
    fixed (ratingColumn, juce::String::fromUTF8 ("★★★★★"), 78, 100);

    const auto wordFont = uistyle::uiFont (11.0f);
    int widestWord = 0;
    for (const auto* w : powerWords)
        widestWord = juce::jmax (widestWord, (int)std::ceil (wordFont.getStringWidthFloat (w)));
    // Adds 38 pixels to the widest word for the number box, gaps and pill margins, and stops at
    // 104, which is reached when the widest word measures 66 pixels.
    header.setColumnWidth (powerColumn, widestWord < 26 ? 64 : juce::jmin (widestWord + 38, 104));

    // No column is narrower than its heading as the header draws it: a heading cut to "ОБЛ…"
    // names nothing.
    const auto wholeHeading = [&] (int id)
    { header.setColumnWidth (id, juce::jmax (header.getColumnWidth (id), headingWidth (id))); };
    int used = 0;
    // Title and file name are absent because they share what is left. Each heading is widened
    // before its width is read back, so used holds the widths that really apply.
    for (int id : { numberColumn, coverColumn, bpmColumn, keyColumn, powerColumn, stemsColumn, artistColumn,
                    previewColumn, durationColumn, ratingColumn, genreColumn, dateAddedColumn, playedColumn })
    {
        wholeHeading (id);
        used += header.getColumnWidth (id);
    }
    const int rest = table.getWidth() - used;
    // The title takes 60 percent and the file name the rest: 500 free pixels give 300 and 200.
    // With 200 free pixels the lower limits apply and give 120 and 90, so the columns together are
    // wider than the table. A negative rest ends at the same limits.
    const int title = juce::jmax (120, juce::roundToInt (rest * 0.6));
    int name = rest - title;
    if (name <= 90)
        name = 90;
    header.setColumnWidth (titleColumn, title);
    header.setColumnWidth (fileNameColumn, name);
    wholeHeading (titleColumn);
    wholeHeading (fileNameColumn);
}

juce::Font LibraryPanel::headingFont (int headerHeight)
{
    // The framework's look draws a heading in a bold font of half the header's height.
    return juce::Font ((float)headerHeight * 0.5f, juce::Font::bold);
}

// Rounds the text width up and adds one more pixel, so that fractions of a pixel do not make the
// header shorten a heading that should just fit.
int LibraryPanel::headingWidthFor (const juce::String& name, bool sorted)
{
    // The text unsqueezed, the look's margin on either side, and the sort arrow's square of half
    // the header's height where the column is sorted.
    const int arrow = sorted ? headerHeight / 2 : 0;
    return (int)std::ceil (headingFont (headerHeight).getStringWidthFloat (name)) + 2 * headingMargin +
           arrow + 1;
}

// Counts the arrow only for the column that is sorted at the time of the call, so the result for a
// column changes when the sorting moves to it.
int LibraryPanel::headingWidth (int columnId)
{
    auto& header = table.getHeader();
    return headingWidthFor (header.getColumnName (columnId), header.getSortColumnId() == columnId);
}

//==============================================================================
// Image caches and requests

const juce::Image* LibraryPanel::ImageCache::find (juce::int64 id)
{
    const auto it = entries.find (id);
    if (it == entries.end())
        return nullptr;
    // splice moves the list node without invalidating iterators, so the position kept in the map
    // entry stays correct.
    useOrder.splice (useOrder.begin(), useOrder, it->second.second);
    return &it->second.first;
}

// Adds or replaces an image, makes it the most recent and evicts from the old end. The map and the
// list must hold the same ids: each map entry keeps the position of its id in useOrder, and each
// method changes both together.
void LibraryPanel::ImageCache::store (juce::int64 id, const juce::Image& image, size_t bound)
{
    if (const auto it = entries.find (id); it != entries.end())
    {
        if (it->second.first != image)
            it->second.first = image;
        useOrder.splice (useOrder.begin(), useOrder, it->second.second);
    }
    else
    {
        // The id goes into the list first, because the map entry stores the position of that new
        // front node.
        useOrder.push_front (id);
        entries.emplace (id, std::make_pair (image, useOrder.begin()));
    }
    // A loop and not a single step, because the bound may have dropped since the last call: with
    // 500 entries and a bound of 200, one store removes the 300 least recently used.
    while (entries.size() > bound)
    {
        // The map entry goes first because its key is read from the list's last node, which
        // pop_back destroys.
        entries.erase (useOrder.back());
        useOrder.pop_back();
    }
}

void LibraryPanel::ImageCache::erase (juce::int64 id)
{
    if (const auto it = entries.find (id); it != entries.end())
    {
        // The list node is removed first, since its position is known only from the map entry
        // erased next.
        useOrder.erase (it->second.second);
        entries.erase (it);
    }
}

// Forgets the stored "no picture" answers and keeps real images, so the tracks concerned are
// requested again the next time they are painted.
void LibraryPanel::ImageCache::dropEmpty()
{
    for (auto it = entries.begin(); it != entries.end();)
    {
        if (!it->second.first.isValid())
        {
            useOrder.erase (it->second.second);
            // erase returns the following entry; incrementing the erased iterator would be
            // undefined.
            it = entries.erase (it);
        }
        else
        {
            ++it;
        }
    }
}

void LibraryPanel::ImageCache::clear()
{
    entries.clear();
    useOrder.clear();
}

// Returns the image by value, which shares the pixels and does not copy them, so it outlives an
// eviction of the cache entry.
juce::Image LibraryPanel::findCover (juce::int64 trackId, bool& found)
{
    const auto* image = coverCache.find (trackId);
    found = image != nullptr;
    return found ? *image : juce::Image();
}

// Checks on each lookup whether the cached stripes still belong to the shown set and the current
// cue revision. Nobody has to announce such a change: the next painted preview cell notices it and
// empties the cache.
juce::Image LibraryPanel::findStripe (juce::int64 trackId, bool& found)
{
    const auto setId = currentStripeSetId();
    const int revision = library.getCueStateRevision();
    if (setId != stripeSetId || revision != stripeRevision)
    {
        stripeCache.clear();
        // Marks from the old state would make requestStripe skip these tracks. Replies still under
        // way are dropped in the callback by their captured set and revision.
        pendingStripes.clear();
        stripeSetId = setId;
        stripeRevision = revision;
    }
    const auto* image = stripeCache.find (trackId);
    found = image != nullptr;
    return found ? *image : juce::Image();
}

// For a change in how stripes are drawn, which neither set nor revision reveals. Raising
// stripeLook makes replies already under way worthless, and the repaint lets the visible rows
// request theirs anew.
void LibraryPanel::clearStripeCache()
{
    stripeCache.clear();
    pendingStripes.clear();
    ++stripeLook;
    repaint();
}

void LibraryPanel::storeCover (juce::int64 trackId, const juce::Image& image)
{
    coverCache.store (trackId, image, cacheBoundNow());
}

void LibraryPanel::storeStripe (juce::int64 trackId, const juce::Image& image)
{
    stripeCache.store (trackId, image, cacheBoundNow());
}

// Keeps "not asked yet" (-1) apart from "no stems" (0), since only the former should lead to a
// request.
int LibraryPanel::findStemFlag (juce::int64 trackId) const
{
    const auto it = stemFlags.find (trackId);
    return it == stemFlags.end() ? -1 : (it->second ? 1 : 0);
}

void LibraryPanel::requestCover (juce::int64 trackId)
{
    // insert reports false in second if the id is already there, so a test and a mark in one step:
    // one request per track is under way, however often the cell is painted.
    if (trackId <= 0 || !pendingCovers.insert (trackId).second)
        return;
    // The reply may arrive after the panel is gone; the weak reference then compares equal to
    // nullptr and the callback leaves without touching it. The callback changes the caches without
    // a lock and repaints, so it belongs on the message thread.
    juce::WeakReference<LibraryPanel> weak (this);
    library.getCoverThumbnail (trackId,
                               [weak, trackId] (const juce::Image& image)
                               {
                                   if (weak == nullptr)
                                       return;
                                   weak->pendingCovers.erase (trackId);
                                   // Stored even if the image is empty. Without an entry the
                                   // repaint below would request the cover again, and each answer
                                   // would start the next request.
                                   weak->storeCover (trackId, image);
                                   weak->repaintTrack (trackId);
                               });
}

void LibraryPanel::requestStripe (juce::int64 trackId)
{
    if (trackId <= 0 || !pendingStripes.insert (trackId).second)
        return;
    // Set, revision and look are captured at the time of the request, so the callback can tell
    // whether its image still fits what the panel shows.
    const auto setId = currentStripeSetId();
    const int revision = library.getCueStateRevision();
    juce::WeakReference<LibraryPanel> weak (this);
    library.getWaveformStripe (trackId, setId, stripeWidth, stripeHeight,
                               [weak, trackId, setId, revision, look = stripeLook] (juce::Image image)
                               {
                                   // Drawn before the look changed: a newer request is on its way.
                                   if (weak == nullptr || weak->stripeLook != look)
                                       return;
                                   // Comes after the look test on purpose: with an outdated look
                                   // the mark in pendingStripes belongs to the newer request and
                                   // must stay.
                                   weak->pendingStripes.erase (trackId);
                                   // An image drawn for another set or an older cue state is
                                   // dropped instead of stored, as it would show up under the new
                                   // state and count as found.
                                   if (weak->currentStripeSetId() != setId ||
                                       weak->library.getCueStateRevision() != revision)
                                       return;
                                   weak->storeStripe (trackId, image);
                                   weak->repaintTrack (trackId);
                               });
}

// The library is asked by file, but the answer is kept by track id. A "no" is stored as well, so
// findStemFlag returns 0 from then on and painting does not ask again.
void LibraryPanel::requestStemFlag (juce::int64 trackId, const juce::File& file)
{
    if (trackId <= 0 || !pendingStemFlags.insert (trackId).second)
        return;
    juce::WeakReference<LibraryPanel> weak (this);
    library.queryStemAvailability (file,
                                   [weak, trackId] (bool available)
                                   {
                                       if (weak == nullptr)
                                           return;
                                       weak->pendingStemFlags.erase (trackId);
                                       weak->stemFlags[trackId] = available;
                                       weak->repaintTrack (trackId);
                                   });
}
