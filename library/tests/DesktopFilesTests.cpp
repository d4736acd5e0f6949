#include "library/DesktopFiles.h"
#include "testing/FakeDesktop.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

namespace
{
using kelvotest::FakeFileManager;
using kelvotest::ScopedEnvironment;

// The folder carries the suite's and the test's name, so no two tests share files.
juce::File folderForTest()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return kelvotest::freshFolder (juce::String (info->test_suite_name()) + "_" + info->name());
}

// The process ids of this process's children, finished or not, as long as nobody has reaped them.
juce::StringArray childProcesses()
{
    // Linux lists children separately for each thread that started them, so the lists of all
    // threads are joined; looking at one thread would miss a process started from another.
    juce::StringArray children;
    for (const auto& task :
         juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        children.addTokens (task.getChildFile ("children").loadFileAsString(), " \n", {});
    children.removeEmptyStrings();
    return children;
}
} // namespace

TEST (DesktopFiles, FolderNamesReachTheFileManagerAsOneArgumentAndRunNothing)
{
    const auto root = folderForTest();
    const juce::StringArray hostileNames{ "it's \"quoted\"", "$(touch pwned)",    "`touch pwned`",
                                          "line\nbreak",     "semi; touch pwned", "-n dash" };
    for (const auto& name : hostileNames)
    {
        SCOPED_TRACE (name.toStdString());
        // Each name gets its own numbered folder, so a call recorded for one name cannot be taken
        // for that of the next.
        const auto caseRoot = root.getChildFile ("case" + juce::String (hostileNames.indexOf (name)));
        FakeFileManager fake (caseRoot);
        const auto folder = caseRoot.getChildFile (name);
        ASSERT_TRUE (folder.createDirectory());
        const auto track = folder.getChildFile ("track.wav");
        ASSERT_TRUE (track.replaceWithText ("x"));

        ASSERT_TRUE (desktop::revealInFileManager (track));
        // The file manager runs as a process of its own, so its arguments may arrive after the
        // call has returned and have to be waited for. They hold the track's folder and not the
        // track.
        const auto args = fake.waitForCall();
        EXPECT_EQ (args, (juce::StringArray{ folder.getFullPathName() }));
        // Had a shell run the touch, the file would land in the working directory of whatever ran
        // it, so the likely places are all looked at.
        EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned").exists());
        EXPECT_FALSE (caseRoot.getChildFile ("pwned").exists());
        EXPECT_FALSE (folder.getChildFile ("pwned").exists());
    }
}

TEST (DesktopFiles, AMissingFolderStartsNoFileManager)
{
    const auto root = folderForTest();
    FakeFileManager fake (root);
    // A started file manager is this process's child from the moment the call returns; the call
    // may reap children of earlier calls, so only new ones count.
    auto newChildren = [] (const juce::StringArray& before)
    {
        auto now = childProcesses();
        // Only ids that were not there before are kept. Comparing the two counts would go wrong
        // when an older child is reaped in the meantime.
        now.strings.removeIf ([&] (const juce::String& pid) { return before.contains (pid); });
        return now;
    };
    auto before = childProcesses();
    EXPECT_FALSE (desktop::openFolder (root.getChildFile ("gone")));
    EXPECT_TRUE (newChildren (before).isEmpty()) << newChildren (before).joinIntoString (" ");

    // The same look sees the one an existing folder starts.
    before = childProcesses();
    ASSERT_TRUE (desktop::openFolder (root));
    EXPECT_EQ (newChildren (before).size(), 1);
    EXPECT_EQ (fake.waitForCall(), (juce::StringArray{ root.getFullPathName() }));
}

TEST (DesktopFiles, TrashedFilesKeepAMatchingInfoAndEqualNamesBothSurvive)
{
    const auto root = folderForTest();
    // The trash is found through this variable, so both moves land below the test's folder and not
    // in the user's own trash.
    ScopedEnvironment dataHome ("XDG_DATA_HOME", root.getChildFile ("data").getFullPathName());
    const auto trash = root.getChildFile ("data/Trash");

    const auto first = root.getChildFile ("a b/Song #1.mp3");
    const auto second = root.getChildFile ("other/Song #1.mp3");
    ASSERT_TRUE (first.getParentDirectory().createDirectory() && first.replaceWithText ("first"));
    ASSERT_TRUE (second.getParentDirectory().createDirectory() && second.replaceWithText ("second"));

    juce::File placedFirst, placedSecond;
    ASSERT_TRUE (desktop::moveToTrash (first, &placedFirst).wasOk());
    ASSERT_TRUE (desktop::moveToTrash (second, &placedSecond).wasOk());

    EXPECT_FALSE (first.exists());
    EXPECT_FALSE (second.exists());
    EXPECT_EQ (placedFirst, trash.getChildFile ("files/Song #1.mp3"));
    // The second file of the same name gets a number before its extension, so it keeps its type
    // and does not overwrite the first.
    EXPECT_EQ (placedSecond, trash.getChildFile ("files/Song #1.2.mp3"));
    EXPECT_EQ (placedFirst.loadFileAsString(), "first");
    EXPECT_EQ (placedSecond.loadFileAsString(), "second");

    const auto info = trash.getChildFile ("info/Song #1.mp3.trashinfo").loadFileAsString();
    const auto lines = juce::StringArray::fromLines (info.trimEnd());
    ASSERT_EQ (lines.size(), 3);
    EXPECT_EQ (lines[0], "[Trash Info]");
    // The path is percent-encoded while its slashes stay: the space becomes %20 and the # becomes
    // %23. For the root only spaces are replaced here, so its path must not hold other characters
    // that need encoding.
    EXPECT_EQ (lines[1], "Path=" + root.getFullPathName().replace (" ", "%20") + "/a%20b/Song%20%231.mp3");
    EXPECT_TRUE (lines[2].startsWith ("DeletionDate="));
    // The time of deletion is not known in advance, so only the length of the stamp is compared,
    // against a sample of the same form.
    EXPECT_EQ (lines[2].length(), juce::String ("DeletionDate=2026-12-14T10:00:00").length());
    // The info file is named after the file in the trash, number included, while its path keeps
    // the original name. Restoring depends on both.
    EXPECT_TRUE (trash.getChildFile ("info/Song #1.2.mp3.trashinfo")
                     .loadFileAsString()
                     .contains ("/other/Song%20%231.mp3"));
}

TEST (DesktopFiles, AnUnusableTrashKeepsTheFile)
{
    const auto root = folderForTest();
    ScopedEnvironment dataHome ("XDG_DATA_HOME", root.getChildFile ("data").getFullPathName());
    const auto file = root.getChildFile ("keep.wav");
    ASSERT_TRUE (file.replaceWithText ("audio"));

    // "info" is a plain file, so no info can be written (permissions would not stop root).
    ASSERT_TRUE (root.getChildFile ("data/Trash").createDirectory());
    ASSERT_TRUE (root.getChildFile ("data/Trash/info").replaceWithText ("not a folder"));

    const auto result = desktop::moveToTrash (file);
    EXPECT_TRUE (result.failed());
    EXPECT_FALSE (result.getErrorMessage().isEmpty());
    // After a failure the file must still be in its place with its contents, as the caller has
    // only the result to go by.
    EXPECT_EQ (file.loadFileAsString(), "audio");

    EXPECT_TRUE (desktop::moveToTrash (root.getChildFile ("missing.wav")).failed());
}

TEST (DesktopFiles, ANetworkMountIsToldFromALocalOne)
{
    // The text has the form of /proc/mounts: device, mount point, type, options and two numbers. A
    // space in a mount point is written there as \040, so it has to be decoded before "/mnt/n fs"
    // can match.
    const juce::String table = "/dev/vda / ext4 rw 0 0\n"
                               "//nas/musik /mnt/nas cifs rw 0 0\n"
                               "server:/export /mnt/n\\040fs nfs4 rw 0 0\n"
                               "/dev/sdb1 /mnt/nas/usb ext4 rw 0 0\n"
                               "me@host:/music /home/dj/remote fuse.sshfs rw 0 0\n"
                               "tmpfs /tmp tmpfs rw 0 0\n";
    // Only whole path parts count, so /mnt/nasty does not belong to /mnt/nas. The deepest mount
    // decides: /mnt/nas/usb is a local disk although it hangs below a network share.
    const struct
    {
        const char* path;
        bool network;
    } cases[] = {
        { "/mnt/nas", true },
        { "/mnt/nas/House/a.mp3", true },
        { "/mnt/nasty/a.mp3", false },
        { "/mnt/n fs/Techno", true },
        { "/mnt/nas/usb/a.mp3", false },
        { "/home/dj/remote/x", true },
        { "/home/dj/Music", false },
        { "/tmp/x", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (desktop::isOnNetworkMount (c.path, table), c.network) << c.path;
}

TEST (DesktopFiles, AnotherFileSystemUsesItsOwnTrashWithARelativePath)
{
    const juce::File shm ("/dev/shm");
    struct stat homeStat
    {
    }, shmStat{};
    // Only a different device number makes this another file system. If both are the same, the
    // home trash would be the right place and the test would show nothing.
    if (!shm.isDirectory() ||
        ::stat (kelvotest::temporaryHome().getFullPathName().toRawUTF8(), &homeStat) != 0 ||
        ::stat ("/dev/shm", &shmStat) != 0 || homeStat.st_dev == shmStat.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";

    // /dev/shm is shared by the whole machine, so a random name keeps runs from meeting each
    // other's files.
    const auto folder = shm.getChildFile ("kelvo-trash-test-" + juce::String (juce::Random().nextInt64()));
    const auto file = folder.getChildFile ("Loop.wav");
    ASSERT_TRUE (folder.createDirectory() && file.replaceWithText ("loop"));
    const auto trash = shm.getChildFile (".Trash-" + juce::String ((int)::getuid()));
    EXPECT_EQ (desktop::trashFolderFor (file), trash);

    juce::File placed;
    const auto result = desktop::moveToTrash (file, &placed);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (placed.getParentDirectory(), trash.getChildFile ("files"));
    // The info is looked up by the name the file was given, since an earlier Loop.wav in this
    // shared trash may have forced a number.
    const auto info = trash.getChildFile ("info").getChildFile (placed.getFileName() + ".trashinfo");
    // A trash at the top of a file system records paths relative to that top, so they stay right
    // when it is mounted elsewhere.
    EXPECT_TRUE (info.loadFileAsString().contains ("\nPath=" + folder.getFileName() + "/Loop.wav\n"));

    // Only this test's own entries are removed; the trash folder itself may hold files of others.
    placed.deleteFile();
    info.deleteFile();
    folder.deleteRecursively();
}

TEST (DesktopFiles, OpenedFilesReachTheDesktopAsOneArgumentAndFoldersAreNotFiles)
{
    const auto root = folderForTest();
    FakeFileManager fake (root.getChildFile ("fake"));
    // The name holds a command substitution, a semicolon, an apostrophe and spaces, so a shell
    // anywhere on the way would split it or run part of it.
    const auto file = root.getChildFile ("$(touch pwned); it's THIRD_PARTY_LICENSES.txt");
    ASSERT_TRUE (file.replaceWithText ("licences"));
    ASSERT_TRUE (desktop::openFile (file));
    EXPECT_EQ (fake.waitForCall(), (juce::StringArray{ file.getFullPathName() }));
    EXPECT_FALSE (root.getChildFile ("pwned").exists());

    // Nothing starts for a folder or a missing file: the call says so at once.
    EXPECT_FALSE (desktop::openFile (root));
    EXPECT_FALSE (desktop::openFile (root.getChildFile ("missing.txt")));
}
