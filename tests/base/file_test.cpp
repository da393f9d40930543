/*
 * Checks reading a whole file into a string or into a malloc'd buffer, and joining a folder to a
 * name. The tests create their own files, folder and pipe in the working folder. A buffer that was
 * read belongs to the caller, who frees it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "base/file.h"

namespace {

void writeBytes(const char* path, const std::string& bytes)
{
    // A failed ASSERT leaves only this helper; the calling test goes on.
    FILE* f = std::fopen(path, "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

} // namespace

TEST(ReadWholeFile, GivesEveryByteOrSaysWhyNot)
{
    std::string big(300000, '\0');
    // The pattern repeats every 251 bytes, so a lost or doubled block of a power-of-two size
    // shifts what follows and shows up.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = (char)(i * 131 % 251);
    writeBytes("whole_big.bin", big);
    writeBytes("whole_empty.bin", "");
    mkdir("whole_folder", 0755);
    struct Case {
        const char* path;
        FileRead result;
        std::string bytes;
    } cases[] = {
        {"whole_big.bin", FILE_READ_OK, big},
        {"whole_empty.bin", FILE_READ_OK, ""},
        {"whole_missing.bin", FILE_MISSING, ""},
        {"whole_folder", FILE_READ_FAILED, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Old content has to go in every case: a failed read leaves the string empty.
        std::string text = "stale";
        EXPECT_EQ(readWholeFile(c.path, &text), c.result);
        EXPECT_EQ(text, c.bytes);
        unsigned char* data = nullptr;
        size_t size = 12345;
        EXPECT_EQ(readWholeFile(c.path, &data, &size), c.result);
        if (c.result != FILE_READ_OK) {
            EXPECT_EQ(data, nullptr);
            continue;
        }
        EXPECT_EQ(std::string((const char*)data, size), c.bytes);
        std::free(data);
    }
}

TEST(ReadWholeFile, AFileOfUnknownSizeGrowsTheBufferToTheEnd)
{
    // A pipe has no size to go by: several times the first buffer comes through it.
    std::string bytes(5 << 16, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = (char)(i * 7 % 253);
    // mkfifo fails on a name that exists, such as a pipe left by an earlier run.
    std::remove("whole_pipe");
    ASSERT_EQ(mkfifo("whole_pipe", 0644), 0);
    // Opening a pipe blocks until the other end is opened too, so the writer needs its own thread.
    // Its fclose is what gives the reader the end of the file.
    std::thread writer([&] { writeBytes("whole_pipe", bytes); });
    unsigned char* data = nullptr;
    size_t size = 0;
    EXPECT_EQ(readWholeFile("whole_pipe", &data, &size), FILE_READ_OK);
    writer.join();
    EXPECT_EQ(std::string((const char*)data, size), bytes);
    std::free(data);
}

TEST(JoinPath, OneSlashBetweenFolderAndName)
{
    struct Case {
        const char* dir;
        const char* name;
        const char* path;
    } cases[] = {
        {"data", "a.tga", "data/a.tga"},
        {"data/", "a.tga", "data/a.tga"},
        {"/", "a.tga", "/a.tga"},
        {"", "a.tga", "a.tga"},
    };
    // An empty folder adds no slash, since "/a.tga" would name a file in the root.
    for (const Case& c : cases)
        EXPECT_EQ(joinPath(c.dir, c.name), c.path) << c.dir << " + " << c.name;
}
