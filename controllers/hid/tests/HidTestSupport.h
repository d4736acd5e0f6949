/*
 * Builds a densely filled controller profile and compares two profiles, so that a round trip which
 * drops or alters a field fails at that field. A test passes everyFieldProfile through the code
 * under test and gives both copies to expectSameProfile, which leaves the three lists of raw
 * reports to expectSameTemplates. Lists are compared by index, so order counts. A field added to
 * the profile needs a line in the builder and one in the comparison, or its loss goes unnoticed.
 */
#pragma once

// Field-by-field comparison of HID profiles, and a profile that sets every field away from its
// default, for the round trips.

#include "controllers/hid/ControllerProfile.h"

#include <gtest/gtest.h>

namespace hidtest
{
using P = kelvo::hid::ControllerProfile;

// Takes ints so that callers can write 0x80 and above without casts. Each value keeps its low 8
// bits: 0x1FF would be stored as 0xFF.
inline juce::MemoryBlock bytes (std::initializer_list<int> values)
{
    juce::MemoryBlock block;
    for (auto v : values)
    {
        const auto b = (juce::uint8)v;
        block.append (&b, 1);
    }
    return block;
}

inline void expectSameTemplates (const std::vector<P::ReportTemplate>& a,
                                 const std::vector<P::ReportTemplate>& b)
{
    // Fatal, because the loop indexes b by the size of a. It leaves only this function, so
    // expectSameProfile still goes on to its next list. ASSERT_EQ returns without a value, hence
    // the void return type.
    ASSERT_EQ (a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
    {
        EXPECT_EQ (a[i].type, b[i].type) << i;
        EXPECT_EQ (a[i].bytes, b[i].bytes) << i;
    }
}

inline void expectSameProfile (const P& a, const P& b)
{
    EXPECT_EQ (a.id, b.id);
    EXPECT_EQ (a.name, b.name);
    EXPECT_EQ (a.manufacturer, b.manufacturer);
    EXPECT_EQ (a.source, b.source);
    EXPECT_EQ (a.sourceLicense, b.sourceLicense);
    EXPECT_EQ (a.support, b.support);

    // A different count ends the whole comparison here, and the lists further down are then not
    // looked at.
    ASSERT_EQ (a.devices.size(), b.devices.size());
    for (size_t i = 0; i < a.devices.size(); ++i)
    {
        // Adds the index to each failure message of this pass; the trace ends with the loop body.
        SCOPED_TRACE ("device " + std::to_string (i));
        const auto &x = a.devices[i], &y = b.devices[i];
        EXPECT_EQ (x.vid, y.vid);
        EXPECT_EQ (x.pid, y.pid);
        EXPECT_EQ (x.interfaceNumber, y.interfaceNumber);
        EXPECT_EQ (x.usagePage, y.usagePage);
        EXPECT_EQ (x.usage, y.usage);
        EXPECT_EQ (x.serial, y.serial);
        EXPECT_EQ (x.product, y.product);
    }

    ASSERT_EQ (a.inputReports.size(), b.inputReports.size());
    for (size_t i = 0; i < a.inputReports.size(); ++i)
    {
        EXPECT_EQ (a.inputReports[i].id, b.inputReports[i].id) << i;
        EXPECT_EQ (a.inputReports[i].length, b.inputReports[i].length) << i;
    }

    ASSERT_EQ (a.inputs.size(), b.inputs.size());
    for (size_t i = 0; i < a.inputs.size(); ++i)
    {
        SCOPED_TRACE ("input " + std::to_string (i));
        const auto &x = a.inputs[i], &y = b.inputs[i];
        EXPECT_EQ (x.report, y.report);
        EXPECT_EQ (x.offset, y.offset);
        EXPECT_EQ (x.width, y.width);
        EXPECT_EQ (x.endian, y.endian);
        EXPECT_EQ (x.mask, y.mask);
        EXPECT_EQ (x.shift, y.shift);
        EXPECT_EQ (x.isSigned, y.isSigned);
        EXPECT_EQ (x.mode, y.mode);
        EXPECT_EQ (x.min, y.min);
        EXPECT_EQ (x.max, y.max);
        EXPECT_EQ (x.active, y.active);
        EXPECT_EQ (x.wrapMax, y.wrapMax);
        // Compared exactly, without a tolerance, so a step must come back as the very same float.
        EXPECT_EQ (x.step, y.step);
        EXPECT_EQ (x.action, y.action);
        EXPECT_EQ (x.when, y.when);
        EXPECT_EQ (x.setState, y.setState);
        EXPECT_EQ (x.stateValue, y.stateValue);
        EXPECT_EQ (x.releaseStateValue, y.releaseStateValue);
    }

    ASSERT_EQ (a.outputs.size(), b.outputs.size());
    for (size_t i = 0; i < a.outputs.size(); ++i)
    {
        SCOPED_TRACE ("output " + std::to_string (i));
        const auto &x = a.outputs[i], &y = b.outputs[i];
        EXPECT_EQ (x.type, y.type);
        EXPECT_EQ (x.report, y.report);
        EXPECT_EQ (x.length, y.length);
        EXPECT_EQ (x.offset, y.offset);
        EXPECT_EQ (x.width, y.width);
        EXPECT_EQ (x.endian, y.endian);
        EXPECT_EQ (x.mask, y.mask);
        EXPECT_EQ (x.shift, y.shift);
        EXPECT_EQ (x.value, y.value);
        EXPECT_EQ (x.colourOrder, y.colourOrder);
        EXPECT_EQ (x.off, y.off);
        EXPECT_EQ (x.on, y.on);
        EXPECT_EQ (x.min, y.min);
        EXPECT_EQ (x.max, y.max);
        EXPECT_EQ (x.maxRateHz, y.maxRateHz);
        EXPECT_EQ (x.action, y.action);
        EXPECT_EQ (x.when, y.when);
    }

    expectSameTemplates (a.outputReports, b.outputReports);
    expectSameTemplates (a.initialiseReports, b.initialiseReports);
    expectSameTemplates (a.shutdownReports, b.shutdownReports);
}

// Every field away from its default; steps and rates have at most six significant digits so
// that they survive the file. Valid with a predicate that knows deck1.jog and deck1.play.
inline P everyFieldProfile()
{
    P p;
    p.id = "every-field";
    // These characters have a meaning of their own in markup and must be escaped there, which
    // makes the name a test of the escaping.
    p.name = "Every Field <&\"'>";
    p.manufacturer = "Maker";
    p.source = "Own layout";
    p.sourceLicense = "Own licence";
    p.support = P::SupportLevel::verified;
    // The product name ends in a letter outside ASCII, two bytes in UTF-8, so a wrong text
    // encoding shows up.
    p.devices.push_back (
        { 0x17CC, 0x1120, 3, 0xFF00, 0x0001, "SN-1", juce::String::fromUTF8 ("Pad \xc3\xa4") });
    // Only the two ids carry information here, so -1, the zeros and the empty strings have to
    // survive as well.
    p.devices.push_back ({ 0xABCD, 0x0001, -1, 0, 0, {}, {} });
    p.inputReports.push_back ({ 1, 22 });
    p.inputReports.push_back ({ 0, 9 });

    P::InputMapping in;
    in.report = 1;
    in.offset = 5;
    in.width = 2;
    in.endian = P::Endian::big;
    // Mask and shift belong together: 0x0FF0 moved right by 4 leaves 8 bits, which signed run from
    // -128 to 127 and so hold the range -100 to 100 below.
    in.mask = 0x0FF0;
    in.shift = 4;
    in.isSigned = true;
    in.mode = P::InputMode::relativeSignedBit;
    in.min = -100;
    in.max = 100;
    in.active = 7;
    in.wrapMax = 255;
    // A power of two, so the float is exact and its short decimal text reads back to the same
    // value.
    in.step = 0.25f;
    in.action = "deck1.jog";
    // Holds both kinds of term, a negated variable and the state of an action, joined by the
    // separator.
    in.when = "!shift;action:deck1.play=1";
    in.setState = "layer";
    in.stateValue = "2";
    in.releaseStateValue = "3";
    p.inputs.push_back (in);
    // Has no action and leaves most fields at their defaults, so the round trip also covers fields
    // that are not set.
    P::InputMapping stateOnly;
    stateOnly.offset = 3;
    stateOnly.setState = "shift";
    stateOnly.step = 0.5f;
    p.inputs.push_back (stateOnly);

    P::OutputMapping out;
    out.type = P::ReportType::feature;
    out.report = 128;
    out.length = 81;
    // Three bytes from offset 25 end at byte 27, well inside the length of 81.
    out.offset = 25;
    out.width = 3;
    out.endian = P::Endian::big;
    out.mask = 0xFF;
    out.shift = 0;
    out.value = P::OutputValue::colour;
    out.colourOrder = P::ColourOrder::gbr;
    out.off = 1;
    out.on = 200;
    out.min = 1;
    out.max = 250;
    out.maxRateHz = 12.5;
    out.action = "deck1.play";
    out.when = "shift=1";
    p.outputs.push_back (out);

    juce::MemoryBlock report (81, true);
    // The first byte is the report id, 0x80, the same number as the 128 in out.report; the other
    // 80 bytes stay zero.
    report[0] = (char)0x80;
    p.outputReports.push_back ({ P::ReportType::feature, []
                                 {
                                     juce::MemoryBlock b (81, true);
                                     b[0] = (char)128;
                                     return b;
                                 }() });
    // Two entries of different type and length, so a swapped order or a lost type makes the
    // comparison fail.
    p.initialiseReports.push_back ({ P::ReportType::output, bytes ({ 0x80, 1, 2 }) });
    p.initialiseReports.push_back ({ P::ReportType::feature, bytes ({ 0x81, 0xFF }) });
    p.shutdownReports.push_back ({ P::ReportType::output, report });
    return p;
}
} // namespace hidtest
