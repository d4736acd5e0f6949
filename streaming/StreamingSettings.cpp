/*
 * Moves one record of stream choices between memory and a properties file, and names two of its
 * choices for display. Loading and saving meet only through the prefixed keys, so a field must be
 * read and written under the same name. Numbers are forced into range on loading alone; texts pass
 * as they are stored.
 */
#include "streaming/StreamingSettings.h"

namespace streaming
{
namespace
{
juce::String key (const char* field)
{
    return juce::String (StreamingSettings::keyPrefix) + field;
}

// The fallback serves a missing key only. A stored text that is no number reads as 0 and is then
// clamped, so "fps" holding "abc" gives 10, not 30; a stored 500 gives 60.
int readClamped (juce::PropertiesFile& file, const char* field, int fallback, int lowest, int highest)
{
    return juce::jlimit (lowest, highest, file.getIntValue (key (field), fallback));
}
} // namespace

void StreamingSettings::load (juce::PropertiesFile& file)
{
    ffmpegPath = file.getValue (key ("ffmpegPath"), {});
    serverUrl = file.getValue (key ("serverUrl"), {});
    streamKey = file.getValue (key ("streamKey"), {});
    // The bounds are the first and last constants: a format added after icecastMp3 would load as
    // icecastMp3 until the upper bound moves too.
    format = readClamped (file, "format", rtmpFlv, rtmpFlv, icecastMp3);
    videoSource = readClamped (file, "videoSource", audioOnly, audioOnly, windowCapture);
    audioBitrate = readClamped (file, "audioBitrate", defaultAudioBitrate, minAudioBitrate, maxAudioBitrate);
    videoBitrate = readClamped (file, "videoBitrate", defaultVideoBitrate, minVideoBitrate, maxVideoBitrate);
    width = readClamped (file, "width", defaultWidth, minWidth, maxWidth);
    height = readClamped (file, "height", defaultHeight, minHeight, maxHeight);
    fps = readClamped (file, "fps", defaultFps, minFps, maxFps);
    x264Preset = file.getValue (key ("x264Preset"), defaultPreset);
}

void StreamingSettings::save (juce::PropertiesFile& file) const
{
    file.setValue (key ("ffmpegPath"), ffmpegPath);
    file.setValue (key ("serverUrl"), serverUrl);
    file.setValue (key ("streamKey"), streamKey);
    file.setValue (key ("format"), format);
    file.setValue (key ("videoSource"), videoSource);
    file.setValue (key ("audioBitrate"), audioBitrate);
    file.setValue (key ("videoBitrate"), videoBitrate);
    file.setValue (key ("width"), width);
    file.setValue (key ("height"), height);
    file.setValue (key ("fps"), fps);
    file.setValue (key ("x264Preset"), x264Preset);
}

// An unknown number falls to the default and is named like rtmpFlv.
juce::String formatName (int format)
{
    switch (format)
    {
    case StreamingSettings::srtMpegTs:
        return "SRT / MPEG-TS";
    case StreamingSettings::icecastMp3:
        return "Icecast / MP3";
    default:
        return "RTMP(S) / FLV";
    }
}

juce::String videoSourceName (int videoSource)
{
    switch (videoSource)
    {
    case StreamingSettings::desktopCapture:
        return juce::String::fromUTF8 ("Desktop / Bildschirm");
    case StreamingSettings::windowCapture:
        return "Kelvo-Fenster";
    default:
        return "Nur Audio";
    }
}
} // namespace streaming
