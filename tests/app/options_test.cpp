#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/options.h"

namespace {

OptionsResult parse(std::vector<std::string> args, Options* o, std::string* out = nullptr, std::string* err = nullptr)
{
    args.insert(args.begin(), "tanvelo");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    OptionsResult result = parseOptions((int)args.size(), argv.data(), o);
    std::string capturedOut = testing::internal::GetCapturedStdout();
    std::string capturedErr = testing::internal::GetCapturedStderr();
    if (out)
        *out = capturedOut;
    if (err)
        *err = capturedErr;
    return result;
}

} // namespace

TEST(Options, ValidCommandLines)
{
    struct Case {
        std::vector<std::string> args;
        int skipDialog, width, height, windowed;
    } cases[] = {
        {{}, 0, 0, 0, 1},
        {{"--size", "640x360", "--windowed"}, 1, 640, 360, 1},
        {{"--fullscreen", "--size", "1920x1080"}, 1, 1920, 1080, 0},
        {{"--size", "1280x720"}, 1, 1280, 720, 1},
        {{"--fullscreen"}, 1, 0, 0, 0},
        {{"--fullscreen", "--windowed"}, 1, 0, 0, 1},
        {{"--size", "1x16384"}, 1, 1, 16384, 1},
    };
    for (const Case& c : cases) {
        std::string trace;
        for (const std::string& a : c.args)
            trace += a + " ";
        SCOPED_TRACE(trace);
        Options o = {9, 9, 9, 9};
        std::string err;
        EXPECT_EQ(parse(c.args, &o, nullptr, &err), OPTIONS_RUN);
        EXPECT_EQ(err, "");
        EXPECT_EQ(o.skipDialog, c.skipDialog);
        EXPECT_EQ(o.width, c.width);
        EXPECT_EQ(o.height, c.height);
        EXPECT_EQ(o.windowed, c.windowed);
    }
}

TEST(Options, MalformedOptionsPrintUsageOnStderr)
{
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--size"}, "tanvelo: --size needs a value\n"},
        {{"--size", "640"}, "tanvelo: bad window size '640' (expected WxH, e.g. 1280x720)\n"},
        {{"--size", "x360"}, "bad window size 'x360'"},
        {{"--size", "640x"}, "bad window size '640x'"},
        {{"--size", "0x360"}, "bad window size '0x360'"},
        {{"--size", "-640x360"}, "bad window size '-640x360'"},
        {{"--size", "640x360x2"}, "bad window size '640x360x2'"},
        {{"--size", " 640x360"}, "bad window size ' 640x360'"},
        {{"--size", "99999x100"}, "bad window size '99999x100'"},
        {{"--size", "99999999999999999999x100"}, "bad window size"},
        {{"--size", "640X360"}, "bad window size '640X360'"},
        {{"--windowed", "--bogus"}, "tanvelo: unknown option '--bogus'\n"},
        {{"demo.mp3"}, "tanvelo: unknown option 'demo.mp3'\n"},
        {{"-h"}, "unknown option '-h'"},
    };
    for (const Case& c : cases) {
        Options o;
        std::string out, err;
        EXPECT_EQ(parse(c.args, &o, &out, &err), OPTIONS_ERROR) << c.message;
        EXPECT_EQ(out, "");
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_NE(err.find("usage: tanvelo [options]\n"), std::string::npos) << err;
    }
}

TEST(Options, HelpListsEveryOptionOnStdout)
{
    Options o;
    std::string out, err;
    EXPECT_EQ(parse({"--windowed", "--help", "--bogus"}, &o, &out, &err), OPTIONS_DONE);
    EXPECT_EQ(err, "");
    EXPECT_EQ(out.rfind("usage: tanvelo [options]\n", 0), 0u);
    for (const char* option : {"--size WxH", "--windowed", "--fullscreen", "--help"})
        EXPECT_NE(out.find("  " + std::string(option) + " "), std::string::npos) << option;
}
