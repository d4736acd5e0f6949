/*
 * The InstallFixture constructor writes the folder tree first and only then gives appinstall a
 * lambda that returns its locations; the destructor takes the lambda away. The lambda reads the
 * member through this, so a test can change locations between two calls, but the fixture must not
 * be copied or moved. The link helpers look at a link itself and not at what it points to.
 */
#pragma once

// A fake program folder beside a fake data home, desktop and settings folder, with the links and
// log files that the install has to treat carefully; the seam points appinstall at them.

#include "install/AppInstall.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
inline juce::String linkText (const juce::File& f)
{
    char buffer[4096];
    // readlink writes no terminating zero, so the length has to be passed on. A path that is not a
    // link gives -1 and thus an empty string.
    const auto n = ::readlink (f.getFullPathName().toRawUTF8(), buffer, sizeof (buffer) - 1);
    return n < 0 ? juce::String() : juce::String::fromUTF8 (buffer, (int)n);
}

inline bool isLink (const juce::File& f)
{
    struct stat info;
    // stat would follow the link and miss one whose target is gone.
    return ::lstat (f.getFullPathName().toRawUTF8(), &info) == 0 && S_ISLNK (info.st_mode);
}

inline void makeLink (const juce::String& target, const juce::File& at)
{
    ASSERT_EQ (::symlink (target.toRawUTF8(), at.getFullPathName().toRawUTF8()), 0) << at.getFullPathName();
}

struct InstallFixture
{
    explicit InstallFixture (const juce::String& name = "install")
    {
        root = kelvotest::freshFolder (name);
        dist = root.getChildFile ("dist");
        outside = root.getChildFile ("outside");
        locations.executable = dist.getChildFile ("KelvoPro");
        locations.dataHome = root.getChildFile ("data");
        locations.desktop = root.getChildFile ("Desktop");
        locations.dataFolder = root.getChildFile ("config/KelvoPro");
        locations.desktop.createDirectory();
        locations.dataFolder.createDirectory();

        // Creates dist and sub on the way, which the files below need.
        dist.getChildFile ("sub/deeper").createDirectory();
        dist.getChildFile ("old.log").createDirectory();
        locations.executable.replaceWithText ("program");
        ::chmod (locations.executable.getFullPathName().toRawUTF8(), 0755);
        dist.getChildFile ("Kelvo.LOG").replaceWithText ("log");
        dist.getChildFile ("old.log/inside.txt").replaceWithText ("x");
        dist.getChildFile ("sub/debug.log").replaceWithText ("debug");
        dist.getChildFile (".hidden").replaceWithText ("hidden");
        dist.getChildFile ("sub/.hid").replaceWithText ("hid");
        dist.getChildFile ("sub/deeper/data.bin").replaceWithText ("data");
        makeLink ("..", dist.getChildFile ("sub/loop"));

        outside.createDirectory();
        outside.getChildFile ("keep.txt").replaceWithText ("keep");
        makeLink (outside.getChildFile ("keep.txt").getFullPathName(), dist.getChildFile ("sub/out"));
        makeLink (outside.getFullPathName(), dist.getChildFile ("outdir"));

        appinstall::setLocationsForTesting ([this] { return locations; });
    }

    ~InstallFixture() { appinstall::setLocationsForTesting ({}); }

    // Has to match the folder name that install uses, and follows later changes to
    // locations.dataHome.
    juce::File target() const { return locations.dataHome.getChildFile ("Kelvo Pro"); }

    juce::File root, dist, outside;
    appinstall::Locations locations;
};

} // namespace
