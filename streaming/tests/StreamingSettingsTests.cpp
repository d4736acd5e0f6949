/*
 * Checks stored streaming settings and the ffmpeg command line built from them. The settings tests
 * put values into a juce::PropertiesFile from makeFile(), call load() and compare the resulting
 * fields. The command tests fill a StreamingSettings in memory and compare what
 * buildEncoderArguments() and separateSecrets() return; the two must agree on the target address
 * and on whether an options file is needed. The last test covers maskSecrets(), which cleans text
 * such as encoder messages before it is shown. No encoder is started here, so the expected strings
 * alone pin the order and spelling of the arguments.
 */
#include "streaming/EncoderCommand.h"
#include "streaming/StreamingSettings.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
using streaming::StreamingSettings;

// Gives a test its own properties object, backed by a path in a folder from freshFolder(). The
// caller owns it and must keep it alive while load() or save() uses the reference.
std::unique_ptr<juce::PropertiesFile> makeFile()
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    // A negative delay turns off the timed save, so setValue() starts no timer and values are read
    // back from memory.
    options.millisecondsBeforeSaving = -1;
    return std::make_unique<juce::PropertiesFile> (
        kelvotest::freshFolder ("settings").getChildFile ("Kelvo Pro.settings"), options);
}

// Sets just the three fields that decide the target and its secrets; the others keep the initial
// values of StreamingSettings. The texts go in untrimmed, so cases can test how surrounding blanks
// are handled.
StreamingSettings streamTo (int format, const juce::String& url, const juce::String& key)
{
    StreamingSettings s;
    s.format = format;
    s.serverUrl = url;
    s.streamKey = key;
    return s;
}

// Starts at index 1 by default because index 0 holds the program path. Joining with blanks hides
// where one argument ends, so tests that care about boundaries look at single elements instead.
juce::String joined (const juce::StringArray& a, int from = 1)
{
    juce::StringArray rest;
    for (int i = from; i < a.size(); ++i)
        rest.add (a[i]);
    return rest.joinIntoString (" ");
}

TEST (StreamingSettings, EmptyFileGivesDefaultsAndClearsTexts)
{
    auto file = makeFile();
    // Filled with values other than the defaults first, so the test shows that load() overwrites a
    // field whose key is absent. The 60 is a legal frame rate: merely clamping the old value would
    // leave it instead of giving 30.
    StreamingSettings s;
    s.serverUrl = "rtmp://old";
    s.streamKey = "old";
    s.fps = 60;
    s.load (*file);
    EXPECT_TRUE (s.ffmpegPath.isEmpty());
    EXPECT_TRUE (s.serverUrl.isEmpty());
    EXPECT_TRUE (s.streamKey.isEmpty());
    EXPECT_EQ (s.format, 0);
    EXPECT_EQ (s.videoSource, 0);
    EXPECT_EQ (s.audioBitrate, 192);
    EXPECT_EQ (s.videoBitrate, 4500);
    EXPECT_EQ (s.width, 1280);
    EXPECT_EQ (s.height, 720);
    EXPECT_EQ (s.fps, 30);
    EXPECT_EQ (s.x264Preset, "veryfast");
}

// Out-of-range numbers move to the nearest limit rather than back to the default. A default
// applies just when the key is absent: a missing fps gives 30, while the word "schnell" reads as 0
// and is raised to 10.
TEST (StreamingSettings, StoredNumbersAreClampedIntoTheirRanges)
{
    struct Case
    {
        const char* key;
        const char* stored;
        // A pointer to member lets one loop check different int fields; s.*c.field reads the field
        // that the row names.
        int StreamingSettings::*field;
        int expected;
    };
    const Case cases[] = {
        { "format", "7", &StreamingSettings::format, 2 },
        { "format", "-1", &StreamingSettings::format, 0 },
        { "videoSource", "3", &StreamingSettings::videoSource, 2 },
        { "audioBitrate", "32", &StreamingSettings::audioBitrate, 64 },
        { "audioBitrate", "999", &StreamingSettings::audioBitrate, 320 },
        { "videoBitrate", "100", &StreamingSettings::videoBitrate, 500 },
        { "videoBitrate", "50000", &StreamingSettings::videoBitrate, 30000 },
        { "width", "100", &StreamingSettings::width, 320 },
        { "width", "8000", &StreamingSettings::width, 3840 },
        { "height", "10", &StreamingSettings::height, 240 },
        { "height", "4320", &StreamingSettings::height, 2160 },
        { "fps", "5", &StreamingSettings::fps, 10 },
        { "fps", "120", &StreamingSettings::fps, 60 },
        { "fps", "schnell", &StreamingSettings::fps, 10 }, // a word reads as 0
    };
    for (const auto& c : cases)
    {
        // A new file for each row keeps a value stored by an earlier row from affecting this one.
        auto file = makeFile();
        file->setValue (juce::String ("streaming.") + c.key, c.stored);
        StreamingSettings s;
        s.load (*file);
        EXPECT_EQ (s.*c.field, c.expected) << c.key << " = " << c.stored;
    }
}

TEST (StreamingSettings, SaveAndLoadRoundTripsEveryFieldAndKeepsUnknownPresets)
{
    StreamingSettings s;
    // The blanks and quotes around the path are deliberate: they must come back unchanged, and a
    // path without them could not show that.
    s.ffmpegPath = "  \"/opt/ff mpeg/ffmpeg\" ";
    s.serverUrl = "srt://host:9000?streamid=x";
    s.streamKey = "k3y";
    s.format = 1;
    s.videoSource = 2;
    s.audioBitrate = 256;
    s.videoBitrate = 6000;
    s.width = 1920;
    s.height = 1080;
    s.fps = 50;
    s.x264Preset = "placebo-ish";

    auto file = makeFile();
    s.save (*file);
    // Checks the key names themselves. A round trip alone would also pass after a key was renamed
    // in both save() and load(), although existing settings files would then lose that value.
    for (const char* field : { "ffmpegPath", "serverUrl", "streamKey", "format", "videoSource",
                               "audioBitrate", "videoBitrate", "width", "height", "fps", "x264Preset" })
        EXPECT_TRUE (file->containsKey (juce::String ("streaming.") + field)) << field;
    // The audio no longer goes through a local port: nothing is written for one.
    EXPECT_FALSE (file->containsKey ("streaming.audioPort"));

    StreamingSettings back;
    back.load (*file);
    EXPECT_EQ (back.ffmpegPath, s.ffmpegPath); // texts are not trimmed on load
    EXPECT_EQ (back.serverUrl, s.serverUrl);
    EXPECT_EQ (back.streamKey, s.streamKey);
    EXPECT_EQ (back.format, 1);
    EXPECT_EQ (back.videoSource, 2);
    EXPECT_EQ (back.audioBitrate, 256);
    EXPECT_EQ (back.videoBitrate, 6000);
    EXPECT_EQ (back.width, 1920);
    EXPECT_EQ (back.height, 1080);
    EXPECT_EQ (back.fps, 50);
    EXPECT_EQ (back.x264Preset, "placebo-ish");
    // The preset shows up because videoSource is 2; an audio-only command has no -preset. The call
    // needs no streaming:: prefix, since the StreamingSettings argument brings that namespace into
    // the lookup.
    EXPECT_TRUE (buildEncoderArguments (back, "/ff", 48000.0).contains ("placebo-ish"));
}

// An unknown number gets the name of value 0, unlike load(), which clamps: a stored format 7
// becomes 2, but formatName (9) names format 0.
TEST (StreamingSettings, DisplayNamesFallBackToTheFirstValue)
{
    EXPECT_EQ (streaming::formatName (0), "RTMP(S) / FLV");
    EXPECT_EQ (streaming::formatName (1), "SRT / MPEG-TS");
    EXPECT_EQ (streaming::formatName (2), "Icecast / MP3");
    EXPECT_EQ (streaming::formatName (9), "RTMP(S) / FLV");
    EXPECT_EQ (streaming::videoSourceName (0), "Nur Audio");
    EXPECT_EQ (streaming::videoSourceName (1), "Desktop / Bildschirm");
    EXPECT_EQ (streaming::videoSourceName (2), "Kelvo-Fenster");
    EXPECT_EQ (streaming::videoSourceName (-3), "Nur Audio");
}

TEST (EncoderCommand, ArgumentListsForEachSourceAndFormat)
{
    // ffmpeg applies options to the next input, so sample format, rate and channel count must
    // stand before -i. Raw f32le has no header to supply them. The audio arrives on file
    // descriptor 4, as interleaved stereo floats.
    const juce::String feed = "-thread_queue_size 2048 -f f32le -ar 48000 -ac 2 -i pipe:4";
    // Progress reports go to descriptor 1, standard output, and -nostdin keeps ffmpeg from reading
    // standard input.
    const juce::String head = "-hide_banner -loglevel warning -nostdin -progress pipe:1";
    // With video, the grab is input 0 and the audio input 1, hence the two -map values. The filter
    // fits the picture inside the frame, then centres it: 1024x768 becomes 960x720 with
    // (1280-960)/2 = 160 pixels at each side. The key frame distance is two seconds (2 * 30 = 60),
    // and the buffer is twice the bitrate (2 * 4500 = 9000).
    const juce::String video =
        "-map 0:v:0 -map 1:a:0 -vf "
        "scale=1280:720:force_original_aspect_ratio=decrease,pad=1280:720:(ow-iw)/2:(oh-ih)/2 "
        "-c:v libx264 -preset veryfast -tune zerolatency -pix_fmt yuv420p -g 60 -b:v 4500k "
        "-maxrate 4500k -bufsize 9000k";
    const juce::String grab = "-thread_queue_size 1024 -f x11grab -framerate 30 -draw_mouse 0";
    struct Case
    {
        int format, source;
        juce::uint64 window;
        juce::String expected;
    };
    // Source 1 grabs the whole display, source 2 adds -window_id in hexadecimal, and source 0
    // drops the grab, which makes the audio input 0. The format picks codec and container; the MP3
    // rows carry no output -ar.
    const Case cases[] = {
        { 0, 1, 0,
          head + " " + grab + " -i :99 " + feed + " " + video +
              " -c:a aac -b:a 192k -ar 48000 -f flv rtmp://server/live" },
        { 0, 2, 0x2a00005,
          head + " " + grab + " -window_id 0x2a00005 -i :99 " + feed + " " + video +
              " -c:a aac -b:a 192k -ar 48000 -f flv rtmp://server/live" },
        { 0, 0, 0,
          head + " " + feed + " -map 0:a:0 -vn -c:a aac -b:a 192k -ar 48000 -f flv rtmp://server/live" },
        { 1, 0, 0,
          head + " " + feed + " -map 0:a:0 -vn -c:a aac -b:a 192k -ar 48000 -f mpegts rtmp://server/live" },
        { 2, 0, 0,
          head + " " + feed +
              " -map 0:a:0 -vn -c:a libmp3lame -b:a 192k -content_type audio/mpeg -f mp3 "
              "rtmp://server/live" },
    };
    for (const auto& c : cases)
    {
        StreamingSettings s;
        // One address serves all rows, because the format setting and not the scheme chooses the
        // container. With no key set, no -fpre argument appears in the expected lists.
        s.serverUrl = "rtmp://server/live";
        s.format = c.format;
        s.videoSource = c.source;
        const auto args = buildEncoderArguments (s, "/usr/bin/ffmpeg", 48000.0, { ":99", c.window });
        EXPECT_EQ (args[0], "/usr/bin/ffmpeg");
        EXPECT_EQ (joined (args), c.expected) << c.format << "/" << c.source;
    }
}

TEST (EncoderCommand, RatesSizesAndPresetsBecomeSingleArguments)
{
    StreamingSettings s;
    s.serverUrl = "rtmp://h/app";
    s.videoSource = 1;
    s.width = 854;
    s.height = 480;
    s.fps = 25;
    s.videoBitrate = 2500;
    s.x264Preset = "not-a-preset";
    // The fractional rate is rounded to a whole number: 44100.4 gives 44100, and 47999.6 below
    // gives 48000, where cutting off would give 47999.
    const auto args = buildEncoderArguments (s, "/ff", 44100.4, { ":0", 0 });
    EXPECT_EQ (args[args.indexOf ("-vf") + 1],
               "scale=854:480:force_original_aspect_ratio=decrease,pad=854:480:(ow-iw)/2:(oh-ih)/2");
    EXPECT_EQ (args[args.indexOf ("-preset") + 1], "not-a-preset");
    EXPECT_EQ (args[args.indexOf ("-g") + 1], "50");
    EXPECT_EQ (args[args.indexOf ("-bufsize") + 1], "5000k");
    // Two places after "f32le" skips "-ar" and reaches its value.
    EXPECT_EQ (args[args.indexOf ("f32le") + 2], "44100");
    // The index comes from args but is used on a second list, so this holds only while both lists
    // have the same layout up to the sample rate.
    EXPECT_EQ (buildEncoderArguments (s, "/ff", 47999.6)[args.indexOf ("f32le") + 2], "48000");
}

// What the encoder can take as an option leaves its command line; what it cannot stays. The key
// goes where the protocol takes it, never into the address: also a key left from another format
// (as the RTMP key below in an SRT stream) lands in that protocol's place or nowhere.
TEST (EncoderCommand, SecretsLeaveTheTargetWhereTheEncoderTakesThemAsOptions)
{
    struct Case
    {
        int format;
        const char* url;
        const char* key;
        const char* target;
        // The expected option lines, in order, each as name=value.
        juce::StringArray lines;
    };
    const Case cases[] = {
        { 0, "rtmp://a/live", "sk_1", "rtmp://a/live", { "rtmp_app=live", "rtmp_playpath=sk_1" } },
        { 0, "rtmp://a/live/", "sk_1", "rtmp://a/live", { "rtmp_app=live", "rtmp_playpath=sk_1" } },
        { 0,
          " rtmps://a:443/app/inst/ ",
          " sk_1 ",
          "rtmps://a:443/app/inst",
          { "rtmp_app=app/inst", "rtmp_playpath=sk_1" } },
        { 0, "  rtmp://a/live  ", "  ", "rtmp://a/live", {} },
        // Without an application the key names it, as it did joined to the address.
        { 0, "rtmp://a", "sk_1", "rtmp://a", { "rtmp_app=sk_1" } },
        { 0, "rtmp://a:1935/", "sk_1", "rtmp://a:1935", { "rtmp_app=sk_1" } },
        // A query belongs to the application; the key stays the stream name.
        { 0,
          "rtmp://a/live?token=abc",
          "sk_1",
          "rtmp://a/live",
          { "rtmp_app=live?token=abc", "rtmp_playpath=sk_1" } },
        { 0,
          "rtmp://a/live/?x=1&y=2",
          "k?z=3",
          "rtmp://a/live",
          { "rtmp_app=live?x=1&y=2", "rtmp_playpath=k?z=3" } },
        { 2, "icecast://source:pw@h:8000/m", "", "icecast://source@h:8000/m", { "password=pw" } },
        { 2, "icecast://source@h:8000/m", "", "icecast://source@h:8000/m", {} },
        // Icecast's secret is the source password: the key is it, unless the address has one.
        { 2, "icecast://source@h:8000/m", " hackme ", "icecast://source@h:8000/m", { "password=hackme" } },
        { 2, "icecast://source:pw@h:8000/m", "SeCrEtKeY99", "icecast://source@h:8000/m", { "password=pw" } },
        // Icecast refuses a plain HTTP output's POST: http:// goes as icecast://.
        { 2, "http://source:pw@h:8000/m", "", "icecast://source@h:8000/m", { "password=pw" } },
        { 2, "http://h:8000/m", "", "icecast://h:8000/m", {} },
        { 2, "http://h:8000/m", "k3y", "icecast://h:8000/m", { "password=k3y" } },
        { 1, "srt://h:9?passphrase=SecretPass1234", "", "srt://h:9", { "passphrase=SecretPass1234" } },
        { 1,
          "srt://h:9?mode=caller&passphrase=SecretPass1234&latency=20",
          "",
          "srt://h:9?mode=caller&latency=20",
          { "passphrase=SecretPass1234" } },
        { 1, "srt://h:9?mode=caller", "", "srt://h:9?mode=caller", {} },
        // SRT takes the key as its stream id; one the address names wins and leaves it too.
        { 1,
          "srt://127.0.0.1:20220?pbkeylen=16",
          "SeCrEtKeY99",
          "srt://127.0.0.1:20220?pbkeylen=16",
          { "streamid=SeCrEtKeY99" } },
        { 1, " srt://h:9 ", " k3y ", "srt://h:9", { "streamid=k3y" } },
        { 1,
          "srt://h:9?streamid=#!::r=live/a,m=publish&latency=20&passphrase=SecretPass1234",
          "SeCrEtKeY99",
          "srt://h:9?latency=20",
          { "streamid=#!::r=live/a,m=publish", "passphrase=SecretPass1234" } },
        // The encoder reads a "+" in the address as a blank; an empty value stays.
        { 1, "srt://h:9?streamid=a+b&passphrase=", "", "srt://h:9?passphrase=", { "streamid=a b" } },
    };
    for (const auto& c : cases)
    {
        const auto s = streamTo (c.format, c.url, c.key);
        const auto split = streaming::separateSecrets (s);
        EXPECT_EQ (split.target, c.target) << c.url;
        EXPECT_EQ (split.optionLines, c.lines) << c.url;
        EXPECT_TRUE (split.secretsFit) << c.url;
        // buildTargetUrl() must give the same address as the split, or a caller using it could
        // show or use one that still holds a secret.
        EXPECT_EQ (streaming::buildTargetUrl (s), c.target) << c.url;
        const auto args = buildEncoderArguments (s, "/ff", 48000.0);
        // The target must come last, since ffmpeg applies output options to the output address
        // that follows them.
        EXPECT_EQ (args[args.size() - 1], c.target) << c.url;
        // -fpre names a file of option=value lines for ffmpeg to read. It must be left out when
        // there are no lines to put there.
        EXPECT_EQ (args.contains ("-fpre"), !c.lines.isEmpty()) << c.url;
        if (!c.lines.isEmpty())
            EXPECT_EQ (args[args.indexOf ("-fpre") + 1], streaming::secretOptionsPath);
        // Searching the joined text also finds the key inside a longer argument. The blank case is
        // excluded because every string contains the empty one.
        if (s.streamKey.trim().isNotEmpty())
            EXPECT_FALSE (args.joinIntoString (" ").contains (s.streamKey.trim())) << c.url;
    }
}

// A secret the options file cannot carry is refused whole: neither cut nor put on the command line.
TEST (EncoderCommand, SecretsTheOptionsFileCannotCarryAreRefused)
{
    // Each "ä" takes two bytes in UTF-8, so 449 of them make 898. One more "k" gives 899 bytes in
    // just 450 characters, which shows that the limit counts bytes.
    const auto umlauts = juce::String::repeatedString (juce::String::fromUTF8 ("ä"), 449);
    struct Case
    {
        int format;
        juce::String url, key;
        bool fits;
    };
    // Line breaks inside a key are refused because they would start a new option line, as
    // "sk_1\nrtmp_app=other" would. In the last row the key would fit by itself, but the oversized
    // token makes the whole set fail.
    const Case cases[] = {
        { 0, "rtmp://a/live", juce::String::repeatedString ("k", 899), true },
        { 0, "rtmp://a/live", juce::String::repeatedString ("k", 900), false },
        { 0, "rtmp://a/live", umlauts + "k", true },   // 899 bytes
        { 0, "rtmp://a/live", umlauts + "kk", false }, // 900 bytes
        { 0, "rtmp://a/live", "sk_1\nrtmp_app=other", false },
        { 1, "srt://h:9", "sk_1\rx", false },
        { 2, "icecast://h:8000/m", "pw\n", true }, // the key is trimmed first
        { 2, "icecast://h:8000/m", "p\nw", false },
        { 1, "srt://h:9?passphrase=" + juce::String::repeatedString ("p", 900), "", false },
        { 0, "rtmp://a/live?token=" + juce::String::repeatedString ("t", 900), "sk_1", false },
    };
    for (const auto& c : cases)
    {
        const auto s = streamTo (c.format, c.url, c.key);
        const auto split = streaming::separateSecrets (s);
        EXPECT_EQ (split.secretsFit, c.fits) << c.key.length();
        // Refusal is all or nothing: no lines remain for a caller to write by mistake. The reverse
        // holds here because each fitting row has a secret.
        EXPECT_EQ (split.optionLines.isEmpty(), !c.fits) << c.key.length();
        const auto args = buildEncoderArguments (s, "/ff", 48000.0).joinIntoString (" ");
        EXPECT_FALSE (args.contains (s.streamKey.trim()) && s.streamKey.trim().isNotEmpty());
        // These repeated letters come from secrets in the address, which the key check above does
        // not cover. Five in a row also reveal a shortened remainder.
        EXPECT_FALSE (args.contains ("ppppp") || args.contains ("ttttt"));
    }
}

TEST (EncoderCommand, MaskingHidesKeysPasswordsAndPassphrases)
{
    StreamingSettings s;
    // Stored with blanks while the text below has none, so the match must use the trimmed key.
    s.streamKey = " live_123_secret ";
    const struct
    {
        const char* text;
        const char* expected;
    } cases[] = {
        { "rtmp://127.0.0.1:1935/live/live_123_secret: Connection refused",
          "rtmp://127.0.0.1:1935/live/***: Connection refused" },
        { "icecast://source:hackme@h:8000/m: 401", "icecast://source:***@h:8000/m: 401" },
        { "a http://u:p@x/ and ftp://v:q@y", "a http://u:***@x/ and ftp://v:***@y" },
        { "srt://h:1?mode=caller&passphrase=abcdefghij&latency=1",
          "srt://h:1?mode=***&passphrase=***&latency=***" },
        { "Error opening rtmp://h:1935/live?token=abc&t= and rtmps://h/x?k=v",
          "Error opening rtmp://h:1935/live?token=***&t= and rtmps://h/x?k=***" },
        { "udp://127.0.0.1:9?fifo_size=262144&overrun_nonfatal=1",
          "udp://127.0.0.1:9?fifo_size=262144&overrun_nonfatal=1" },
        { "rtmp://user@host/live", "rtmp://user@host/live" },
        { "nothing secret", "nothing secret" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (maskSecrets (juce::String::fromUTF8 (c.text), s), juce::String::fromUTF8 (c.expected))
            << c.text;
}
} // namespace
