/*
 * Chooses where a transition leaves track A, where it enters track B and how many bars it lasts,
 * working only from phrase structures computed beforehand. planPhraseTransition first gathers
 * entry options from the opening of B, then scores each option against the phrase starts late in
 * A. If no pair passes, a looser search near the end of A follows, and after that a bar picked by
 * position alone. Each early return goes through failed and leaves the plan invalid; otherwise the
 * winning bars are turned into seconds on each deck's own bar grid.
 */
#include "automix/PhrasePlanner.h"

#include "automix/AutoMixMath.h"

#include <algorithm>
#include <cmath>

namespace automix
{
namespace
{
constexpr double maxKeyDistance = 2.5;
constexpr double minMainLevel = 0.28;
constexpr double openingShare = 0.3;
constexpr double earlyShare = 0.15;
constexpr double busyMid = 0.42;
constexpr double quietMid = 0.16, quietLevel = 0.48;
constexpr double earlyQuietMid = 0.2, earlyQuietLevel = 0.6;
constexpr double shortMid = 0.28;
constexpr int shortMaxLead = 15;
constexpr double minFollowUp = 0.55;
constexpr double exitShare = 0.68;
constexpr double lateExitShare = 0.72, latestShare = 0.88, endLimitShare = 0.96;
constexpr double lateTarget = 0.8, closenessSpan = 0.16;
constexpr double lastExitConfidence = 0.56;
constexpr double unknownKeyTerm = 0.55;

bool isMainKind (int kind)
{
    return kind == mainPart || kind == vocalPart || kind == drop || kind == vocalDrop;
}

// Both limits must hold, so a soft passage with a strong mid band does not count. This gates
// 64-bar blends in the main search and 32-bar blends in the fallback.
bool isQuiet (const StructureSection& s)
{
    return s.midShare < quietMid && s.level < quietLevel;
}

// Both ends of a section are inclusive. The result points into p.sections and is null for a bar
// outside them, such as a phrase start that marks the end of the track.
const StructureSection* sectionAt (const PhraseStructure& p, int bar)
{
    for (const auto& s : p.sections)
        if (s.firstBar <= bar && bar <= s.lastBar)
            return &s;
    return nullptr;
}

// One way to bring B in: a phrase start paired with one blend length, so the same start can appear
// several times. The pointers refer to B's structure, which has to outlive the option.
struct CueInOption
{
    const PhraseStart* start = nullptr;
    const StructureSection* section = nullptr;
    int length = 0;
    double score = 0.0;
    // Weighs in again when the option is paired with an exit, so a longer blend beats a shorter
    // one of similar merit.
    double lengthWeight = 0.0;
    bool isolation = false;
    bool shortFlag = false;
};

// The best candidate so far. option points into the options vector, so that vector must not grow
// once the search has begun.
struct Exit
{
    bool found = false;
    int bar = 0;
    const CueInOption* option = nullptr;
    int length = 0;
    bool shortFlag = false;
    double confidenceA = 0.0;
    // Null when a fallback exit lies in no section.
    const StructureSection* section = nullptr;
};

PhrasePlan failed (const char* reason)
{
    PhrasePlan p;
    p.reason = reason;
    return p;
}
} // namespace

PhrasePlan planPhraseTransition (const PhraseDeck& deckA, const PhraseDeck& deckB, double positionA,
                                 double keyDistance, bool keysKnown, double minConfidence)
{
    if (deckA.structure == nullptr || deckB.structure == nullptr || !deckA.structure->valid ||
        !deckB.structure->valid)
        return failed ("Phrasenanalyse unsicher");
    // The negated comparisons also turn away a NaN bar length.
    if (deckA.origin < 0.0 || deckB.origin < 0.0 || !(deckA.secondsPerBar > 0.0) ||
        !(deckB.secondsPerBar > 0.0))
        return failed ("Kein verlaesslicher Downbeat");
    // Unknown keys do not block a plan; they get a fixed middle term in the confidence at the end.
    if (keysKnown && keyDistance > maxKeyDistance)
        return failed ("Tonarten nicht kompatibel");

    const auto& A = *deckA.structure;
    const auto& B = *deckB.structure;
    const int nA = A.barCount, nB = B.barCount;
    const StructureSection* firstMainB = nullptr;
    // A main kind below minMainLevel is passed over, so a faint main section can still lie before
    // E. That is why the option loop tests the kind again.
    for (const auto& s : B.sections)
        if (isMainKind (s.kind) && s.level >= minMainLevel)
        {
            firstMainB = &s;
            break;
        }
    if (firstMainB == nullptr)
        return failed ("B hat keinen sicheren ersten Hauptteil");
    const int E = firstMainB->firstBar;

    // Cue-in options on B.
    std::vector<CueInOption> options;
    // Entries must lie before the main part and within the first 30 percent: with 100 bars and E
    // at 24, L is 23. If the main part begins at bar 0, L is -1 and only the isolated start
    // further down remains.
    const int L = std::min ((int)std::floor (openingShare * nB), E - 1);
    for (const auto& s : B.phraseStarts)
    {
        if (s.bar < 0 || s.bar > L || s.bar >= nB || s.confidence < minConfidence)
            continue;
        const auto* sec = sectionAt (B, s.bar);
        if (sec == nullptr || sec->kind == silence || isMainKind (sec->kind) || sec->midShare > busyMid)
            continue;
        const bool openingKind = sec->kind == intro || sec->kind == introWithGroove || sec->kind == buildUp ||
                                 sec->kind == preDrop || sec->kind == breakSection;
        // Kinds outside the list above still count when they come very early and are calm, for
        // example up to bar 15 of 100.
        const bool earlyQuiet = s.bar <= (int)std::floor (earlyShare * nB) && sec->midShare < earlyQuietMid &&
                                sec->level < earlyQuietLevel;
        if (!openingKind && !earlyQuiet)
            continue;
        // Falls from 1 at bar 0 to 0 at L. The test avoids a division by zero when bar 0 is the
        // only possible start.
        const double earliness = L >= 1 ? 1.0 - (double)s.bar / L : 1.0;
        for (int length : { 64, 32, 16, 8 })
        {
            // Blends of 16 bars or more may run up to two bars into the main part: a gap of 14
            // bars is enough for 16, while 8 needs its full 8.
            if (E - s.bar + (length >= 16 ? 2 : 0) < length)
                continue;
            double weight = 0.0;
            bool shortFlag = false;
            if (length == 64)
            {
                if (!isQuiet (*sec))
                    continue;
                weight = 1.0;
            }
            else if (length == 8)
            {
                // Eight bars are meant for short openings. At a gap of 14 or 15 bars both 16 and 8
                // can be offered, and the scores decide.
                if (!(E - s.bar <= shortMaxLead && sec->midShare <= shortMid))
                    continue;
                weight = 0.3;
                shortFlag = true;
            }
            else
            {
                weight = length == 32 ? 0.92 : 0.68;
            }
            // Rewards a blend whose end meets another phrase start of B, give or take one bar.
            // With none nearby the term stays at its floor of 0.55.
            double followUp = minFollowUp;
            for (const auto& f : B.phraseStarts)
                if (std::abs (f.bar - (s.bar + length)) <= 1)
                    followUp = std::max (followUp, f.confidence);
            const double kindTerm = sec->kind == intro || sec->kind == introWithGroove ? 1.0 : 0.55;
            // The weights add up to 1, so the score stays between 0 and 1 as long as the
            // confidences do.
            const double score = 0.3 * s.confidence + 0.14 * followUp + 0.22 * kindTerm +
                                 0.15 * (1.0 - clamp01 (sec->midShare)) + 0.13 * clamp01 (earliness) +
                                 0.06 * weight;
            options.push_back ({ &s, sec, length, score, weight, false, shortFlag });
        }
    }

    // Isolated start: without a regular option, B enters at its very first bar, provided a phrase
    // start and a section without too much mid are there. Where the main part begins no longer
    // matters. The length is 16 if B has at least 16 bars and the mid share is low, otherwise 8.
    if (options.empty())
    {
        const PhraseStart* start = nullptr;
        for (const auto& s : B.phraseStarts)
            if (s.bar == 0)
            {
                start = &s;
                break;
            }
        const StructureSection* sec = nullptr;
        for (const auto& s : B.sections)
            if (s.firstBar < 1 && s.lastBar >= 0)
            {
                sec = &s;
                break;
            }
        if (start == nullptr || sec == nullptr || sec->midShare > busyMid || nB < 8)
            return failed ("B hat keinen fruehen, phrasigen Cue-In");
        const bool sixteen = nB > 15 && sec->midShare <= shortMid;
        options.push_back ({ start, sec, sixteen ? 16 : 8,
                             0.34 * start->confidence + 0.26 * (1.0 - clamp01 (sec->midShare)) + 0.2,
                             sixteen ? 0.6 : 0.25, true, !sixteen });
    }

    // A's bounds.
    const int D = (int)std::floor ((positionA - deckA.origin) / deckA.secondsPerBar);
    // The bar after the main section that ends last, or 0 without one. The main search keeps
    // behind it, while the fallback ignores it and only ranks main sections lower.
    int F = 0;
    {
        const StructureSection* lastMain = nullptr;
        for (const auto& s : A.sections)
            if (isMainKind (s.kind) && (lastMain == nullptr || s.lastBar > lastMain->lastBar))
                lastMain = &s;
        if (lastMain != nullptr)
            F = lastMain->lastBar + 1;
    }
    // The strictest of three limits wins. With 100 bars, the playhead in bar 50 and F at 72, they
    // are 58, 68 and 72, so exits start at bar 72.
    const int earliestExit = std::max ({ D < 1 ? 8 : D + 8, (int)std::ceil (exitShare * nA), F });

    Exit best;
    bool endHandoff = false;
    double bestTotal = -1e300;
    for (const auto& o : options)
        for (const auto& p : A.phraseStarts)
        {
            if (p.bar < earliestExit || p.bar >= nA || p.bar + o.length > nA || p.confidence < minConfidence)
                continue;
            const auto* sec = sectionAt (A, p.bar);
            if (sec == nullptr)
                continue;
            const int k = sec->kind;
            if (k != buildUp && k != preDrop && k != breakdown && k != breakSection && k != outro &&
                k != outroWithGroove)
                continue;
            // Build-ups and pre-drops need little mid and a low level as well; breakdowns, breaks
            // and outros pass on their kind alone.
            if (!(k == breakdown || k == breakSection || k == outro || k == outroWithGroove) &&
                !(sec->midShare < 0.25 && sec->level < quietLevel))
                continue;
            if (sec->midShare > busyMid && o.section->midShare > busyMid)
                continue;
            const double exitWeight =
                k == outro || k == outroWithGroove ? 1.0 : (k == breakdown ? 0.88 : 0.78);
            const double levelMatch = clamp01 (1.0 - std::abs (sec->level - o.section->level));
            // The weights add up to 1. Position has the largest, so of two similar exits the later
            // one wins.
            const double exitScore = 0.16 * (1.0 - sec->midShare) + 0.24 * p.confidence + 0.1 * levelMatch +
                                     0.2 * exitWeight + 0.3 * p.bar / (double)std::max (nA, 1);
            if (o.length == 64 && !(isQuiet (*sec) && isQuiet (*o.section)))
                continue;
            // The exit counts for more than the entry. The strict comparison below keeps the first
            // pair found on a tie.
            const double total = 0.27 * o.score + 0.56 * exitScore + 0.17 * o.lengthWeight;
            if (total > bestTotal)
            {
                bestTotal = total;
                best = { true, p.bar, &o, o.length, o.shortFlag, p.confidence, sec };
            }
        }

    // The fallback no longer asks for an exit kind in A and may shorten an option's length to the
    // room that is left.
    if (!best.found)
    {
        int latest = (int)std::floor (latestShare * nA);
        const int near = D < 1 ? 4 : D + 4;
        const int earliest = std::max (near, (int)std::ceil (lateExitShare * nA));
        int endLimit = 0;
        double target = 0.0;
        // Taken when four bars ahead of the playhead already lies past the usual limit. With 100
        // bars and the playhead in bar 86, near is 90, so the range becomes 90 to 96, the blend
        // may reach bar 100 and the target is 0.9.
        if (latest < near)
        {
            endLimit = nA;
            latest = nA - 4;
            target = nA > 0 ? (double)earliest / nA : 0.0;
        }
        else
        {
            endLimit = (int)std::floor (endLimitShare * nA);
            target = lateTarget;
        }

        // Rounds the room down to a length in use, with 0 for no blend. Forty bars of room give 32
        // if both sides are quiet and 16 if not. The option's section is read without a null test
        // because both places that create options require one.
        auto lengthFor = [] (int room, const StructureSection* a, const StructureSection* b)
        {
            if (room >= 32 && a != nullptr && isQuiet (*a) && isQuiet (*b))
                return 32;
            if (room >= 16)
                return 16;
            if (room >= 8)
                return 8;
            return 0;
        };

        double bestScore = -1e300;
        for (const auto& o : options)
            for (const auto& p : A.phraseStarts)
            {
                if (p.bar < earliest || p.bar > latest || p.bar >= nA || p.confidence < minConfidence)
                    continue;
                const auto* sec = sectionAt (A, p.bar);
                if (sec != nullptr && sec->midShare > busyMid)
                    continue;
                const int room = std::min (o.length, endLimit - p.bar);
                const int length = lengthFor (room, sec, o.section);
                if (length == 0)
                    continue;
                // Drops evenly from 1 at the target to 0 at 0.16 away from it: with a target of
                // 0.8, bar 88 of 100 gives 0.5.
                const double closeness =
                    1.0 - clamp01 (std::abs ((double)p.bar / nA - target) / closenessSpan);
                // Leaving from a main section is tolerated here but ranks low, above all with much
                // mid. A bar in no section gets a value in between.
                const double exitFit = sec == nullptr            ? 0.45
                                       : !isMainKind (sec->kind) ? 1.0
                                       : sec->midShare < 0.2     ? 0.58
                                                                 : 0.3;
                const double score = 0.25 * o.score + 0.32 * p.confidence + 0.18 * (length < 16 ? 0.7 : 1.0) +
                                     0.17 * closeness + 0.08 * exitFit;
                if (score > bestScore)
                {
                    bestScore = score;
                    best = { true, p.bar, &o, length, length == 8 || o.shortFlag, p.confidence, sec };
                }
            }

        // Without a usable phrase start the target bar is rounded up to a multiple of eight. With
        // 96 bars and an early playhead, 77 becomes 80; the blend has to end by bar 92, so 12 bars
        // of room give a length of 8.
        if (!best.found && earliest <= latest)
        {
            int bar = juce::jlimit (earliest, latest, (int)std::lround (nA * target));
            const int up = (bar + 7) / 8 * 8;
            bar = up > latest ? latest / 8 * 8 : up;
            // Rounding down from latest can land before earliest; this restores the lead over the
            // playhead.
            bar = std::max (bar, earliest);
            const auto* sec = sectionAt (A, bar);
            double bestOption = -1e300;
            for (const auto& o : options)
            {
                const int room = std::min (o.length, endLimit - bar);
                if (room < 8)
                    continue;
                const int length = lengthFor (room, sec, o.section);
                if (length == 0)
                    continue;
                // The exit bar is fixed by now, so the entry's own score decides. No phrase start
                // backs this bar, hence the constant confidence.
                if (o.score > bestOption)
                {
                    bestOption = o.score;
                    best = { true, bar, &o, length, length == 8 || o.shortFlag, lastExitConfidence, sec };
                }
            }
        }
        endHandoff = best.found;
    }

    if (!best.found)
        return failed ("A hat auch am Trackende keine sichere Cue-Out-Phrase");

    // The plan takes copies of what it needs; nothing in it points to the options or the
    // structures. planTrackId is left at its default.
    const auto& o = *best.option;
    PhrasePlan plan;
    plan.valid = true;
    plan.cueOutBar = best.bar;
    plan.cueInBar = o.start->bar;
    plan.lengthBars = best.length;
    plan.startTime = best.bar * deckA.secondsPerBar + deckA.origin;
    plan.cueInTime = plan.cueInBar * deckB.secondsPerBar + deckB.origin;
    // Distance 0 gives 1, and the largest accepted distance of 2.5 gives about 0.17. A NaN
    // distance gets past the limit at the top, because the comparison is false, and counts as 0
    // here.
    const double keyTerm = keysKnown ? 1.0 - keyDistance / 3.0 : unknownKeyTerm;
    // Built from the two phrase confidences, not from the search scores: 0.8 in A, 0.9 in B and
    // equal keys give 0.36 + 0.405 + 0.1 = 0.865.
    plan.confidence = clamp01 (0.45 * best.confidenceA + 0.45 * o.start->confidence +
                               0.1 * (std::isfinite (keyTerm) ? keyTerm : 0.0));
    plan.sectionKindA = best.section != nullptr ? best.section->kind : 0;
    plan.sectionKindB = o.section != nullptr ? o.section->kind : 0;
    plan.endHandoff = endHandoff;
    plan.bStartIsolation = o.isolation;
    plan.shortHandoff = best.shortFlag;
    // Several flags can be set at once; the text names the end handoff first, then the isolated
    // start, then the short length.
    plan.reason = endHandoff             ? "Frueher DJ-Tail, isolierter Reserve-Handoff"
                  : plan.bStartIsolation ? "Hauptbogen geschuetzt, B sicher ab Trackanfang isoliert"
                  : plan.shortHandoff    ? "Kurzes echtes Opening, 8-Takt-Handoff"
                                         : "Professioneller Phrasenmix, kompletter Exit-Fit";
    return plan;
}
} // namespace automix
