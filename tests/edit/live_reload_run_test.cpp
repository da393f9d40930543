// The real player in authoring mode on a data folder of its own, whose files the tests save
// over while it runs: what was saved shows in the window (read back through the X server),
// what is broken keeps the last good picture and is named with file and line, and many saves
// leave the player running with as many GL objects as after the first.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/tanvelo_process.h"

namespace {

std::string dataFile(const std::string& name)
{
    return std::string(TEST_DATA_DIR) + "/" + name;
}

// A save as editors make it: a new file renamed over the old one (which may be a link into
// the shared data, so nothing is ever written through it).
void saveFile(const std::string& path, const std::string& bytes)
{
    std::string temporary = path + ".saving";
    FILE* f = std::fopen(temporary.c_str(), "wb");
    ASSERT_NE(f, nullptr) << temporary;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    ASSERT_EQ(std::rename(temporary.c_str(), path.c_str()), 0) << path;
}

int countOf(const std::string& text, const std::string& what)
{
    int count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// "live reload: GL objects: ..." lines, in order.
std::vector<std::string> objectCounts(const std::string& log)
{
    std::vector<std::string> counts;
    const std::string marker = "live reload: GL objects: ";
    for (size_t at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1))
        counts.push_back(log.substr(at + marker.size(), log.find('\n', at) - at - marker.size()));
    return counts;
}

// The window's pixels as 8-bit RGB, read back through the X server.
struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    const unsigned char* at(int x, int y) const { return &rgb[((size_t)y * width + x) * 3]; }
};

Picture screenshot(const std::string& window)
{
    Picture picture;
    std::string ppm = shellOutput("import -window " + window + " -depth 8 ppm:- 2>/dev/null");
    int maxValue = 0, consumed = 0;
    if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &picture.width, &picture.height, &maxValue, &consumed) != 3)
        return Picture{};
    size_t bytes = (size_t)picture.width * picture.height * 3;
    size_t start = (size_t)consumed + 1;
    if (ppm.size() < start + bytes)
        return Picture{};
    picture.rgb.assign(ppm.begin() + start, ppm.begin() + start + bytes);
    return picture;
}

// The bottom-right quarter, where the on-screen state never reaches.
struct Region {
    int pixels = 0, changed = 0, magenta = 0, red = 0;
};

Region compareQuarter(const Picture& a, const Picture* b)
{
    Region r;
    for (int y = a.height / 2; y < a.height; ++y) {
        for (int x = a.width / 2; x < a.width; ++x) {
            const unsigned char* p = a.at(x, y);
            ++r.pixels;
            r.magenta += p[0] > 200 && p[1] < 60 && p[2] > 200;
            r.red += p[0] > p[1] + 60 && p[0] > p[2] + 60;
            if (b) {
                const unsigned char* q = b->at(x, y);
                r.changed += std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 24;
            }
        }
    }
    return r;
}

// A player in authoring mode on a data folder of links to the shared data, each link replaced
// by the first save of its file.
// Each on an X server of its own: the pixels read back are its own, whatever else runs.
struct ReloadRun {
    TanveloProcess process;
    std::string window;
    PrivateDisplay display;
    std::string sharedDisplay = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";

    // copied: files that the content generator will write, copies instead of links.
    bool start(const std::string& name, std::vector<std::string> args, std::vector<std::string> env = {},
               const std::vector<std::string>& copied = {})
    {
        std::string dir = scratchPath(name);
        mkdir(dir.c_str(), 0755);
        mkdir((dir + "/data").c_str(), 0755);
        if (DIR* shared = opendir(TEST_DATA_DIR)) {
            while (dirent* entry = readdir(shared)) {
                std::string file = entry->d_name;
                if (file[0] == '.')
                    continue;
                bool copy = false;
                for (const std::string& c : copied)
                    copy = copy || file == c ||
                           (c[0] == '*' && file.size() >= c.size() &&
                            file.compare(file.size() - c.size() + 1, std::string::npos, c, 1) == 0);
                if (copy)
                    saveFile(dir + "/data/" + file, readWholeFile(dataFile(file)));
                else
                    symlink(dataFile(file).c_str(), (dir + "/data/" + file).c_str());
            }
            closedir(shared);
        }
        display = startPrivateDisplay("1024x768x24");
        if (display.name.empty())
            return false;
        // The player, xdotool and import all go to it.
        setenv("DISPLAY", display.name.c_str(), 1);
        args.insert(args.begin(), "--edit");
        env.push_back("SDL_AUDIODRIVER=dummy");
        env.push_back("TANVELO_RELOAD_QUIET_MS=10");
        // Without sources unless a test gives a copy of its own.
        bool sources = false;
        for (const std::string& e : env)
            sources = sources || e.rfind("TANVELO_CONTENT_DIR=", 0) == 0;
        if (!sources)
            env.push_back("TANVELO_CONTENT_DIR=" + dir + "/no-sources");
        process = startTanvelo(name, args, env, false);
        window = findWindow(process, "TANVELO Engine V.0.1", 60000);
        return !window.empty() && waitUntil(process, 60000, [&] {
            return process.log().find("live reload: watching") != std::string::npos &&
                   process.log().find("Edit: authoring mode.") != std::string::npos;
        });
    }

    std::string path(const std::string& name) const { return process.file("data/" + name); }

    // Saves the file and waits until the player has read it: the reload's GL object line, and
    // for a good reload its frame on screen.
    bool save(const std::string& name, const std::string& bytes, bool good)
    {
        std::string before = process.log();
        int counted = (int)objectCounts(before).size();
        int shown = countOf(before, "on screen");
        saveFile(path(name), bytes);
        return waitUntil(process, 60000, [&] {
            std::string log = process.log();
            return (int)objectCounts(log).size() > counted && (!good || countOf(log, "on screen") > shown);
        });
    }

    // Pauses with Space; a dropped key is sent again.
    bool pause()
    {
        for (int attempt = 0; attempt < 4; ++attempt) {
            sendKeyToWindow(window, "space");
            if (waitUntil(process, 5000, [&] { return process.log().find("Edit: pause at") != std::string::npos; }))
                return true;
        }
        return false;
    }

    // Escape; the exit code.
    int finish()
    {
        int code = escapeAndWait(process, window);
        process.pid = -1;
        return code;
    }

    ~ReloadRun()
    {
        if (process.pid > 0)
            waitForTanvelo(process, 0);
        stopPrivateDisplay(display);
        setenv("DISPLAY", sharedDisplay.c_str(), 1);
    }
};

std::string withLineBeforeLastBrace(std::string source, const std::string& line)
{
    size_t brace = source.rfind('}');
    source.insert(brace, line + "\n");
    return source;
}

// The source with a line of garbage in place of line n (1-based).
std::string breakLine(const std::string& source, int n)
{
    size_t start = 0;
    for (int line = 1; line < n; ++line)
        start = source.find('\n', start) + 1;
    size_t end = source.find('\n', start);
    return source.substr(0, start) + "this is no glsl" + source.substr(end);
}

bool haveDisplayTools()
{
    return std::getenv("DISPLAY") && !shellOutput("command -v xdotool").empty() &&
           !shellOutput("command -v import").empty();
}

//----------------------------------------------------------------------------------
// Shaders
//----------------------------------------------------------------------------------
TEST(LiveReloadRun, AShaderSaveShowsAtOnceABrokenOneKeepsThePictureAndNamesFileAndLine)
{
    if (!haveDisplayTools())
        GTEST_SKIP() << "needs a display, xdotool and ImageMagick's import";
    ReloadRun run;
    ASSERT_TRUE(run.start("reload_shader", {"--size", "640x360", "--windowed", "--start", "20"}));
    const std::string presentation = readWholeFile(dataFile("sRGB.frag"));
    ASSERT_FALSE(presentation.empty());

    Picture before = screenshot(run.window);
    ASSERT_GT(before.width, 0);
    EXPECT_EQ(compareQuarter(before, nullptr).magenta, 0);

    ASSERT_TRUE(
        run.save("sRGB.frag", withLineBeforeLastBrace(presentation, "gl_FragColor = vec4(1.0, 0.0, 1.0, 1.0);"), true));
    Region magenta = compareQuarter(screenshot(run.window), nullptr);
    EXPECT_GT(magenta.magenta, magenta.pixels * 9 / 10);

    ASSERT_TRUE(run.save("sRGB.frag", breakLine(presentation, 4), false));
    std::string log = run.process.log();
    EXPECT_NE(log.find("./data/sRGB.frag:4: "), std::string::npos)
        << log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
    // A good save of another file afterwards is drawn: frames went on with the last good program.
    ASSERT_TRUE(run.save("sync_flash.track", readWholeFile(dataFile("sync_flash.track")), true));
    Region kept = compareQuarter(screenshot(run.window), nullptr);
    EXPECT_GT(kept.magenta, kept.pixels * 9 / 10);

    ASSERT_TRUE(run.save("sRGB.frag", presentation, true));
    EXPECT_EQ(compareQuarter(screenshot(run.window), nullptr).magenta, 0);
    EXPECT_EQ(run.process.log().find("GL ERROR"), std::string::npos);
    EXPECT_EQ(run.finish(), 0);
}

//----------------------------------------------------------------------------------
// Meshes and textures
//----------------------------------------------------------------------------------
std::string solidTga(int side, unsigned char r, unsigned char g, unsigned char b)
{
    unsigned char header[18] = {0, 0,  2, 0, 0, 0, 0, 0, 0, 0, 0, 0, (unsigned char)side, 0, (unsigned char)side,
                                0, 24, 0};
    std::string bytes((const char*)header, sizeof header);
    for (int i = 0; i < side * side; ++i) {
        bytes.push_back((char)b);
        bytes.push_back((char)g);
        bytes.push_back((char)r);
    }
    return bytes;
}

TEST(LiveReloadRun, MeshesAndTexturesReplacedOnDiskShowUpProcessedAsAtStartUp)
{
    if (!haveDisplayTools())
        GTEST_SKIP() << "needs a display, xdotool and ImageMagick's import";
    ReloadRun run;
    ASSERT_TRUE(run.start("reload_mesh", {"--size", "640x360", "--windowed", "--start", "20"}));
    ASSERT_TRUE(run.pause());
    // The frame after the pause, drawn again and again at the same moment.
    ASSERT_TRUE(run.save("sync_flash.track", readWholeFile(dataFile("sync_flash.track")), true));
    Picture still = screenshot(run.window);
    ASSERT_GT(still.width, 0);

    // The same bytes saved again: the dancer of this scene is welded and scaled as at start-up,
    // or it would not look the same.
    for (const char* dancer : {"Casual17_B_0.baf", "Casual17_C_0.baf", "Casual17_D_0.baf", "thecity.bof"}) {
        SCOPED_TRACE(dancer);
        ASSERT_TRUE(run.save(dancer, readWholeFile(dataFile(dancer)), true));
        EXPECT_EQ(compareQuarter(screenshot(run.window), &still).changed, 0);
    }

    // The city's colour map all red.
    ASSERT_TRUE(run.save("thecity_col.tga", solidTga(8, 255, 0, 0), true));
    Picture red = screenshot(run.window);
    EXPECT_GT(compareQuarter(red, nullptr).red, compareQuarter(still, nullptr).red + 100);

    // The city one small triangle: most of the quarter changes.
    ASSERT_TRUE(run.save("thecity.bof", "BOF1 3 1 0 0 0\n0 0 0 0 0 0\n1 1 0 0 0 1\n2 0 1 0 1 1\n0 0 1 2\n", true));
    Region gone = compareQuarter(screenshot(run.window), &red);
    EXPECT_GT(gone.changed, gone.pixels / 4);

    // A mesh whose counts do not match what it holds, and an empty texture: nothing changes.
    Picture last = screenshot(run.window);
    ASSERT_TRUE(run.save("Casual17_C_0.baf", "BAF1 900 10 2 0 0 0\n0 0 0 0 0 0\n", false));
    ASSERT_TRUE(run.save("thecity_col.tga", "", false));
    ASSERT_TRUE(run.save("sync_flash.track", readWholeFile(dataFile("sync_flash.track")), true));
    EXPECT_EQ(compareQuarter(screenshot(run.window), &last).changed, 0);
    // Each reload replaced what it reloaded: as many GL objects as after the first.
    std::vector<std::string> counts = objectCounts(run.process.log());
    ASSERT_FALSE(counts.empty());
    for (const std::string& count : counts)
        EXPECT_EQ(count, counts[0]);
    EXPECT_EQ(run.process.log().find("GL ERROR"), std::string::npos);
    EXPECT_EQ(run.finish(), 0);
}

//----------------------------------------------------------------------------------
// Sources under content/
//----------------------------------------------------------------------------------
// Line n (1-based) of the text, without its line feed.
int lineNumberOf(const std::string& text, const std::string& line)
{
    size_t at = text.find("\n" + line + "\n");
    return at == std::string::npos ? -1 : countOf(text.substr(0, at + 1), "\n") + 1;
}

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    size_t at = text.find(from);
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

TEST(LiveReloadRun, ASavedSourceGoesThroughTheGeneratorAndShowsTheNewCutOrLook)
{
    if (!haveDisplayTools())
        GTEST_SKIP() << "needs a display, xdotool and ImageMagick's import";
    const std::string content = scratchPath("reload_content_sources");
    ASSERT_EQ(std::system(("cp -r " TEST_FIXTURES "/../../content " + content).c_str()), 0);
    ReloadRun run;
    ASSERT_TRUE(run.start("reload_content", {"--size", "640x360", "--windowed", "--start", "20"},
                          {"TANVELO_CONTENT_DIR=" + content}, {"*.track", "*.frag", "*.vert", "*.vs", "*.fs"}));
    ASSERT_NE(run.process.log().find("live reload: watching <"), std::string::npos);
    ASSERT_TRUE(run.pause());
    ASSERT_TRUE(run.save("sync_flash.track", readWholeFile(dataFile("sync_flash.track")), true));
    Picture city = screenshot(run.window);

    // Row 48 of scene 2 becomes the TVs alone: another picture altogether.
    const std::string choreography = readWholeFile(content + "/choreography.txt");
    const std::string cut = replaced(choreography, "\n   32    2  hold", "\n   32   11  hold");
    ASSERT_NE(cut, choreography);
    saveFile(content + "/choreography.txt", cut);
    ASSERT_TRUE(waitUntil(run.process, 60000,
                          [&] { return run.process.log().find("choreography.txt> on screen") != std::string::npos; }));
    EXPECT_NE(readWholeFile(run.path("sync_scene.track")), readWholeFile(dataFile("sync_scene.track")));
    Picture tvs = screenshot(run.window);
    Region changed = compareQuarter(tvs, &city);
    EXPECT_GT(changed.changed, changed.pixels / 4);

    // A line the choreography's compiler refuses: the message names it, the cut stays.
    int line = lineNumberOf(cut, "length 360") + 1;
    ASSERT_GT(line, 1);
    std::string before = run.process.log();
    saveFile(content + "/choreography.txt", replaced(cut, "length 360\n", "length 360\ntrack nosuch\n"));
    ASSERT_TRUE(waitUntil(run.process, 60000,
                          [&] { return objectCounts(run.process.log()).size() > objectCounts(before).size(); }));
    std::string log = run.process.log();
    EXPECT_NE(log.find("choreography.txt:" + std::to_string(line) + ": ", before.size()), std::string::npos)
        << log.substr(before.size());
    ASSERT_TRUE(run.save("sync_flash.track", readWholeFile(dataFile("sync_flash.track")), true));
    EXPECT_EQ(compareQuarter(screenshot(run.window), &tvs).changed, 0);

    // A shader source: the generator copies it into the data folder, the program is relinked.
    const std::string presentation = readWholeFile(content + "/sRGB.frag");
    saveFile(content + "/sRGB.frag", withLineBeforeLastBrace(presentation, "gl_FragColor = vec4(1.0, 0.0, 1.0, 1.0);"));
    ASSERT_TRUE(waitUntil(run.process, 60000,
                          [&] { return run.process.log().find("sRGB.frag> on screen") != std::string::npos; }));
    Region magenta = compareQuarter(screenshot(run.window), nullptr);
    EXPECT_GT(magenta.magenta, magenta.pixels * 9 / 10);

    // An error in a source that includes a piece, and one in the piece: each named where it is
    // under content/, not where it ended up in the generated file.
    struct Broken {
        const char* file;
        int line;
    } broken[] = {{"PBR_light.frag", 7}, {"PBR_world.glsl", 4}};
    for (const Broken& b : broken) {
        SCOPED_TRACE(b.file);
        const std::string path = content + "/" + b.file;
        const std::string source = readWholeFile(path);
        before = run.process.log();
        saveFile(path, breakLine(source, b.line));
        ASSERT_TRUE(waitUntil(run.process, 60000, [&] {
            return run.process.log().find("kept the last good state", before.size()) != std::string::npos;
        }));
        log = run.process.log();
        EXPECT_NE(log.find(path + ":" + std::to_string(b.line) + ": ", before.size()), std::string::npos)
            << log.substr(before.size());
        saveFile(path, source);
        ASSERT_TRUE(waitUntil(run.process, 60000, [&] {
            return countOf(run.process.log().substr(before.size()), std::string(b.file) + "> on screen") > 0;
        }));
    }
    EXPECT_EQ(run.process.log().find("GL ERROR"), std::string::npos);
    EXPECT_EQ(run.finish(), 0);
}

//----------------------------------------------------------------------------------
// Many saves
//----------------------------------------------------------------------------------
TEST(LiveReloadRun, TwoHundredGoodAndBrokenSavesLeaveItRunningWithoutLeaks)
{
    if (!haveDisplayTools())
        GTEST_SKIP() << "needs a display, xdotool and ImageMagick's import";
    ReloadRun run;
    // The strip: a frame that costs little, so the saves follow each other quickly.
    ASSERT_TRUE(run.start("reload_many", {"--size", "128x72", "--windowed", "--start", "112"}));
    const std::string presentation = readWholeFile(dataFile("sRGB.frag"));
    for (int i = 0; i < 200; ++i) {
        bool good = i % 2 == 0;
        ASSERT_TRUE(run.save("sRGB.frag", good ? presentation : breakLine(presentation, 4), good)) << "save " << i;
    }
    std::string log = run.process.log();
    std::vector<std::string> counts = objectCounts(log);
    ASSERT_EQ(counts.size(), 200u);
    for (size_t i = 1; i < counts.size(); ++i)
        ASSERT_EQ(counts[i], counts[0]) << "after save " << i;
    EXPECT_EQ(countOf(log, "kept the last good state"), 100);
    EXPECT_EQ(countOf(log, "\n./data/sRGB.frag:4: error: "),
              100 *
                  countOf(log.substr(0, log.find("kept the last good state") + 200), "\n./data/sRGB.frag:4: error: "));
    EXPECT_EQ(log.find("GL ERROR"), std::string::npos);
    EXPECT_EQ(run.finish(), 0);
}

} // namespace
