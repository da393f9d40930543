/*
 * Feeds command lines to parseOptions and checks three results together: the returned code, the
 * fields of Options and the text printed. The tests go through parse, which builds an argv as main
 * would get it and captures both output streams around the call. Tables of cases drive most tests:
 * accepted lines are compared field by field, refused ones must put their message and the usage
 * text on stderr and leave stdout empty. An Options filled here holds pointers into the shared
 * parsedArgs, so its strings must be checked before the next parse.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/options.h"

namespace {

// Options point into argv (main's lives for the whole run), so the last parse's arguments
// are kept alive until the next one.
std::vector<std::string> parsedArgs;

// Takes args by value because it adds the program name and then moves the strings into parsedArgs.
// out and err may be null when a test does not care about that stream.
OptionsResult parse(std::vector<std::string> args, Options* o, std::string* out = nullptr, std::string* err = nullptr)
{
    // Slot 0 of argv is the program name, so the first real argument stands at index 1, as it does
    // for main.
    args.insert(args.begin(), "tanvelo");
    // The move has to come before the pointers are taken: argv must point at the strings that
    // outlive this call. It also drops the strings of the previous parse, so captureDir and
    // videoFile of an earlier Options dangle from here on.
    parsedArgs = std::move(args);
    std::vector<char*> argv;
    for (std::string& a : parsedArgs)
        argv.push_back(a.data());
    // C promises main that argv[argc] is null, and the same holds here. The terminator is not
    // counted: {"--fps", "30"} gives an argc of 3 and an argv of 4 pointers.
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    OptionsResult result = parseOptions((int)parsedArgs.size(), argv.data(), o);
    // Both captures are ended even when the caller wants neither text. GoogleTest allows one
    // capture per stream at a time, so one left open would abort the next parse.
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
    // A size of 0 x 0 stands for no --size given, and windowed is 1 unless --fullscreen asks
    // otherwise. Any option in this table sets skipDialog, while the empty line leaves it 0. Of
    // --fullscreen and --windowed the later one wins, so the pair in that order expects windowed
    // 1.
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
        // The four fields start at 9, a value no case expects, so a field that parseOptions leaves
        // unwritten fails the comparison. The empty command line relies on this most, as its 0, 0,
        // 0, 1 must come from the defaults.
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
    // The sizes cover what a loose number reader lets through: scanf or strtol would skip the
    // leading space, take the minus sign and stop quietly before a trailing x2. The twenty nines
    // exceed even a 64-bit integer, so overflow has to be noticed rather than wrapped into some
    // valid width.
    struct Case {
        std::vector<std::string> args;
        // Searched for anywhere in stderr. Entries with the program name and the newline pin the
        // whole line, shorter ones just the part that differs.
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
        // After OPTIONS_ERROR the fields of o are not looked at; the code and the two streams are
        // the whole result.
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
    // --help ends the parse where it stands: the --bogus behind it would be an error by itself,
    // yet the result is OPTIONS_DONE and stderr stays empty.
    EXPECT_EQ(parse({"--windowed", "--help", "--bogus"}, &o, &out, &err), OPTIONS_DONE);
    EXPECT_EQ(err, "");
    // rfind with position 0 can match at the very start alone, which makes this a starts-with
    // test.
    EXPECT_EQ(out.rfind("usage: tanvelo [options]\n", 0), 0u);
    // Each name is looked up with two spaces before it and one after, so it must stand as an entry
    // of the list; a mention inside some sentence would not do.
    for (const char* option : {"--size WxH", "--windowed", "--fullscreen", "--start SECONDS", "--capture DIR",
                               "--video FILE", "--fps N", "--from SECONDS", "--to SECONDS", "--edit", "--help"})
        EXPECT_NE(out.find("  " + std::string(option) + " "), std::string::npos) << option;
}

TEST(Options, SeekingAndCaptureCommandLines)
{
    // Unset values have their own marks: null for dir and video, 0 for fps without a capture, -1
    // for an open end. With a capture the size becomes 1280 x 720 and fps 30 unless given. --start
    // and --edit alone leave skipDialog at 0, so they do not count as a choice of window.
    struct Case {
        std::vector<std::string> args;
        double start;
        const char* dir;
        const char* video;
        int fps;
        double from, to;
        int width, height, skipDialog;
    } cases[] = {
        {{"--start", "42.5"}, 42.5, nullptr, nullptr, 0, 0.0, -1.0, 0, 0, 0},
        {{"--start", "0", "--size", "800x450"}, 0.0, nullptr, nullptr, 0, 0.0, -1.0, 800, 450, 1},
        // A capture needs no dialog: 1280 x 720 at 30 fps from 0 unless told otherwise.
        {{"--capture", "out"}, 0.0, "out", nullptr, 30, 0.0, -1.0, 1280, 720, 1},
        {{"--capture", "out", "--fps", "2", "--from", "10", "--to", "12.25", "--size", "160x90"},
         0.0,
         "out",
         nullptr,
         2,
         10.0,
         12.25,
         160,
         90,
         1},
        {{"--video", "a b.mp4", "--fps", "1000"}, 0.0, nullptr, "a b.mp4", 1000, 0.0, -1.0, 1280, 720, 1},
        {{"--video", "v.mp4", "--capture", "d"}, 0.0, "d", "v.mp4", 30, 0.0, -1.0, 1280, 720, 1},
        // --start is where a capture begins unless --from says otherwise.
        {{"--start", "7", "--capture", "d"}, 7.0, "d", nullptr, 30, 7.0, -1.0, 1280, 720, 1},
        {{"--edit", "--start", "3"}, 3.0, nullptr, nullptr, 0, 0.0, -1.0, 0, 0, 0},
        {{"--start", "7", "--from", "3", "--capture", "d"}, 7.0, "d", nullptr, 30, 3.0, -1.0, 1280, 720, 1},
        {{"--capture", "d", "--from", "0.5", "--to", "0.5000001"}, 0.0, "d", nullptr, 30, 0.5, 0.5000001, 1280, 720, 1},
    };
    for (const Case& c : cases) {
        std::string trace;
        for (const std::string& a : c.args)
            trace += a + " ";
        SCOPED_TRACE(trace);
        Options o;
        std::string err;
        // Stops the test at the first refused line, since the fields compared below mean nothing
        // without OPTIONS_RUN.
        ASSERT_EQ(parse(c.args, &o, nullptr, &err), OPTIONS_RUN) << err;
        // Exact comparison of doubles is intended. 42.5 and 12.25 are exact in binary, but
        // 0.5000001 is not, so that case passes only if the parser rounds the text as the compiler
        // rounds the literal.
        EXPECT_EQ(o.startSeconds, c.start);
        // EXPECT_STREQ takes two null pointers as equal and reports null against a string as a
        // plain failure, so the cases without a folder need no branch.
        EXPECT_STREQ(o.captureDir, c.dir);
        EXPECT_STREQ(o.videoFile, c.video);
        EXPECT_EQ(isCaptureRun(&o), c.dir || c.video);
        EXPECT_EQ(o.fps, c.fps);
        EXPECT_EQ(o.fromSeconds, c.from);
        EXPECT_EQ(o.toSeconds, c.to);
        EXPECT_EQ(o.width, c.width);
        EXPECT_EQ(o.height, c.height);
        EXPECT_EQ(o.skipDialog, c.skipDialog);
        // No line of this table has --fullscreen, so one constant serves for all cases.
        EXPECT_EQ(o.windowed, 1);
        // The expected flag is derived from the arguments, which saves a column that would be 0 in
        // all but one case.
        EXPECT_EQ(o.edit, std::find(c.args.begin(), c.args.end(), "--edit") != c.args.end());
    }
}

TEST(Options, PiecesOfACapture)
{
    struct Case {
        std::vector<std::string> args;
        // 0 means not given for all four. Pieces are numbered from 1, so 1/1 and 4096/4096 are the
        // two ends of the accepted range. At most one of jobs, piece and join is set, as the
        // parser refuses them together.
        int jobs, pieceIndex, pieceCount, joinCount;
    } cases[] = {
        {{"--capture", "d"}, 0, 0, 0, 0},
        {{"--capture", "d", "--jobs", "1"}, 1, 0, 0, 0},
        {{"--video", "v.mp4", "--jobs", "64"}, 64, 0, 0, 0},
        {{"--video", "v.mp4", "--jobs", "auto"}, CAPTURE_JOBS_AUTO, 0, 0, 0},
        {{"--capture", "d", "--piece", "1/1"}, 0, 1, 1, 0},
        {{"--video", "v.mp4", "--piece", "4096/4096"}, 0, 4096, 4096, 0},
        {{"--video", "v.mp4", "--join", "3"}, 0, 0, 0, 3},
    };
    for (const Case& c : cases) {
        Options o;
        std::string err;
        ASSERT_EQ(parse(c.args, &o, nullptr, &err), OPTIONS_RUN) << err;
        EXPECT_EQ(o.jobs, c.jobs) << err;
        EXPECT_EQ(o.pieceIndex, c.pieceIndex);
        EXPECT_EQ(o.pieceCount, c.pieceCount);
        EXPECT_EQ(o.joinCount, c.joinCount);
    }
}

TEST(Options, BadSeekingAndCaptureValues)
{
    // The times include words that strtod would accept, such as nan, inf, 1e300 and the 12 of 12s,
    // so a bare conversion is not enough to pass. With --start 9 and --to 4 the range is refused
    // because the capture begins at 9; 5 to 5 is refused too, as the end must be strictly later.
    // The rest are options that need a capture, or that exclude each other.
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--start", "-1"}, "tanvelo: bad time '-1' for --start (expected seconds, e.g. 42.5)\n"},
        {{"--start", "1,5"}, "bad time '1,5' for --start"},
        {{"--start", "abc"}, "bad time 'abc' for --start"},
        {{"--start", ""}, "bad time '' for --start"},
        {{"--start", "12s"}, "bad time '12s' for --start"},
        {{"--start", "nan"}, "bad time 'nan' for --start"},
        {{"--start", "inf"}, "bad time 'inf' for --start"},
        {{"--start", "1e300"}, "bad time '1e300' for --start"},
        {{"--start"}, "tanvelo: --start needs a value\n"},
        {{"--capture", "d", "--fps", "-30"}, "bad frame rate '-30' (expected a whole number from 1 to 1000)"},
        {{"--capture", "d", "--fps", "0"}, "bad frame rate '0'"},
        {{"--capture", "d", "--fps", "29.97"}, "bad frame rate '29.97'"},
        {{"--capture", "d", "--fps", "1001"}, "bad frame rate '1001'"},
        {{"--capture", "d", "--from", "x"}, "bad time 'x' for --from"},
        {{"--capture", "d", "--to", "-2"}, "bad time '-2' for --to"},
        {{"--capture", "d", "--from", "5", "--to", "5"}, "tanvelo: --to must be later than the first captured frame\n"},
        {{"--capture", "d", "--start", "9", "--to", "4"}, "--to must be later than the first captured frame"},
        {{"--capture", ""}, "bad folder name '' for --capture"},
        {{"--video", ""}, "bad file name '' for --video"},
        {{"--capture"}, "tanvelo: --capture needs a value\n"},
        {{"--fps", "30"}, "tanvelo: --fps needs --capture or --video\n"},
        {{"--from", "3"}, "--from needs --capture or --video"},
        {{"--to", "3"}, "--to needs --capture or --video"},
        {{"--capture", "d", "--fullscreen"}, "--fullscreen cannot be combined with --capture or --video"},
        {{"--edit", "--capture", "d"}, "tanvelo: --edit cannot be combined with --capture or --video\n"},
        {{"--video", "v.mp4", "--edit"}, "--edit cannot be combined with --capture or --video"},
        {{"--video", "v.mp4", "--size", "161x90"}, "--size needs an even width and height for --video"},
        {{"--video", "v.mp4", "--size", "160x91"}, "--size needs an even width and height for --video"},
        {{"--jobs", "4"}, "tanvelo: --jobs needs --capture or --video\n"},
        {{"--piece", "1/2"}, "--piece needs --capture or --video"},
        {{"--join", "2"}, "--join needs --capture or --video"},
        {{"--capture", "d", "--jobs", "0"}, "bad job count '0' (expected auto or a whole number from 1 to 64)"},
        {{"--capture", "d", "--jobs", "65"}, "bad job count '65'"},
        {{"--capture", "d", "--jobs", "Auto"}, "bad job count 'Auto'"},
        {{"--capture", "d", "--piece", "3/2"}, "bad piece '3/2' (expected K/N with 1 <= K <= N <= 4096)"},
        {{"--capture", "d", "--piece", "0/2"}, "bad piece '0/2'"},
        {{"--capture", "d", "--piece", "2"}, "bad piece '2'"},
        {{"--capture", "d", "--piece", "1/"}, "bad piece '1/'"},
        {{"--capture", "d", "--piece", "1/4097"}, "bad piece '1/4097'"},
        {{"--video", "v.mp4", "--join", "x"}, "bad piece count 'x' for --join"},
        {{"--video", "v.mp4", "--jobs", "2", "--piece", "1/2"}, "only one of --jobs, --piece and --join can be given"},
        {{"--video", "v.mp4", "--piece", "1/2", "--join", "2"}, "only one of --jobs, --piece and --join"},
    };
    for (const Case& c : cases) {
        Options o;
        std::string out, err;
        EXPECT_EQ(parse(c.args, &o, &out, &err), OPTIONS_ERROR) << c.message;
        // Error text must stay off stdout, so a caller that pipes the output gets nothing to
        // misread.
        EXPECT_EQ(out, "");
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_NE(err.find("usage: tanvelo [options]\n"), std::string::npos) << err;
    }
}
