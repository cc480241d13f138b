// Converted customization files that a killed run left behind: the next run deletes those
// that nobody holds any more, and only those.

#include "images/StaleConvertedFiles.h"

#include "images/TemporaryFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace quor::test {
namespace {

namespace fs = std::filesystem;

TEST(StaleConvertedFiles, OnlyUnheldFilesOfTheConvertedFormGo)
{
    TempDir dir;
    dir.write("custom.cus", "source");
    // Left by a run that was killed: nobody holds it.
    const auto left = dir.write("custom.cus.flash.thread4242", "records");
    // A run in progress (in this process or another one) holds its own.
    TemporaryFile live(convertedFilePath(dir.str() + "/custom.cus", gettid()));
    ASSERT_TRUE(live.createHeld());
    // Names the program never makes.
    const std::vector<std::string> others = {
        "custom.cus",      "custom.cus.flash.thread",       "custom.cus.flash.threadX1",
        ".flash.thread12", "custom.cus.flash.thread12.bak", "notes.txt"};
    for (const std::string& name : others)
        if (!fs::exists(dir.path() / name))
            dir.write(name, "mine");
    fs::create_directory(dir.path() / "folder.flash.thread7");
    fs::create_symlink(dir.path() / "notes.txt", dir.path() / "link.flash.thread8");

    const auto removed = sweepStaleConvertedFiles(dir.path());

    EXPECT_EQ(removed, std::vector<fs::path>{left});
    EXPECT_FALSE(fs::exists(left));
    EXPECT_TRUE(fs::exists(live.path()));
    for (const std::string& name : others)
        EXPECT_TRUE(fs::exists(dir.path() / name)) << name;
    EXPECT_TRUE(fs::is_directory(dir.path() / "folder.flash.thread7"));
    EXPECT_TRUE(fs::is_symlink(dir.path() / "link.flash.thread8"));

    // Once its owner lets go (the job ends) the file is gone with it; nothing is left to sweep.
    const fs::path livePath = live.path();
    live.remove();
    EXPECT_FALSE(fs::exists(livePath));
}

TEST(StaleConvertedFiles, AHeldFileOfTheSameNameIsNotTakenOver)
{
    TempDir dir;
    const std::string path = convertedFilePath(dir.str() + "/custom.cus", 99);
    TemporaryFile first(path);
    ASSERT_TRUE(first.createHeld());
    TemporaryFile second(path);
    EXPECT_FALSE(second.createHeld());
    // A stale file of that name (its owner died) is taken over and emptied.
    first = TemporaryFile();
    dir.write("custom.cus.flash.thread99", "old records");
    TemporaryFile third(path);
    EXPECT_TRUE(third.createHeld());
    EXPECT_EQ(fs::file_size(path), 0u);
}

} // namespace
} // namespace quor::test
