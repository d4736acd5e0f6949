#include "streaming/EncoderCommand.h"

namespace streaming
{
namespace
{
constexpr const char* mask = "***";

juce::String kbit (int value)
{
    return juce::String (value) + "k";
}

juce::String scaleFilter (const StreamingSettings& s)
{
    const auto size = juce::String (s.width) + ":" + juce::String (s.height);
    return "scale=" + size + ":force_original_aspect_ratio=decrease,pad=" + size + ":(ow-iw)/2:(oh-ih)/2";
}

// "scheme://user:password@host" -> "scheme://user:***@host", for every address in the text.
juce::String maskUrlPasswords (juce::String text)
{
    int from = 0;
    for (;;)
    {
        const int scheme = text.indexOf (from, "://");
        if (scheme < 0)
            return text;
        const int hostStart = scheme + 3;
        int end = hostStart;
        while (end < text.length() && !juce::CharacterFunctions::isWhitespace (text[end]) &&
               text[end] != '/' && text[end] != '"' && text[end] != '\'')
            ++end;
        const auto authority = text.substring (hostStart, end);
        const int at = authority.lastIndexOfChar ('@');
        const int colon = authority.indexOfChar (':');
        if (at > 0 && colon >= 0 && colon < at)
        {
            text = text.substring (0, hostStart + colon + 1) + mask + text.substring (hostStart + at);
            end = hostStart + colon + 1 + (int)std::strlen (mask) + (authority.length() - at);
        }
        from = end;
    }
}

// "scheme://host/path?a=1&b=2" -> "scheme://host/path?a=***&b=***": a query may carry a token.
// Transport addresses in the encoder's messages (udp://, its tcp:// under RTMP) carry none.
juce::String maskQueryValues (juce::String text)
{
    int from = 0;
    for (;;)
    {
        const int scheme = text.indexOf (from, "://");
        if (scheme < 0)
            return text;
        int end = scheme + 3;
        while (end < text.length() && !juce::CharacterFunctions::isWhitespace (text[end]) &&
               text[end] != '"' && text[end] != '\'')
            ++end;
        int schemeStart = scheme;
        while (schemeStart > 0 && juce::CharacterFunctions::isLetterOrDigit (text[schemeStart - 1]))
            --schemeStart;
        const int query = text.indexOfChar (scheme, '?');
        const auto schemeName = text.substring (schemeStart, scheme);
        if (query < 0 || query >= end || schemeName == "udp" || schemeName == "tcp")
        {
            from = end;
            continue;
        }
        juce::StringArray parameters;
        for (const auto& parameter : juce::StringArray::fromTokens (text.substring (query + 1, end), "&", {}))
        {
            const int equals = parameter.indexOfChar ('=');
            parameters.add (equals < 0 || equals + 1 == parameter.length()
                                ? parameter
                                : parameter.substring (0, equals + 1) + mask);
        }
        const auto masked = parameters.joinIntoString ("&");
        text = text.substring (0, query + 1) + masked + text.substring (end);
        from = query + 1 + masked.length();
    }
}

juce::String maskParameter (juce::String text, const juce::String& name)
{
    int from = 0;
    for (;;)
    {
        const int start = text.indexOfIgnoreCase (from, name + "=");
        if (start < 0)
            return text;
        const int valueStart = start + name.length() + 1;
        int end = valueStart;
        while (end < text.length() && text[end] != '&' &&
               !juce::CharacterFunctions::isWhitespace (text[end]) && text[end] != '"' && text[end] != '\'')
            ++end;
        if (end > valueStart)
            text = text.substring (0, valueStart) + mask + text.substring (end);
        from = valueStart + (int)std::strlen (mask);
    }
}
} // namespace

namespace
{
struct AcceptedSchemes
{
    const char* message;
    int format;
    const char* schemes; // separated by blanks
};
// list_tr_texts: table
const AcceptedSchemes acceptedSchemes[] = {
    { "Für RTMP(S) / FLV muss die Ziel-URL mit rtmp:// oder rtmps:// beginnen.", StreamingSettings::rtmpFlv,
      "rtmp:// rtmps://" },
    { "Für SRT / MPEG-TS muss die Ziel-URL mit srt:// beginnen.", StreamingSettings::srtMpegTs, "srt://" },
    { "Für Icecast / MP3 muss die Ziel-URL mit icecast:// oder http:// beginnen.",
      StreamingSettings::icecastMp3, "icecast:// http://" },
};
} // namespace

juce::StringArray targetSchemeMessages()
{
    juce::StringArray texts;
    for (const auto& entry : acceptedSchemes)
        texts.add (juce::String::fromUTF8 (entry.message));
    return texts;
}

juce::String targetSchemeProblem (const StreamingSettings& settings)
{
    const auto address = settings.serverUrl.trim();
    for (const auto& entry : acceptedSchemes)
    {
        if (entry.format != settings.format)
            continue;
        for (const auto& scheme : juce::StringArray::fromTokens (entry.schemes, " ", {}))
            if (address.startsWith (scheme) && address.length() > scheme.length())
                return {};
        return juce::String::fromUTF8 (entry.message);
    }
    return juce::String::fromUTF8 (acceptedSchemes[0].message);
}

namespace
{
bool fitsOptionLine (const juce::String& value)
{
    return !value.containsAnyOf ("\r\n") && (int)value.getNumBytesAsUTF8() < maxSecretBytes;
}

// The address's path names the application and a query belongs to it ("live?token=abc"), as
// servers read it from the connect; the key is the stream name. Both go through the pipe, so
// the command line keeps neither the key nor the query. Without a path the key names the
// application, as it did when it was joined to the address.
TargetAndSecrets rtmpKeyAsOption (const juce::String& address, const juce::String& key)
{
    if (key.isEmpty() || !(address.startsWith ("rtmp://") || address.startsWith ("rtmps://")))
        return { address };
    const int authority = address.indexOf ("://") + 3;
    const int queryStart = address.indexOfChar (authority, '?');
    const auto base = queryStart < 0 ? address : address.substring (0, queryStart);
    const auto query = queryStart < 0 ? juce::String() : address.substring (queryStart);
    const int slash = base.indexOfChar (authority, '/');
    const auto host = slash < 0 ? base : base.substring (0, slash);
    const auto app = slash < 0 ? juce::String() : base.substring (slash + 1).trimCharactersAtEnd ("/");
    if (app.isEmpty())
        return { host, { "rtmp_app=" + key + query } };
    return { host + "/" + app, { "rtmp_app=" + app + query, "rtmp_playpath=" + key } };
}

// The password the address carries wins over the key, as it would in the encoder itself.
TargetAndSecrets icecastPasswordAsOption (const juce::String& address, const juce::String& key)
{
    // A plain HTTP output would POST, which Icecast refuses ("Wrong request type"); the icecast
    // protocol is HTTP with the source's PUT and takes the password as an option.
    const auto target = address.startsWith ("http://") ? "icecast://" + address.substring (7) : address;
    if (!target.startsWith ("icecast://"))
        return { target };
    const int authority = target.indexOf ("://") + 3;
    int end = target.indexOfChar (authority, '/');
    if (end < 0)
        end = target.length();
    const int at = target.substring (0, end).lastIndexOfChar ('@');
    const int colon = target.indexOfChar (authority, ':');
    if (at >= 0 && colon >= 0 && colon < at && colon + 1 < at)
        return { target.substring (0, colon) + target.substring (at),
                 { "password=" + target.substring (colon + 1, at) } };
    if (key.isEmpty())
        return { target };
    return { target, { "password=" + key } };
}

// The encoder reads a "+" in these parameters as a blank.
juce::String optionFromParameter (const juce::String& parameter)
{
    return parameter.upToFirstOccurrenceOf ("=", true, false) +
           parameter.fromFirstOccurrenceOf ("=", false, false).replaceCharacter ('+', ' ');
}

// A stream id in the address wins over the key, as it would in the encoder itself.
TargetAndSecrets srtSecretsAsOptions (const juce::String& address, const juce::String& key)
{
    if (!address.startsWith ("srt://"))
        return { address };
    const int query = address.indexOfChar ('?');
    juce::StringArray kept, lines;
    bool namedStream = false;
    if (query >= 0)
        for (const auto& parameter : juce::StringArray::fromTokens (address.substring (query + 1), "&", {}))
        {
            const auto name = parameter.upToFirstOccurrenceOf ("=", false, false);
            const bool secret =
                (name == "passphrase" || name == "streamid") && parameter.length() > name.length() + 1;
            (secret ? lines : kept).add (secret ? optionFromParameter (parameter) : parameter);
            namedStream = namedStream || (secret && name == "streamid");
        }
    if (!namedStream && key.isNotEmpty())
        lines.add ("streamid=" + key);
    kept.removeEmptyStrings();
    const auto base = query < 0 ? address : address.substring (0, query);
    return { base + (kept.isEmpty() ? juce::String() : "?" + kept.joinIntoString ("&")), lines };
}
} // namespace

TargetAndSecrets separateSecrets (const StreamingSettings& s)
{
    const auto address = s.serverUrl.trim();
    const auto key = s.streamKey.trim();
    auto split = s.format == StreamingSettings::icecastMp3  ? icecastPasswordAsOption (address, key)
                 : s.format == StreamingSettings::srtMpegTs ? srtSecretsAsOptions (address, key)
                                                            : rtmpKeyAsOption (address, key);
    for (const auto& line : split.optionLines)
        if (!fitsOptionLine (line.fromFirstOccurrenceOf ("=", false, false)))
        {
            // Neither on the command line nor cut: the stream does not start.
            split.optionLines.clear();
            split.secretsFit = false;
            break;
        }
    return split;
}

juce::String buildTargetUrl (const StreamingSettings& settings)
{
    return separateSecrets (settings).target;
}

juce::StringArray buildEncoderArguments (const StreamingSettings& s, const juce::String& encoderPath,
                                         double sampleRate, const CaptureTarget& capture)
{
    juce::StringArray a;
    a.add (encoderPath);
    a.addArray ({ "-hide_banner", "-loglevel", "warning", "-nostdin" });
    // Progress lines on standard output tell when the encoder really sends.
    a.addArray ({ "-progress", "pipe:1" });

    const bool video = s.videoSource == StreamingSettings::desktopCapture ||
                       s.videoSource == StreamingSettings::windowCapture;
    if (video)
    {
        a.addArray ({ "-thread_queue_size", "1024", "-f", "x11grab", "-framerate", juce::String (s.fps),
                      "-draw_mouse", "0" });
        if (s.videoSource == StreamingSettings::windowCapture && capture.windowId != 0)
            a.addArray ({ "-window_id", "0x" + juce::String::toHexString ((juce::int64)capture.windowId) });
        a.addArray ({ "-i", capture.display });
    }

    a.addArray ({ "-thread_queue_size", "2048", "-f", "f32le", "-ar",
                  juce::String (juce::roundToInt (sampleRate)), "-ac", "2", "-i", audioFeedInput });

    if (video)
        a.addArray ({ "-map",     "0:v:0",
                      "-map",     "1:a:0",
                      "-vf",      scaleFilter (s),
                      "-c:v",     "libx264",
                      "-preset",  s.x264Preset,
                      "-tune",    "zerolatency",
                      "-pix_fmt", "yuv420p",
                      "-g",       juce::String (s.fps * 2),
                      "-b:v",     kbit (s.videoBitrate),
                      "-maxrate", kbit (s.videoBitrate),
                      "-bufsize", kbit (s.videoBitrate * 2) });
    else
        a.addArray ({ "-map", "0:a:0", "-vn" });

    if (s.format == StreamingSettings::icecastMp3)
        a.addArray ({ "-c:a", "libmp3lame", "-b:a", kbit (s.audioBitrate), "-content_type", "audio/mpeg",
                      "-f", "mp3" });
    else
        a.addArray ({ "-c:a", "aac", "-b:a", kbit (s.audioBitrate), "-ar", juce::String (aacSampleRate), "-f",
                      s.format == StreamingSettings::srtMpegTs ? "mpegts" : "flv" });

    const auto split = separateSecrets (s);
    if (!split.optionLines.isEmpty())
        a.addArray ({ "-fpre", secretOptionsPath });
    a.add (split.target);
    return a;
}

juce::String maskSecrets (const juce::String& text, const StreamingSettings& settings)
{
    auto result = text;
    const auto key = settings.streamKey.trim();
    if (key.isNotEmpty())
        result = result.replace (key, mask);
    result = maskQueryValues (maskUrlPasswords (result));
    return maskParameter (maskParameter (result, "passphrase"), "streamid");
}
} // namespace streaming
