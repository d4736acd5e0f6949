#pragma once

// The encoder's argument list and target address, and the masking of secrets in any text that
// is shown or logged (the encoder echoes its target, key included, in its errors).

#include "streaming/StreamingSettings.h"

namespace streaming
{
// Where a screen capture comes from on X11: the display ($DISPLAY) and, for the program's own
// window, its X window id (0: the whole display).
struct CaptureTarget
{
    juce::String display;
    juce::uint64 windowId = 0;
};

// The master audio reaches the encoder through a pipe it inherits on this descriptor: only
// this program can write into it, where a UDP port would take datagrams from anyone.
inline constexpr int audioFeedDescriptor = 4;
inline constexpr const char* audioFeedInput = "pipe:4";

// Secrets go to the encoder as options, never on its command line, which every local user can
// read: through a file it is handed, a pipe on this descriptor ("-fpre", one "option=value" a
// line). Left on the command line: what the encoder can only read from its address (see the
// README).
inline constexpr int secretOptionsDescriptor = 3;
inline constexpr const char* secretOptionsPath = "/dev/fd/3";
// The encoder reads lines of up to 999 bytes and splits each at its first "=".
inline constexpr int maxSecretBytes = 900;
struct TargetAndSecrets
{
    juce::String target;
    juce::StringArray optionLines; // empty: nothing taken out
    bool secretsFit = true;        // false: a secret too long or holding a line break, left out
};
// The stream key goes where each protocol takes it, and only there. RTMP(S): the stream name
// "rtmp_playpath" with the address path and its query as "rtmp_app" (an address without a path:
// the key names the application). SRT: "streamid", unless the address names one; it and the
// "passphrase" parameter leave the address. Icecast: the password of "icecast://user:password@",
// else the key, as "password"; an http:// address is taken as icecast://.
TargetAndSecrets separateSecrets (const StreamingSettings& settings);
inline constexpr int aacSampleRate = 48000;

// The settings as start prepared them (video already off in the low-resource mode).
juce::StringArray buildEncoderArguments (const StreamingSettings& settings, const juce::String& encoderPath,
                                         double sampleRate, const CaptureTarget& capture = {});
// The last argument: the address without the secrets that go as options.
juce::String buildTargetUrl (const StreamingSettings& settings);

// Empty when the target's scheme belongs to the protocol (rtmp/rtmps, srt, icecast/http), else the
// German message to show. Any other address would have the encoder write a local file.
juce::String targetSchemeProblem (const StreamingSettings& settings);
juce::StringArray targetSchemeMessages();

// Replaces the stream key, URL passwords (user:password@), the values of URL queries and SRT
// passphrases and stream ids by "***".
juce::String maskSecrets (const juce::String& text, const StreamingSettings& settings);
} // namespace streaming
