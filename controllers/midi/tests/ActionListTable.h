/*
 * Holds the expected list of controller actions as one block of text, to be compared with what a
 * registration yields. The rows run deck by deck, with the same ids in the same order for decks 1
 * to 4, then the mixer, crossfader assignment, browser, global and selected-deck actions. Because
 * row order is part of the expectation, a new action belongs at the place where it is registered,
 * and a new deck action needs a row in each of the four deck blocks.
 */
#pragma once

// Every controller action in registration order, with all targets present: id, title, form,
// handlers and feedback, tab-separated. Taken from the action tables, not from the
// code, so a renamed id, a changed title or a lost callable shows up as a difference.

namespace kelvotest
{
// A row is five fields split by real tab characters, with "-" for none: deck1.cue.position is a
// value with no handler that only gives feedback, while selected.fx.param1 takes both value and
// delta. Inside a raw string every character counts, so tabs turned into spaces, a comment or a
// blank line would change the data. Titles mix spellings on purpose of comparison: Beatjump uses
// the sign "−", key.shift.-6 a plain hyphen, and both "löschen" and "loeschen" occur. The first
// row follows the opening bracket directly; the last ends in a line break, so splitting at line
// breaks leaves an empty final piece.
inline constexpr const char* actionListTable = R"(deck1.play	Deck 1: Play/Pause	button	press	state
deck1.start	Deck 1: Start	button	press	-
deck1.stop	Deck 1: Stop	button	press	-
deck1.cue	Deck 1: Cue	button	press+release	state
deck1.cue.play	Deck 1: Cue abspielen	button	press	-
deck1.sync	Deck 1: Sync an/aus	button	press	state
deck1.keylock	Deck 1: Key Lock an/aus	button	press	state
deck1.quantize	Deck 1: Quantize an/aus	button	press	state
deck1.slip	Deck 1: Slip an/aus	button	press	state
deck1.eject	Deck 1: Track auswerfen	button	press	-
deck1.reverse	Deck 1: Reverse an/aus	button	press	state
deck1.slipreverse	Deck 1: Slip Reverse	button	press+release	state
deck1.jog.mode	Deck 1: Jog-Modus Vinyl/CDJ	button	press	state
deck1.search.fwd	Deck 1: Suchlauf vorwaerts	button	press+release	-
deck1.search.back	Deck 1: Suchlauf rueckwaerts	button	press+release	-
deck1.jog	Deck 1: Jogwheel	delta	delta	-
deck1.jog.nudge	Deck 1: Jogwheel-Rand	delta	delta	-
deck1.jog.touch	Deck 1: Jogwheel beruehren	button	press+release	state
deck1.load	Deck 1: Auswahl in Deck laden	button	press	-
deck1.track.next	Deck 1: Naechsten Track laden	button	press	-
deck1.track.previous	Deck 1: Vorherigen Track laden	button	press	-
deck1.pfl	Deck 1: Kopfhörer-Cue an/aus	button	press	state
deck1.eq.hi.kill	Deck 1: EQ High Kill an/aus	button	press	state
deck1.eq.mid.kill	Deck 1: EQ Mid Kill an/aus	button	press	state
deck1.eq.low.kill	Deck 1: EQ Low Kill an/aus	button	press	state
deck1.nudge.down	Deck 1: Pitch Bend bremsen	button	press+release	-
deck1.nudge.up	Deck 1: Pitch Bend beschleunigen	button	press+release	-
deck1.master	Deck 1: Zum Sync-Master machen	button	press	state
deck1.hotcue1	Deck 1: Hotcue 1	button	press+release	state+colour
deck1.hotcue1.clear	Deck 1: Hotcue löschen 1	button	press	-
deck1.gatecue1	Deck 1: Gate Cue 1	button	press+release	state+colour
deck1.hotcue2	Deck 1: Hotcue 2	button	press+release	state+colour
deck1.hotcue2.clear	Deck 1: Hotcue löschen 2	button	press	-
deck1.gatecue2	Deck 1: Gate Cue 2	button	press+release	state+colour
deck1.hotcue3	Deck 1: Hotcue 3	button	press+release	state+colour
deck1.hotcue3.clear	Deck 1: Hotcue löschen 3	button	press	-
deck1.gatecue3	Deck 1: Gate Cue 3	button	press+release	state+colour
deck1.hotcue4	Deck 1: Hotcue 4	button	press+release	state+colour
deck1.hotcue4.clear	Deck 1: Hotcue löschen 4	button	press	-
deck1.gatecue4	Deck 1: Gate Cue 4	button	press+release	state+colour
deck1.hotcue5	Deck 1: Hotcue 5	button	press+release	state+colour
deck1.hotcue5.clear	Deck 1: Hotcue löschen 5	button	press	-
deck1.gatecue5	Deck 1: Gate Cue 5	button	press+release	state+colour
deck1.hotcue6	Deck 1: Hotcue 6	button	press+release	state+colour
deck1.hotcue6.clear	Deck 1: Hotcue löschen 6	button	press	-
deck1.gatecue6	Deck 1: Gate Cue 6	button	press+release	state+colour
deck1.hotcue7	Deck 1: Hotcue 7	button	press+release	state+colour
deck1.hotcue7.clear	Deck 1: Hotcue löschen 7	button	press	-
deck1.gatecue7	Deck 1: Gate Cue 7	button	press+release	state+colour
deck1.hotcue8	Deck 1: Hotcue 8	button	press+release	state+colour
deck1.hotcue8.clear	Deck 1: Hotcue löschen 8	button	press	-
deck1.gatecue8	Deck 1: Gate Cue 8	button	press+release	state+colour
deck1.key.shift.-6	Deck 1: Key-Shift -6	button	press	state
deck1.key.shift.-5	Deck 1: Key-Shift -5	button	press	state
deck1.key.shift.-4	Deck 1: Key-Shift -4	button	press	state
deck1.key.shift.-3	Deck 1: Key-Shift -3	button	press	state
deck1.key.shift.-2	Deck 1: Key-Shift -2	button	press	state
deck1.key.shift.-1	Deck 1: Key-Shift -1	button	press	state
deck1.key.shift.0	Deck 1: Key-Shift 0	button	press	state
deck1.key.shift.1	Deck 1: Key-Shift +1	button	press	state
deck1.key.shift.2	Deck 1: Key-Shift +2	button	press	state
deck1.key.shift.3	Deck 1: Key-Shift +3	button	press	state
deck1.key.shift.4	Deck 1: Key-Shift +4	button	press	state
deck1.key.shift.5	Deck 1: Key-Shift +5	button	press	state
deck1.key.shift.6	Deck 1: Key-Shift +6	button	press	state
deck1.sampler1	Deck 1: Sampler-Pad 1	button	press+release	state
deck1.sampler2	Deck 1: Sampler-Pad 2	button	press+release	state
deck1.sampler3	Deck 1: Sampler-Pad 3	button	press+release	state
deck1.sampler4	Deck 1: Sampler-Pad 4	button	press+release	state
deck1.sampler5	Deck 1: Sampler-Pad 5	button	press+release	state
deck1.sampler6	Deck 1: Sampler-Pad 6	button	press+release	state
deck1.sampler7	Deck 1: Sampler-Pad 7	button	press+release	state
deck1.sampler8	Deck 1: Sampler-Pad 8	button	press+release	state
deck1.sampler9	Deck 1: Sampler-Pad 9	button	press+release	state
deck1.sampler10	Deck 1: Sampler-Pad 10	button	press+release	state
deck1.sampler11	Deck 1: Sampler-Pad 11	button	press+release	state
deck1.sampler12	Deck 1: Sampler-Pad 12	button	press+release	state
deck1.sampler13	Deck 1: Sampler-Pad 13	button	press+release	state
deck1.sampler14	Deck 1: Sampler-Pad 14	button	press+release	state
deck1.sampler15	Deck 1: Sampler-Pad 15	button	press+release	state
deck1.sampler16	Deck 1: Sampler-Pad 16	button	press+release	state
deck1.fx.toggle	Deck 1: Effekt an/aus	button	press	state
deck1.fx.param1	Deck 1: Effekt Parameter 1	value	value	value
deck1.fx.param2	Deck 1: Effekt Parameter 2	value	value	value
deck1.fx.mix	Deck 1: Effekt Mix	value	value	value
deck1.fx.select	Deck 1: Effekt waehlen	delta	delta	-
deck1.fx.pad.echo	Deck 1: Pad-FX echo	button	press+release	state
deck1.fx.pad.reverb	Deck 1: Pad-FX reverb	button	press+release	state
deck1.fx.pad.flanger	Deck 1: Pad-FX flanger	button	press+release	state
deck1.fx.pad.filter	Deck 1: Pad-FX filter	button	press+release	state
deck1.fx.pad.bitcrusher	Deck 1: Pad-FX bitcrusher	button	press+release	state
deck1.fx.pad.gater	Deck 1: Pad-FX gater	button	press+release	state
deck1.fx.pad.echo2	Deck 1: Pad-FX echo2	button	press+release	state
deck1.fx.pad.filter2	Deck 1: Pad-FX filter2	button	press+release	state
deck1.pad.mode.hotcue	Deck 1: Pad-Modus Hot Cue	button	press	state
deck1.pad.mode.beatloop	Deck 1: Pad-Modus Beat Loop	button	press	state
deck1.pad.mode.sliploop	Deck 1: Pad-Modus Slip Loop	button	press	state
deck1.pad.mode.beatjump	Deck 1: Pad-Modus Beat Jump	button	press	state
deck1.pad.mode.gatecue	Deck 1: Pad-Modus Gate Cue	button	press	state
deck1.pad.mode.beatloop2	Deck 1: Pad-Modus Beat Loop 2	button	press	state
deck1.pad.mode.keyshift	Deck 1: Pad-Modus Key Shift	button	press	state
deck1.pad.mode.beatjump2	Deck 1: Pad-Modus Beat Jump 2	button	press	state
deck1.pad.mode.padfx	Deck 1: Pad-Modus Pad FX	button	press	state
deck1.loop.in	Deck 1: Loop In	button	press	-
deck1.loop.out	Deck 1: Loop Out	button	press	-
deck1.loop.toggle	Deck 1: Loop an/aus	button	press	state
deck1.loop.halve	Deck 1: Loop halbieren	button	press	-
deck1.loop.double	Deck 1: Loop verdoppeln	button	press	-
deck1.memory.store	Deck 1: Cue/Loop speichern	button	press	-
deck1.memory.next	Deck 1: Naechster gespeicherter Cue/Loop	button	press	-
deck1.memory.previous	Deck 1: Vorheriger gespeicherter Cue/Loop	button	press	-
deck1.memory.delete	Deck 1: Gespeicherten Cue/Loop loeschen	button	press	-
deck1.loop.auto	Deck 1: Auto-Loop (gewählte Größe)	button	press	-
deck1.loop.0.03125	Deck 1: Auto-Loop 0.03125	button	press	state
deck1.sliploop.0.03125	Deck 1: Slip-Loop 0.03125	button	press+release	state
deck1.loop.0.0625	Deck 1: Auto-Loop 0.0625	button	press	state
deck1.sliploop.0.0625	Deck 1: Slip-Loop 0.0625	button	press+release	state
deck1.loop.0.125	Deck 1: Auto-Loop 0.125	button	press	state
deck1.sliploop.0.125	Deck 1: Slip-Loop 0.125	button	press+release	state
deck1.loop.0.25	Deck 1: Auto-Loop 0.25	button	press	state
deck1.sliploop.0.25	Deck 1: Slip-Loop 0.25	button	press+release	state
deck1.loop.0.333333	Deck 1: Auto-Loop 0.333333	button	press	state
deck1.sliploop.0.333333	Deck 1: Slip-Loop 0.333333	button	press+release	state
deck1.loop.0.5	Deck 1: Auto-Loop 0.5	button	press	state
deck1.sliploop.0.5	Deck 1: Slip-Loop 0.5	button	press+release	state
deck1.loop.0.75	Deck 1: Auto-Loop 0.75	button	press	state
deck1.sliploop.0.75	Deck 1: Slip-Loop 0.75	button	press+release	state
deck1.loop.1	Deck 1: Auto-Loop 1	button	press	state
deck1.sliploop.1	Deck 1: Slip-Loop 1	button	press+release	state
deck1.loop.1.5	Deck 1: Auto-Loop 1.5	button	press	state
deck1.sliploop.1.5	Deck 1: Slip-Loop 1.5	button	press+release	state
deck1.loop.2	Deck 1: Auto-Loop 2	button	press	state
deck1.sliploop.2	Deck 1: Slip-Loop 2	button	press+release	state
deck1.loop.3	Deck 1: Auto-Loop 3	button	press	state
deck1.sliploop.3	Deck 1: Slip-Loop 3	button	press+release	state
deck1.loop.4	Deck 1: Auto-Loop 4	button	press	state
deck1.sliploop.4	Deck 1: Slip-Loop 4	button	press+release	state
deck1.loop.5	Deck 1: Auto-Loop 5	button	press	state
deck1.sliploop.5	Deck 1: Slip-Loop 5	button	press+release	state
deck1.loop.6	Deck 1: Auto-Loop 6	button	press	state
deck1.sliploop.6	Deck 1: Slip-Loop 6	button	press+release	state
deck1.loop.7	Deck 1: Auto-Loop 7	button	press	state
deck1.sliploop.7	Deck 1: Slip-Loop 7	button	press+release	state
deck1.loop.8	Deck 1: Auto-Loop 8	button	press	state
deck1.sliploop.8	Deck 1: Slip-Loop 8	button	press+release	state
deck1.loop.9	Deck 1: Auto-Loop 9	button	press	state
deck1.sliploop.9	Deck 1: Slip-Loop 9	button	press+release	state
deck1.loop.16	Deck 1: Auto-Loop 16	button	press	state
deck1.sliploop.16	Deck 1: Slip-Loop 16	button	press+release	state
deck1.loop.32	Deck 1: Auto-Loop 32	button	press	state
deck1.sliploop.32	Deck 1: Slip-Loop 32	button	press+release	state
deck1.jump.back0.5	Deck 1: Beatjump −0.5	button	press	-
deck1.jump.fwd0.5	Deck 1: Beatjump +0.5	button	press	-
deck1.jump.back1	Deck 1: Beatjump −1	button	press	-
deck1.jump.fwd1	Deck 1: Beatjump +1	button	press	-
deck1.jump.back2	Deck 1: Beatjump −2	button	press	-
deck1.jump.fwd2	Deck 1: Beatjump +2	button	press	-
deck1.jump.back4	Deck 1: Beatjump −4	button	press	-
deck1.jump.fwd4	Deck 1: Beatjump +4	button	press	-
deck1.jump.back8	Deck 1: Beatjump −8	button	press	-
deck1.jump.fwd8	Deck 1: Beatjump +8	button	press	-
deck1.jump.back16	Deck 1: Beatjump −16	button	press	-
deck1.jump.fwd16	Deck 1: Beatjump +16	button	press	-
deck1.jump.back32	Deck 1: Beatjump −32	button	press	-
deck1.jump.fwd32	Deck 1: Beatjump +32	button	press	-
deck1.jump.back64	Deck 1: Beatjump −64	button	press	-
deck1.jump.fwd64	Deck 1: Beatjump +64	button	press	-
deck1.jump.back128	Deck 1: Beatjump −128	button	press	-
deck1.jump.fwd128	Deck 1: Beatjump +128	button	press	-
deck1.key.down	Deck 1: Key-Shift −1	button	press	-
deck1.key.up	Deck 1: Key-Shift +1	button	press	-
deck1.key.reset	Deck 1: Key-Shift zurücksetzen	button	press	-
deck1.key.sync	Deck 1: Key Sync	button	press	-
deck1.pitch.reset	Deck 1: Pitch zurücksetzen	button	press	-
deck1.pitch.range	Deck 1: Pitch-Bereich wechseln	button	press	-
deck1.pitch	Deck 1: Pitch-Fader	value	value	value
deck1.position	Deck 1: Trackposition	value	value	value
deck1.cue.position	Deck 1: Cue-Position	value	-	value
deck1.loaded	Deck 1: Track geladen	button	-	state
deck1.vinyl.brake	Deck 1: Vinyl Start/Brake-Zeit	value	value	value
deck1.volume	Deck 1: Kanal-Fader	value	value	value
deck1.trim	Deck 1: Trim	value	value	value
deck1.eq.hi	Deck 1: EQ High	value	value	value
deck1.eq.mid	Deck 1: EQ Mid	value	value	value
deck1.eq.low	Deck 1: EQ Low	value	value	value
deck1.filter	Deck 1: Filter	value	value	value
deck2.play	Deck 2: Play/Pause	button	press	state
deck2.start	Deck 2: Start	button	press	-
deck2.stop	Deck 2: Stop	button	press	-
deck2.cue	Deck 2: Cue	button	press+release	state
deck2.cue.play	Deck 2: Cue abspielen	button	press	-
deck2.sync	Deck 2: Sync an/aus	button	press	state
deck2.keylock	Deck 2: Key Lock an/aus	button	press	state
deck2.quantize	Deck 2: Quantize an/aus	button	press	state
deck2.slip	Deck 2: Slip an/aus	button	press	state
deck2.eject	Deck 2: Track auswerfen	button	press	-
deck2.reverse	Deck 2: Reverse an/aus	button	press	state
deck2.slipreverse	Deck 2: Slip Reverse	button	press+release	state
deck2.jog.mode	Deck 2: Jog-Modus Vinyl/CDJ	button	press	state
deck2.search.fwd	Deck 2: Suchlauf vorwaerts	button	press+release	-
deck2.search.back	Deck 2: Suchlauf rueckwaerts	button	press+release	-
deck2.jog	Deck 2: Jogwheel	delta	delta	-
deck2.jog.nudge	Deck 2: Jogwheel-Rand	delta	delta	-
deck2.jog.touch	Deck 2: Jogwheel beruehren	button	press+release	state
deck2.load	Deck 2: Auswahl in Deck laden	button	press	-
deck2.track.next	Deck 2: Naechsten Track laden	button	press	-
deck2.track.previous	Deck 2: Vorherigen Track laden	button	press	-
deck2.pfl	Deck 2: Kopfhörer-Cue an/aus	button	press	state
deck2.eq.hi.kill	Deck 2: EQ High Kill an/aus	button	press	state
deck2.eq.mid.kill	Deck 2: EQ Mid Kill an/aus	button	press	state
deck2.eq.low.kill	Deck 2: EQ Low Kill an/aus	button	press	state
deck2.nudge.down	Deck 2: Pitch Bend bremsen	button	press+release	-
deck2.nudge.up	Deck 2: Pitch Bend beschleunigen	button	press+release	-
deck2.master	Deck 2: Zum Sync-Master machen	button	press	state
deck2.hotcue1	Deck 2: Hotcue 1	button	press+release	state+colour
deck2.hotcue1.clear	Deck 2: Hotcue löschen 1	button	press	-
deck2.gatecue1	Deck 2: Gate Cue 1	button	press+release	state+colour
deck2.hotcue2	Deck 2: Hotcue 2	button	press+release	state+colour
deck2.hotcue2.clear	Deck 2: Hotcue löschen 2	button	press	-
deck2.gatecue2	Deck 2: Gate Cue 2	button	press+release	state+colour
deck2.hotcue3	Deck 2: Hotcue 3	button	press+release	state+colour
deck2.hotcue3.clear	Deck 2: Hotcue löschen 3	button	press	-
deck2.gatecue3	Deck 2: Gate Cue 3	button	press+release	state+colour
deck2.hotcue4	Deck 2: Hotcue 4	button	press+release	state+colour
deck2.hotcue4.clear	Deck 2: Hotcue löschen 4	button	press	-
deck2.gatecue4	Deck 2: Gate Cue 4	button	press+release	state+colour
deck2.hotcue5	Deck 2: Hotcue 5	button	press+release	state+colour
deck2.hotcue5.clear	Deck 2: Hotcue löschen 5	button	press	-
deck2.gatecue5	Deck 2: Gate Cue 5	button	press+release	state+colour
deck2.hotcue6	Deck 2: Hotcue 6	button	press+release	state+colour
deck2.hotcue6.clear	Deck 2: Hotcue löschen 6	button	press	-
deck2.gatecue6	Deck 2: Gate Cue 6	button	press+release	state+colour
deck2.hotcue7	Deck 2: Hotcue 7	button	press+release	state+colour
deck2.hotcue7.clear	Deck 2: Hotcue löschen 7	button	press	-
deck2.gatecue7	Deck 2: Gate Cue 7	button	press+release	state+colour
deck2.hotcue8	Deck 2: Hotcue 8	button	press+release	state+colour
deck2.hotcue8.clear	Deck 2: Hotcue löschen 8	button	press	-
deck2.gatecue8	Deck 2: Gate Cue 8	button	press+release	state+colour
deck2.key.shift.-6	Deck 2: Key-Shift -6	button	press	state
deck2.key.shift.-5	Deck 2: Key-Shift -5	button	press	state
deck2.key.shift.-4	Deck 2: Key-Shift -4	button	press	state
deck2.key.shift.-3	Deck 2: Key-Shift -3	button	press	state
deck2.key.shift.-2	Deck 2: Key-Shift -2	button	press	state
deck2.key.shift.-1	Deck 2: Key-Shift -1	button	press	state
deck2.key.shift.0	Deck 2: Key-Shift 0	button	press	state
deck2.key.shift.1	Deck 2: Key-Shift +1	button	press	state
deck2.key.shift.2	Deck 2: Key-Shift +2	button	press	state
deck2.key.shift.3	Deck 2: Key-Shift +3	button	press	state
deck2.key.shift.4	Deck 2: Key-Shift +4	button	press	state
deck2.key.shift.5	Deck 2: Key-Shift +5	button	press	state
deck2.key.shift.6	Deck 2: Key-Shift +6	button	press	state
deck2.sampler1	Deck 2: Sampler-Pad 1	button	press+release	state
deck2.sampler2	Deck 2: Sampler-Pad 2	button	press+release	state
deck2.sampler3	Deck 2: Sampler-Pad 3	button	press+release	state
deck2.sampler4	Deck 2: Sampler-Pad 4	button	press+release	state
deck2.sampler5	Deck 2: Sampler-Pad 5	button	press+release	state
deck2.sampler6	Deck 2: Sampler-Pad 6	button	press+release	state
deck2.sampler7	Deck 2: Sampler-Pad 7	button	press+release	state
deck2.sampler8	Deck 2: Sampler-Pad 8	button	press+release	state
deck2.sampler9	Deck 2: Sampler-Pad 9	button	press+release	state
deck2.sampler10	Deck 2: Sampler-Pad 10	button	press+release	state
deck2.sampler11	Deck 2: Sampler-Pad 11	button	press+release	state
deck2.sampler12	Deck 2: Sampler-Pad 12	button	press+release	state
deck2.sampler13	Deck 2: Sampler-Pad 13	button	press+release	state
deck2.sampler14	Deck 2: Sampler-Pad 14	button	press+release	state
deck2.sampler15	Deck 2: Sampler-Pad 15	button	press+release	state
deck2.sampler16	Deck 2: Sampler-Pad 16	button	press+release	state
deck2.fx.toggle	Deck 2: Effekt an/aus	button	press	state
deck2.fx.param1	Deck 2: Effekt Parameter 1	value	value	value
deck2.fx.param2	Deck 2: Effekt Parameter 2	value	value	value
deck2.fx.mix	Deck 2: Effekt Mix	value	value	value
deck2.fx.select	Deck 2: Effekt waehlen	delta	delta	-
deck2.fx.pad.echo	Deck 2: Pad-FX echo	button	press+release	state
deck2.fx.pad.reverb	Deck 2: Pad-FX reverb	button	press+release	state
deck2.fx.pad.flanger	Deck 2: Pad-FX flanger	button	press+release	state
deck2.fx.pad.filter	Deck 2: Pad-FX filter	button	press+release	state
deck2.fx.pad.bitcrusher	Deck 2: Pad-FX bitcrusher	button	press+release	state
deck2.fx.pad.gater	Deck 2: Pad-FX gater	button	press+release	state
deck2.fx.pad.echo2	Deck 2: Pad-FX echo2	button	press+release	state
deck2.fx.pad.filter2	Deck 2: Pad-FX filter2	button	press+release	state
deck2.pad.mode.hotcue	Deck 2: Pad-Modus Hot Cue	button	press	state
deck2.pad.mode.beatloop	Deck 2: Pad-Modus Beat Loop	button	press	state
deck2.pad.mode.sliploop	Deck 2: Pad-Modus Slip Loop	button	press	state
deck2.pad.mode.beatjump	Deck 2: Pad-Modus Beat Jump	button	press	state
deck2.pad.mode.gatecue	Deck 2: Pad-Modus Gate Cue	button	press	state
deck2.pad.mode.beatloop2	Deck 2: Pad-Modus Beat Loop 2	button	press	state
deck2.pad.mode.keyshift	Deck 2: Pad-Modus Key Shift	button	press	state
deck2.pad.mode.beatjump2	Deck 2: Pad-Modus Beat Jump 2	button	press	state
deck2.pad.mode.padfx	Deck 2: Pad-Modus Pad FX	button	press	state
deck2.loop.in	Deck 2: Loop In	button	press	-
deck2.loop.out	Deck 2: Loop Out	button	press	-
deck2.loop.toggle	Deck 2: Loop an/aus	button	press	state
deck2.loop.halve	Deck 2: Loop halbieren	button	press	-
deck2.loop.double	Deck 2: Loop verdoppeln	button	press	-
deck2.memory.store	Deck 2: Cue/Loop speichern	button	press	-
deck2.memory.next	Deck 2: Naechster gespeicherter Cue/Loop	button	press	-
deck2.memory.previous	Deck 2: Vorheriger gespeicherter Cue/Loop	button	press	-
deck2.memory.delete	Deck 2: Gespeicherten Cue/Loop loeschen	button	press	-
deck2.loop.auto	Deck 2: Auto-Loop (gewählte Größe)	button	press	-
deck2.loop.0.03125	Deck 2: Auto-Loop 0.03125	button	press	state
deck2.sliploop.0.03125	Deck 2: Slip-Loop 0.03125	button	press+release	state
deck2.loop.0.0625	Deck 2: Auto-Loop 0.0625	button	press	state
deck2.sliploop.0.0625	Deck 2: Slip-Loop 0.0625	button	press+release	state
deck2.loop.0.125	Deck 2: Auto-Loop 0.125	button	press	state
deck2.sliploop.0.125	Deck 2: Slip-Loop 0.125	button	press+release	state
deck2.loop.0.25	Deck 2: Auto-Loop 0.25	button	press	state
deck2.sliploop.0.25	Deck 2: Slip-Loop 0.25	button	press+release	state
deck2.loop.0.333333	Deck 2: Auto-Loop 0.333333	button	press	state
deck2.sliploop.0.333333	Deck 2: Slip-Loop 0.333333	button	press+release	state
deck2.loop.0.5	Deck 2: Auto-Loop 0.5	button	press	state
deck2.sliploop.0.5	Deck 2: Slip-Loop 0.5	button	press+release	state
deck2.loop.0.75	Deck 2: Auto-Loop 0.75	button	press	state
deck2.sliploop.0.75	Deck 2: Slip-Loop 0.75	button	press+release	state
deck2.loop.1	Deck 2: Auto-Loop 1	button	press	state
deck2.sliploop.1	Deck 2: Slip-Loop 1	button	press+release	state
deck2.loop.1.5	Deck 2: Auto-Loop 1.5	button	press	state
deck2.sliploop.1.5	Deck 2: Slip-Loop 1.5	button	press+release	state
deck2.loop.2	Deck 2: Auto-Loop 2	button	press	state
deck2.sliploop.2	Deck 2: Slip-Loop 2	button	press+release	state
deck2.loop.3	Deck 2: Auto-Loop 3	button	press	state
deck2.sliploop.3	Deck 2: Slip-Loop 3	button	press+release	state
deck2.loop.4	Deck 2: Auto-Loop 4	button	press	state
deck2.sliploop.4	Deck 2: Slip-Loop 4	button	press+release	state
deck2.loop.5	Deck 2: Auto-Loop 5	button	press	state
deck2.sliploop.5	Deck 2: Slip-Loop 5	button	press+release	state
deck2.loop.6	Deck 2: Auto-Loop 6	button	press	state
deck2.sliploop.6	Deck 2: Slip-Loop 6	button	press+release	state
deck2.loop.7	Deck 2: Auto-Loop 7	button	press	state
deck2.sliploop.7	Deck 2: Slip-Loop 7	button	press+release	state
deck2.loop.8	Deck 2: Auto-Loop 8	button	press	state
deck2.sliploop.8	Deck 2: Slip-Loop 8	button	press+release	state
deck2.loop.9	Deck 2: Auto-Loop 9	button	press	state
deck2.sliploop.9	Deck 2: Slip-Loop 9	button	press+release	state
deck2.loop.16	Deck 2: Auto-Loop 16	button	press	state
deck2.sliploop.16	Deck 2: Slip-Loop 16	button	press+release	state
deck2.loop.32	Deck 2: Auto-Loop 32	button	press	state
deck2.sliploop.32	Deck 2: Slip-Loop 32	button	press+release	state
deck2.jump.back0.5	Deck 2: Beatjump −0.5	button	press	-
deck2.jump.fwd0.5	Deck 2: Beatjump +0.5	button	press	-
deck2.jump.back1	Deck 2: Beatjump −1	button	press	-
deck2.jump.fwd1	Deck 2: Beatjump +1	button	press	-
deck2.jump.back2	Deck 2: Beatjump −2	button	press	-
deck2.jump.fwd2	Deck 2: Beatjump +2	button	press	-
deck2.jump.back4	Deck 2: Beatjump −4	button	press	-
deck2.jump.fwd4	Deck 2: Beatjump +4	button	press	-
deck2.jump.back8	Deck 2: Beatjump −8	button	press	-
deck2.jump.fwd8	Deck 2: Beatjump +8	button	press	-
deck2.jump.back16	Deck 2: Beatjump −16	button	press	-
deck2.jump.fwd16	Deck 2: Beatjump +16	button	press	-
deck2.jump.back32	Deck 2: Beatjump −32	button	press	-
deck2.jump.fwd32	Deck 2: Beatjump +32	button	press	-
deck2.jump.back64	Deck 2: Beatjump −64	button	press	-
deck2.jump.fwd64	Deck 2: Beatjump +64	button	press	-
deck2.jump.back128	Deck 2: Beatjump −128	button	press	-
deck2.jump.fwd128	Deck 2: Beatjump +128	button	press	-
deck2.key.down	Deck 2: Key-Shift −1	button	press	-
deck2.key.up	Deck 2: Key-Shift +1	button	press	-
deck2.key.reset	Deck 2: Key-Shift zurücksetzen	button	press	-
deck2.key.sync	Deck 2: Key Sync	button	press	-
deck2.pitch.reset	Deck 2: Pitch zurücksetzen	button	press	-
deck2.pitch.range	Deck 2: Pitch-Bereich wechseln	button	press	-
deck2.pitch	Deck 2: Pitch-Fader	value	value	value
deck2.position	Deck 2: Trackposition	value	value	value
deck2.cue.position	Deck 2: Cue-Position	value	-	value
deck2.loaded	Deck 2: Track geladen	button	-	state
deck2.vinyl.brake	Deck 2: Vinyl Start/Brake-Zeit	value	value	value
deck2.volume	Deck 2: Kanal-Fader	value	value	value
deck2.trim	Deck 2: Trim	value	value	value
deck2.eq.hi	Deck 2: EQ High	value	value	value
deck2.eq.mid	Deck 2: EQ Mid	value	value	value
deck2.eq.low	Deck 2: EQ Low	value	value	value
deck2.filter	Deck 2: Filter	value	value	value
deck3.play	Deck 3: Play/Pause	button	press	state
deck3.start	Deck 3: Start	button	press	-
deck3.stop	Deck 3: Stop	button	press	-
deck3.cue	Deck 3: Cue	button	press+release	state
deck3.cue.play	Deck 3: Cue abspielen	button	press	-
deck3.sync	Deck 3: Sync an/aus	button	press	state
deck3.keylock	Deck 3: Key Lock an/aus	button	press	state
deck3.quantize	Deck 3: Quantize an/aus	button	press	state
deck3.slip	Deck 3: Slip an/aus	button	press	state
deck3.eject	Deck 3: Track auswerfen	button	press	-
deck3.reverse	Deck 3: Reverse an/aus	button	press	state
deck3.slipreverse	Deck 3: Slip Reverse	button	press+release	state
deck3.jog.mode	Deck 3: Jog-Modus Vinyl/CDJ	button	press	state
deck3.search.fwd	Deck 3: Suchlauf vorwaerts	button	press+release	-
deck3.search.back	Deck 3: Suchlauf rueckwaerts	button	press+release	-
deck3.jog	Deck 3: Jogwheel	delta	delta	-
deck3.jog.nudge	Deck 3: Jogwheel-Rand	delta	delta	-
deck3.jog.touch	Deck 3: Jogwheel beruehren	button	press+release	state
deck3.load	Deck 3: Auswahl in Deck laden	button	press	-
deck3.track.next	Deck 3: Naechsten Track laden	button	press	-
deck3.track.previous	Deck 3: Vorherigen Track laden	button	press	-
deck3.pfl	Deck 3: Kopfhörer-Cue an/aus	button	press	state
deck3.eq.hi.kill	Deck 3: EQ High Kill an/aus	button	press	state
deck3.eq.mid.kill	Deck 3: EQ Mid Kill an/aus	button	press	state
deck3.eq.low.kill	Deck 3: EQ Low Kill an/aus	button	press	state
deck3.nudge.down	Deck 3: Pitch Bend bremsen	button	press+release	-
deck3.nudge.up	Deck 3: Pitch Bend beschleunigen	button	press+release	-
deck3.master	Deck 3: Zum Sync-Master machen	button	press	state
deck3.hotcue1	Deck 3: Hotcue 1	button	press+release	state+colour
deck3.hotcue1.clear	Deck 3: Hotcue löschen 1	button	press	-
deck3.gatecue1	Deck 3: Gate Cue 1	button	press+release	state+colour
deck3.hotcue2	Deck 3: Hotcue 2	button	press+release	state+colour
deck3.hotcue2.clear	Deck 3: Hotcue löschen 2	button	press	-
deck3.gatecue2	Deck 3: Gate Cue 2	button	press+release	state+colour
deck3.hotcue3	Deck 3: Hotcue 3	button	press+release	state+colour
deck3.hotcue3.clear	Deck 3: Hotcue löschen 3	button	press	-
deck3.gatecue3	Deck 3: Gate Cue 3	button	press+release	state+colour
deck3.hotcue4	Deck 3: Hotcue 4	button	press+release	state+colour
deck3.hotcue4.clear	Deck 3: Hotcue löschen 4	button	press	-
deck3.gatecue4	Deck 3: Gate Cue 4	button	press+release	state+colour
deck3.hotcue5	Deck 3: Hotcue 5	button	press+release	state+colour
deck3.hotcue5.clear	Deck 3: Hotcue löschen 5	button	press	-
deck3.gatecue5	Deck 3: Gate Cue 5	button	press+release	state+colour
deck3.hotcue6	Deck 3: Hotcue 6	button	press+release	state+colour
deck3.hotcue6.clear	Deck 3: Hotcue löschen 6	button	press	-
deck3.gatecue6	Deck 3: Gate Cue 6	button	press+release	state+colour
deck3.hotcue7	Deck 3: Hotcue 7	button	press+release	state+colour
deck3.hotcue7.clear	Deck 3: Hotcue löschen 7	button	press	-
deck3.gatecue7	Deck 3: Gate Cue 7	button	press+release	state+colour
deck3.hotcue8	Deck 3: Hotcue 8	button	press+release	state+colour
deck3.hotcue8.clear	Deck 3: Hotcue löschen 8	button	press	-
deck3.gatecue8	Deck 3: Gate Cue 8	button	press+release	state+colour
deck3.key.shift.-6	Deck 3: Key-Shift -6	button	press	state
deck3.key.shift.-5	Deck 3: Key-Shift -5	button	press	state
deck3.key.shift.-4	Deck 3: Key-Shift -4	button	press	state
deck3.key.shift.-3	Deck 3: Key-Shift -3	button	press	state
deck3.key.shift.-2	Deck 3: Key-Shift -2	button	press	state
deck3.key.shift.-1	Deck 3: Key-Shift -1	button	press	state
deck3.key.shift.0	Deck 3: Key-Shift 0	button	press	state
deck3.key.shift.1	Deck 3: Key-Shift +1	button	press	state
deck3.key.shift.2	Deck 3: Key-Shift +2	button	press	state
deck3.key.shift.3	Deck 3: Key-Shift +3	button	press	state
deck3.key.shift.4	Deck 3: Key-Shift +4	button	press	state
deck3.key.shift.5	Deck 3: Key-Shift +5	button	press	state
deck3.key.shift.6	Deck 3: Key-Shift +6	button	press	state
deck3.sampler1	Deck 3: Sampler-Pad 1	button	press+release	state
deck3.sampler2	Deck 3: Sampler-Pad 2	button	press+release	state
deck3.sampler3	Deck 3: Sampler-Pad 3	button	press+release	state
deck3.sampler4	Deck 3: Sampler-Pad 4	button	press+release	state
deck3.sampler5	Deck 3: Sampler-Pad 5	button	press+release	state
deck3.sampler6	Deck 3: Sampler-Pad 6	button	press+release	state
deck3.sampler7	Deck 3: Sampler-Pad 7	button	press+release	state
deck3.sampler8	Deck 3: Sampler-Pad 8	button	press+release	state
deck3.sampler9	Deck 3: Sampler-Pad 9	button	press+release	state
deck3.sampler10	Deck 3: Sampler-Pad 10	button	press+release	state
deck3.sampler11	Deck 3: Sampler-Pad 11	button	press+release	state
deck3.sampler12	Deck 3: Sampler-Pad 12	button	press+release	state
deck3.sampler13	Deck 3: Sampler-Pad 13	button	press+release	state
deck3.sampler14	Deck 3: Sampler-Pad 14	button	press+release	state
deck3.sampler15	Deck 3: Sampler-Pad 15	button	press+release	state
deck3.sampler16	Deck 3: Sampler-Pad 16	button	press+release	state
deck3.fx.toggle	Deck 3: Effekt an/aus	button	press	state
deck3.fx.param1	Deck 3: Effekt Parameter 1	value	value	value
deck3.fx.param2	Deck 3: Effekt Parameter 2	value	value	value
deck3.fx.mix	Deck 3: Effekt Mix	value	value	value
deck3.fx.select	Deck 3: Effekt waehlen	delta	delta	-
deck3.fx.pad.echo	Deck 3: Pad-FX echo	button	press+release	state
deck3.fx.pad.reverb	Deck 3: Pad-FX reverb	button	press+release	state
deck3.fx.pad.flanger	Deck 3: Pad-FX flanger	button	press+release	state
deck3.fx.pad.filter	Deck 3: Pad-FX filter	button	press+release	state
deck3.fx.pad.bitcrusher	Deck 3: Pad-FX bitcrusher	button	press+release	state
deck3.fx.pad.gater	Deck 3: Pad-FX gater	button	press+release	state
deck3.fx.pad.echo2	Deck 3: Pad-FX echo2	button	press+release	state
deck3.fx.pad.filter2	Deck 3: Pad-FX filter2	button	press+release	state
deck3.pad.mode.hotcue	Deck 3: Pad-Modus Hot Cue	button	press	state
deck3.pad.mode.beatloop	Deck 3: Pad-Modus Beat Loop	button	press	state
deck3.pad.mode.sliploop	Deck 3: Pad-Modus Slip Loop	button	press	state
deck3.pad.mode.beatjump	Deck 3: Pad-Modus Beat Jump	button	press	state
deck3.pad.mode.gatecue	Deck 3: Pad-Modus Gate Cue	button	press	state
deck3.pad.mode.beatloop2	Deck 3: Pad-Modus Beat Loop 2	button	press	state
deck3.pad.mode.keyshift	Deck 3: Pad-Modus Key Shift	button	press	state
deck3.pad.mode.beatjump2	Deck 3: Pad-Modus Beat Jump 2	button	press	state
deck3.pad.mode.padfx	Deck 3: Pad-Modus Pad FX	button	press	state
deck3.loop.in	Deck 3: Loop In	button	press	-
deck3.loop.out	Deck 3: Loop Out	button	press	-
deck3.loop.toggle	Deck 3: Loop an/aus	button	press	state
deck3.loop.halve	Deck 3: Loop halbieren	button	press	-
deck3.loop.double	Deck 3: Loop verdoppeln	button	press	-
deck3.memory.store	Deck 3: Cue/Loop speichern	button	press	-
deck3.memory.next	Deck 3: Naechster gespeicherter Cue/Loop	button	press	-
deck3.memory.previous	Deck 3: Vorheriger gespeicherter Cue/Loop	button	press	-
deck3.memory.delete	Deck 3: Gespeicherten Cue/Loop loeschen	button	press	-
deck3.loop.auto	Deck 3: Auto-Loop (gewählte Größe)	button	press	-
deck3.loop.0.03125	Deck 3: Auto-Loop 0.03125	button	press	state
deck3.sliploop.0.03125	Deck 3: Slip-Loop 0.03125	button	press+release	state
deck3.loop.0.0625	Deck 3: Auto-Loop 0.0625	button	press	state
deck3.sliploop.0.0625	Deck 3: Slip-Loop 0.0625	button	press+release	state
deck3.loop.0.125	Deck 3: Auto-Loop 0.125	button	press	state
deck3.sliploop.0.125	Deck 3: Slip-Loop 0.125	button	press+release	state
deck3.loop.0.25	Deck 3: Auto-Loop 0.25	button	press	state
deck3.sliploop.0.25	Deck 3: Slip-Loop 0.25	button	press+release	state
deck3.loop.0.333333	Deck 3: Auto-Loop 0.333333	button	press	state
deck3.sliploop.0.333333	Deck 3: Slip-Loop 0.333333	button	press+release	state
deck3.loop.0.5	Deck 3: Auto-Loop 0.5	button	press	state
deck3.sliploop.0.5	Deck 3: Slip-Loop 0.5	button	press+release	state
deck3.loop.0.75	Deck 3: Auto-Loop 0.75	button	press	state
deck3.sliploop.0.75	Deck 3: Slip-Loop 0.75	button	press+release	state
deck3.loop.1	Deck 3: Auto-Loop 1	button	press	state
deck3.sliploop.1	Deck 3: Slip-Loop 1	button	press+release	state
deck3.loop.1.5	Deck 3: Auto-Loop 1.5	button	press	state
deck3.sliploop.1.5	Deck 3: Slip-Loop 1.5	button	press+release	state
deck3.loop.2	Deck 3: Auto-Loop 2	button	press	state
deck3.sliploop.2	Deck 3: Slip-Loop 2	button	press+release	state
deck3.loop.3	Deck 3: Auto-Loop 3	button	press	state
deck3.sliploop.3	Deck 3: Slip-Loop 3	button	press+release	state
deck3.loop.4	Deck 3: Auto-Loop 4	button	press	state
deck3.sliploop.4	Deck 3: Slip-Loop 4	button	press+release	state
deck3.loop.5	Deck 3: Auto-Loop 5	button	press	state
deck3.sliploop.5	Deck 3: Slip-Loop 5	button	press+release	state
deck3.loop.6	Deck 3: Auto-Loop 6	button	press	state
deck3.sliploop.6	Deck 3: Slip-Loop 6	button	press+release	state
deck3.loop.7	Deck 3: Auto-Loop 7	button	press	state
deck3.sliploop.7	Deck 3: Slip-Loop 7	button	press+release	state
deck3.loop.8	Deck 3: Auto-Loop 8	button	press	state
deck3.sliploop.8	Deck 3: Slip-Loop 8	button	press+release	state
deck3.loop.9	Deck 3: Auto-Loop 9	button	press	state
deck3.sliploop.9	Deck 3: Slip-Loop 9	button	press+release	state
deck3.loop.16	Deck 3: Auto-Loop 16	button	press	state
deck3.sliploop.16	Deck 3: Slip-Loop 16	button	press+release	state
deck3.loop.32	Deck 3: Auto-Loop 32	button	press	state
deck3.sliploop.32	Deck 3: Slip-Loop 32	button	press+release	state
deck3.jump.back0.5	Deck 3: Beatjump −0.5	button	press	-
deck3.jump.fwd0.5	Deck 3: Beatjump +0.5	button	press	-
deck3.jump.back1	Deck 3: Beatjump −1	button	press	-
deck3.jump.fwd1	Deck 3: Beatjump +1	button	press	-
deck3.jump.back2	Deck 3: Beatjump −2	button	press	-
deck3.jump.fwd2	Deck 3: Beatjump +2	button	press	-
deck3.jump.back4	Deck 3: Beatjump −4	button	press	-
deck3.jump.fwd4	Deck 3: Beatjump +4	button	press	-
deck3.jump.back8	Deck 3: Beatjump −8	button	press	-
deck3.jump.fwd8	Deck 3: Beatjump +8	button	press	-
deck3.jump.back16	Deck 3: Beatjump −16	button	press	-
deck3.jump.fwd16	Deck 3: Beatjump +16	button	press	-
deck3.jump.back32	Deck 3: Beatjump −32	button	press	-
deck3.jump.fwd32	Deck 3: Beatjump +32	button	press	-
deck3.jump.back64	Deck 3: Beatjump −64	button	press	-
deck3.jump.fwd64	Deck 3: Beatjump +64	button	press	-
deck3.jump.back128	Deck 3: Beatjump −128	button	press	-
deck3.jump.fwd128	Deck 3: Beatjump +128	button	press	-
deck3.key.down	Deck 3: Key-Shift −1	button	press	-
deck3.key.up	Deck 3: Key-Shift +1	button	press	-
deck3.key.reset	Deck 3: Key-Shift zurücksetzen	button	press	-
deck3.key.sync	Deck 3: Key Sync	button	press	-
deck3.pitch.reset	Deck 3: Pitch zurücksetzen	button	press	-
deck3.pitch.range	Deck 3: Pitch-Bereich wechseln	button	press	-
deck3.pitch	Deck 3: Pitch-Fader	value	value	value
deck3.position	Deck 3: Trackposition	value	value	value
deck3.cue.position	Deck 3: Cue-Position	value	-	value
deck3.loaded	Deck 3: Track geladen	button	-	state
deck3.vinyl.brake	Deck 3: Vinyl Start/Brake-Zeit	value	value	value
deck3.volume	Deck 3: Kanal-Fader	value	value	value
deck3.trim	Deck 3: Trim	value	value	value
deck3.eq.hi	Deck 3: EQ High	value	value	value
deck3.eq.mid	Deck 3: EQ Mid	value	value	value
deck3.eq.low	Deck 3: EQ Low	value	value	value
deck3.filter	Deck 3: Filter	value	value	value
deck4.play	Deck 4: Play/Pause	button	press	state
deck4.start	Deck 4: Start	button	press	-
deck4.stop	Deck 4: Stop	button	press	-
deck4.cue	Deck 4: Cue	button	press+release	state
deck4.cue.play	Deck 4: Cue abspielen	button	press	-
deck4.sync	Deck 4: Sync an/aus	button	press	state
deck4.keylock	Deck 4: Key Lock an/aus	button	press	state
deck4.quantize	Deck 4: Quantize an/aus	button	press	state
deck4.slip	Deck 4: Slip an/aus	button	press	state
deck4.eject	Deck 4: Track auswerfen	button	press	-
deck4.reverse	Deck 4: Reverse an/aus	button	press	state
deck4.slipreverse	Deck 4: Slip Reverse	button	press+release	state
deck4.jog.mode	Deck 4: Jog-Modus Vinyl/CDJ	button	press	state
deck4.search.fwd	Deck 4: Suchlauf vorwaerts	button	press+release	-
deck4.search.back	Deck 4: Suchlauf rueckwaerts	button	press+release	-
deck4.jog	Deck 4: Jogwheel	delta	delta	-
deck4.jog.nudge	Deck 4: Jogwheel-Rand	delta	delta	-
deck4.jog.touch	Deck 4: Jogwheel beruehren	button	press+release	state
deck4.load	Deck 4: Auswahl in Deck laden	button	press	-
deck4.track.next	Deck 4: Naechsten Track laden	button	press	-
deck4.track.previous	Deck 4: Vorherigen Track laden	button	press	-
deck4.pfl	Deck 4: Kopfhörer-Cue an/aus	button	press	state
deck4.eq.hi.kill	Deck 4: EQ High Kill an/aus	button	press	state
deck4.eq.mid.kill	Deck 4: EQ Mid Kill an/aus	button	press	state
deck4.eq.low.kill	Deck 4: EQ Low Kill an/aus	button	press	state
deck4.nudge.down	Deck 4: Pitch Bend bremsen	button	press+release	-
deck4.nudge.up	Deck 4: Pitch Bend beschleunigen	button	press+release	-
deck4.master	Deck 4: Zum Sync-Master machen	button	press	state
deck4.hotcue1	Deck 4: Hotcue 1	button	press+release	state+colour
deck4.hotcue1.clear	Deck 4: Hotcue löschen 1	button	press	-
deck4.gatecue1	Deck 4: Gate Cue 1	button	press+release	state+colour
deck4.hotcue2	Deck 4: Hotcue 2	button	press+release	state+colour
deck4.hotcue2.clear	Deck 4: Hotcue löschen 2	button	press	-
deck4.gatecue2	Deck 4: Gate Cue 2	button	press+release	state+colour
deck4.hotcue3	Deck 4: Hotcue 3	button	press+release	state+colour
deck4.hotcue3.clear	Deck 4: Hotcue löschen 3	button	press	-
deck4.gatecue3	Deck 4: Gate Cue 3	button	press+release	state+colour
deck4.hotcue4	Deck 4: Hotcue 4	button	press+release	state+colour
deck4.hotcue4.clear	Deck 4: Hotcue löschen 4	button	press	-
deck4.gatecue4	Deck 4: Gate Cue 4	button	press+release	state+colour
deck4.hotcue5	Deck 4: Hotcue 5	button	press+release	state+colour
deck4.hotcue5.clear	Deck 4: Hotcue löschen 5	button	press	-
deck4.gatecue5	Deck 4: Gate Cue 5	button	press+release	state+colour
deck4.hotcue6	Deck 4: Hotcue 6	button	press+release	state+colour
deck4.hotcue6.clear	Deck 4: Hotcue löschen 6	button	press	-
deck4.gatecue6	Deck 4: Gate Cue 6	button	press+release	state+colour
deck4.hotcue7	Deck 4: Hotcue 7	button	press+release	state+colour
deck4.hotcue7.clear	Deck 4: Hotcue löschen 7	button	press	-
deck4.gatecue7	Deck 4: Gate Cue 7	button	press+release	state+colour
deck4.hotcue8	Deck 4: Hotcue 8	button	press+release	state+colour
deck4.hotcue8.clear	Deck 4: Hotcue löschen 8	button	press	-
deck4.gatecue8	Deck 4: Gate Cue 8	button	press+release	state+colour
deck4.key.shift.-6	Deck 4: Key-Shift -6	button	press	state
deck4.key.shift.-5	Deck 4: Key-Shift -5	button	press	state
deck4.key.shift.-4	Deck 4: Key-Shift -4	button	press	state
deck4.key.shift.-3	Deck 4: Key-Shift -3	button	press	state
deck4.key.shift.-2	Deck 4: Key-Shift -2	button	press	state
deck4.key.shift.-1	Deck 4: Key-Shift -1	button	press	state
deck4.key.shift.0	Deck 4: Key-Shift 0	button	press	state
deck4.key.shift.1	Deck 4: Key-Shift +1	button	press	state
deck4.key.shift.2	Deck 4: Key-Shift +2	button	press	state
deck4.key.shift.3	Deck 4: Key-Shift +3	button	press	state
deck4.key.shift.4	Deck 4: Key-Shift +4	button	press	state
deck4.key.shift.5	Deck 4: Key-Shift +5	button	press	state
deck4.key.shift.6	Deck 4: Key-Shift +6	button	press	state
deck4.sampler1	Deck 4: Sampler-Pad 1	button	press+release	state
deck4.sampler2	Deck 4: Sampler-Pad 2	button	press+release	state
deck4.sampler3	Deck 4: Sampler-Pad 3	button	press+release	state
deck4.sampler4	Deck 4: Sampler-Pad 4	button	press+release	state
deck4.sampler5	Deck 4: Sampler-Pad 5	button	press+release	state
deck4.sampler6	Deck 4: Sampler-Pad 6	button	press+release	state
deck4.sampler7	Deck 4: Sampler-Pad 7	button	press+release	state
deck4.sampler8	Deck 4: Sampler-Pad 8	button	press+release	state
deck4.sampler9	Deck 4: Sampler-Pad 9	button	press+release	state
deck4.sampler10	Deck 4: Sampler-Pad 10	button	press+release	state
deck4.sampler11	Deck 4: Sampler-Pad 11	button	press+release	state
deck4.sampler12	Deck 4: Sampler-Pad 12	button	press+release	state
deck4.sampler13	Deck 4: Sampler-Pad 13	button	press+release	state
deck4.sampler14	Deck 4: Sampler-Pad 14	button	press+release	state
deck4.sampler15	Deck 4: Sampler-Pad 15	button	press+release	state
deck4.sampler16	Deck 4: Sampler-Pad 16	button	press+release	state
deck4.fx.toggle	Deck 4: Effekt an/aus	button	press	state
deck4.fx.param1	Deck 4: Effekt Parameter 1	value	value	value
deck4.fx.param2	Deck 4: Effekt Parameter 2	value	value	value
deck4.fx.mix	Deck 4: Effekt Mix	value	value	value
deck4.fx.select	Deck 4: Effekt waehlen	delta	delta	-
deck4.fx.pad.echo	Deck 4: Pad-FX echo	button	press+release	state
deck4.fx.pad.reverb	Deck 4: Pad-FX reverb	button	press+release	state
deck4.fx.pad.flanger	Deck 4: Pad-FX flanger	button	press+release	state
deck4.fx.pad.filter	Deck 4: Pad-FX filter	button	press+release	state
deck4.fx.pad.bitcrusher	Deck 4: Pad-FX bitcrusher	button	press+release	state
deck4.fx.pad.gater	Deck 4: Pad-FX gater	button	press+release	state
deck4.fx.pad.echo2	Deck 4: Pad-FX echo2	button	press+release	state
deck4.fx.pad.filter2	Deck 4: Pad-FX filter2	button	press+release	state
deck4.pad.mode.hotcue	Deck 4: Pad-Modus Hot Cue	button	press	state
deck4.pad.mode.beatloop	Deck 4: Pad-Modus Beat Loop	button	press	state
deck4.pad.mode.sliploop	Deck 4: Pad-Modus Slip Loop	button	press	state
deck4.pad.mode.beatjump	Deck 4: Pad-Modus Beat Jump	button	press	state
deck4.pad.mode.gatecue	Deck 4: Pad-Modus Gate Cue	button	press	state
deck4.pad.mode.beatloop2	Deck 4: Pad-Modus Beat Loop 2	button	press	state
deck4.pad.mode.keyshift	Deck 4: Pad-Modus Key Shift	button	press	state
deck4.pad.mode.beatjump2	Deck 4: Pad-Modus Beat Jump 2	button	press	state
deck4.pad.mode.padfx	Deck 4: Pad-Modus Pad FX	button	press	state
deck4.loop.in	Deck 4: Loop In	button	press	-
deck4.loop.out	Deck 4: Loop Out	button	press	-
deck4.loop.toggle	Deck 4: Loop an/aus	button	press	state
deck4.loop.halve	Deck 4: Loop halbieren	button	press	-
deck4.loop.double	Deck 4: Loop verdoppeln	button	press	-
deck4.memory.store	Deck 4: Cue/Loop speichern	button	press	-
deck4.memory.next	Deck 4: Naechster gespeicherter Cue/Loop	button	press	-
deck4.memory.previous	Deck 4: Vorheriger gespeicherter Cue/Loop	button	press	-
deck4.memory.delete	Deck 4: Gespeicherten Cue/Loop loeschen	button	press	-
deck4.loop.auto	Deck 4: Auto-Loop (gewählte Größe)	button	press	-
deck4.loop.0.03125	Deck 4: Auto-Loop 0.03125	button	press	state
deck4.sliploop.0.03125	Deck 4: Slip-Loop 0.03125	button	press+release	state
deck4.loop.0.0625	Deck 4: Auto-Loop 0.0625	button	press	state
deck4.sliploop.0.0625	Deck 4: Slip-Loop 0.0625	button	press+release	state
deck4.loop.0.125	Deck 4: Auto-Loop 0.125	button	press	state
deck4.sliploop.0.125	Deck 4: Slip-Loop 0.125	button	press+release	state
deck4.loop.0.25	Deck 4: Auto-Loop 0.25	button	press	state
deck4.sliploop.0.25	Deck 4: Slip-Loop 0.25	button	press+release	state
deck4.loop.0.333333	Deck 4: Auto-Loop 0.333333	button	press	state
deck4.sliploop.0.333333	Deck 4: Slip-Loop 0.333333	button	press+release	state
deck4.loop.0.5	Deck 4: Auto-Loop 0.5	button	press	state
deck4.sliploop.0.5	Deck 4: Slip-Loop 0.5	button	press+release	state
deck4.loop.0.75	Deck 4: Auto-Loop 0.75	button	press	state
deck4.sliploop.0.75	Deck 4: Slip-Loop 0.75	button	press+release	state
deck4.loop.1	Deck 4: Auto-Loop 1	button	press	state
deck4.sliploop.1	Deck 4: Slip-Loop 1	button	press+release	state
deck4.loop.1.5	Deck 4: Auto-Loop 1.5	button	press	state
deck4.sliploop.1.5	Deck 4: Slip-Loop 1.5	button	press+release	state
deck4.loop.2	Deck 4: Auto-Loop 2	button	press	state
deck4.sliploop.2	Deck 4: Slip-Loop 2	button	press+release	state
deck4.loop.3	Deck 4: Auto-Loop 3	button	press	state
deck4.sliploop.3	Deck 4: Slip-Loop 3	button	press+release	state
deck4.loop.4	Deck 4: Auto-Loop 4	button	press	state
deck4.sliploop.4	Deck 4: Slip-Loop 4	button	press+release	state
deck4.loop.5	Deck 4: Auto-Loop 5	button	press	state
deck4.sliploop.5	Deck 4: Slip-Loop 5	button	press+release	state
deck4.loop.6	Deck 4: Auto-Loop 6	button	press	state
deck4.sliploop.6	Deck 4: Slip-Loop 6	button	press+release	state
deck4.loop.7	Deck 4: Auto-Loop 7	button	press	state
deck4.sliploop.7	Deck 4: Slip-Loop 7	button	press+release	state
deck4.loop.8	Deck 4: Auto-Loop 8	button	press	state
deck4.sliploop.8	Deck 4: Slip-Loop 8	button	press+release	state
deck4.loop.9	Deck 4: Auto-Loop 9	button	press	state
deck4.sliploop.9	Deck 4: Slip-Loop 9	button	press+release	state
deck4.loop.16	Deck 4: Auto-Loop 16	button	press	state
deck4.sliploop.16	Deck 4: Slip-Loop 16	button	press+release	state
deck4.loop.32	Deck 4: Auto-Loop 32	button	press	state
deck4.sliploop.32	Deck 4: Slip-Loop 32	button	press+release	state
deck4.jump.back0.5	Deck 4: Beatjump −0.5	button	press	-
deck4.jump.fwd0.5	Deck 4: Beatjump +0.5	button	press	-
deck4.jump.back1	Deck 4: Beatjump −1	button	press	-
deck4.jump.fwd1	Deck 4: Beatjump +1	button	press	-
deck4.jump.back2	Deck 4: Beatjump −2	button	press	-
deck4.jump.fwd2	Deck 4: Beatjump +2	button	press	-
deck4.jump.back4	Deck 4: Beatjump −4	button	press	-
deck4.jump.fwd4	Deck 4: Beatjump +4	button	press	-
deck4.jump.back8	Deck 4: Beatjump −8	button	press	-
deck4.jump.fwd8	Deck 4: Beatjump +8	button	press	-
deck4.jump.back16	Deck 4: Beatjump −16	button	press	-
deck4.jump.fwd16	Deck 4: Beatjump +16	button	press	-
deck4.jump.back32	Deck 4: Beatjump −32	button	press	-
deck4.jump.fwd32	Deck 4: Beatjump +32	button	press	-
deck4.jump.back64	Deck 4: Beatjump −64	button	press	-
deck4.jump.fwd64	Deck 4: Beatjump +64	button	press	-
deck4.jump.back128	Deck 4: Beatjump −128	button	press	-
deck4.jump.fwd128	Deck 4: Beatjump +128	button	press	-
deck4.key.down	Deck 4: Key-Shift −1	button	press	-
deck4.key.up	Deck 4: Key-Shift +1	button	press	-
deck4.key.reset	Deck 4: Key-Shift zurücksetzen	button	press	-
deck4.key.sync	Deck 4: Key Sync	button	press	-
deck4.pitch.reset	Deck 4: Pitch zurücksetzen	button	press	-
deck4.pitch.range	Deck 4: Pitch-Bereich wechseln	button	press	-
deck4.pitch	Deck 4: Pitch-Fader	value	value	value
deck4.position	Deck 4: Trackposition	value	value	value
deck4.cue.position	Deck 4: Cue-Position	value	-	value
deck4.loaded	Deck 4: Track geladen	button	-	state
deck4.vinyl.brake	Deck 4: Vinyl Start/Brake-Zeit	value	value	value
deck4.volume	Deck 4: Kanal-Fader	value	value	value
deck4.trim	Deck 4: Trim	value	value	value
deck4.eq.hi	Deck 4: EQ High	value	value	value
deck4.eq.mid	Deck 4: EQ Mid	value	value	value
deck4.eq.low	Deck 4: EQ Low	value	value	value
deck4.filter	Deck 4: Filter	value	value	value
global.crossfader	Global: Crossfader	value	value	value
global.master	Global: Master-Gain	value	value	value
global.monitor.mix	Global: Kopfhörer Cue/Master	value	value	value
global.monitor.gain	Global: Kopfhörer-Lautstärke	value	value	value
deck1.crossfader.assign	Deck 1: Crossfader-Zuweisung A/THRU/B	value	value	value
deck2.crossfader.assign	Deck 2: Crossfader-Zuweisung A/THRU/B	value	value	value
deck3.crossfader.assign	Deck 3: Crossfader-Zuweisung A/THRU/B	value	value	value
deck4.crossfader.assign	Deck 4: Crossfader-Zuweisung A/THRU/B	value	value	value
browser.move	Browser: Auswahl bewegen	delta	delta	-
browser.activate	Browser: Auswahl oeffnen	button	press	-
browser.back	Browser: Zurueck	button	press	-
browser.filter	Browser: Trackfilter	button	press	-
browser.tag	Browser: Track markieren	button	press	-
global.sync.all	Global: Sync fuer alle Decks	button	press	state
global.quantize.all	Global: Quantize fuer alle Decks	button	press	state
global.stop.all	Global: Alle Decks stoppen	button	press	-
global.deck.select1	Global: Aktives Deck 1	button	press	state
global.deck.select2	Global: Aktives Deck 2	button	press	state
global.deck.select3	Global: Aktives Deck 3	button	press	state
global.deck.select4	Global: Aktives Deck 4	button	press	state
global.deck.next	Global: Naechstes aktives Deck	button	press	-
global.deck.previous	Global: Vorheriges aktives Deck	button	press	-
selected.play	Aktives Deck: Play/Pause	button	press	state
selected.stop	Aktives Deck: Stop	button	press	-
selected.sync	Aktives Deck: Sync an/aus	button	press	state
selected.quantize	Aktives Deck: Quantize an/aus	button	press	state
selected.loop.toggle	Aktives Deck: Loop an/aus	button	press	state
selected.cue	Aktives Deck: Cue	button	press+release	state
selected.eject	Aktives Deck: Track auswerfen	button	press	-
selected.loop.in	Aktives Deck: Loop In	button	press	-
selected.loop.out	Aktives Deck: Loop Out	button	press	-
selected.hotcue1	Aktives Deck: Hotcue 1	button	press+release	state
selected.hotcue2	Aktives Deck: Hotcue 2	button	press+release	state
selected.hotcue3	Aktives Deck: Hotcue 3	button	press+release	state
selected.hotcue4	Aktives Deck: Hotcue 4	button	press+release	state
selected.hotcue5	Aktives Deck: Hotcue 5	button	press+release	state
selected.hotcue6	Aktives Deck: Hotcue 6	button	press+release	state
selected.hotcue7	Aktives Deck: Hotcue 7	button	press+release	state
selected.hotcue8	Aktives Deck: Hotcue 8	button	press+release	state
selected.load	Aktives Deck: Auswahl laden	button	press	-
selected.master	Aktives Deck: Sync-Master	button	press	state
selected.pfl	Aktives Deck: Kopfhoerer-Cue	button	press	state
selected.fx.toggle	Aktives Deck: Effekt an/aus	button	press	state
selected.fx.param1	Aktives Deck: Effekt Parameter 1	value	value+delta	value
selected.fx.param2	Aktives Deck: Effekt Parameter 2	value	value+delta	value
selected.fx.mix	Aktives Deck: Effekt Mix	value	value+delta	value
selected.fx.type.echo	Aktives Deck: Effekt Echo	button	press	state
selected.fx.type.reverb	Aktives Deck: Effekt Reverb	button	press	state
selected.fx.type.flanger	Aktives Deck: Effekt Flanger	button	press	state
selected.fx.type.filter	Aktives Deck: Effekt Filter	button	press	state
selected.fx.type.bitcrusher	Aktives Deck: Effekt Bitcrusher	button	press	state
selected.fx.type.gater	Aktives Deck: Effekt Gater	button	press	state
selected.fx.param1.down	Aktives Deck: Effektzeit kleiner	button	press	-
selected.fx.param1.up	Aktives Deck: Effektzeit größer	button	press	-
)";
} // namespace kelvotest
