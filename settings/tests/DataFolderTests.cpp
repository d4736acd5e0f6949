/*
 * Checks how the data folder is derived from XDG_CONFIG_HOME. Each case sets or clears the
 * variable through a scoped helper, asks for the folder and compares it with either a KelvoPro
 * folder below the given path or the one below .config in the temporary home. The variable belongs
 * to the whole process, so the helper must restore it before other tests run.
 */
#include "settings/DataFolder.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace
{
// Sets or clears XDG_CONFIG_HOME for one case and puts the test run's value back afterwards.
class ScopedConfigHome
{
public:
    explicit ScopedConfigHome (const std::optional<juce::String>& value)
    {
        // Copied at once, because the pointer from getenv may become invalid when the variable is
        // changed below.
        if (const auto* old = std::getenv ("XDG_CONFIG_HOME"))
            saved = juce::String::fromUTF8 (old);
        if (value)
            ::setenv ("XDG_CONFIG_HOME", value->toRawUTF8(), 1);
        else
            ::unsetenv ("XDG_CONFIG_HOME");
    }

    ~ScopedConfigHome()
    {
        // A variable that was unset is removed again, not left behind as an empty one.
        if (saved)
            ::setenv ("XDG_CONFIG_HOME", saved->toRawUTF8(), 1);
        else
            ::unsetenv ("XDG_CONFIG_HOME");
    }

private:
    std::optional<juce::String> saved;
};
} // namespace

TEST (DataFolder, FollowsAnAbsoluteXdgConfigHomeAndOtherwiseTheHomeConfigFolder)
{
    const auto home = kelvotest::temporaryHome();
    const auto elsewhere = kelvotest::freshFolder ("config elsewhere");
    const auto fallback = home.getChildFile (".config/KelvoPro");
    struct Case
    {
        const char* what;
        std::optional<juce::String> value;
        juce::File expected;
    };
    const Case cases[] = {
        { "absolute, outside the home folder", elsewhere.getFullPathName(),
          elsewhere.getChildFile ("KelvoPro") },
        { "absolute with a trailing slash", elsewhere.getFullPathName() + "/",
          elsewhere.getChildFile ("KelvoPro") },
        { "absolute, inside the home folder", home.getChildFile ("cfg").getFullPathName(),
          home.getChildFile ("cfg/KelvoPro") },
        { "unset", std::nullopt, fallback },
        { "empty", juce::String(), fallback },
        { "relative", juce::String ("relative/config"), fallback },
        { "a tilde is not expanded by the rules, so it is relative", juce::String ("~/elsewhere"), fallback },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Lives for one pass of the loop, so each case starts from the test run's own value.
        ScopedConfigHome scoped (c.value);
        EXPECT_EQ (settings::kelvoDataFolder(), c.expected);
    }
}
