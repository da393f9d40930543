// A capture split into pieces: the split itself, and the real player rendering pieces in
// several processes, which must give exactly the files of one process.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "app/options.h"
#include "capture/jobs.h"
#include "capture/pieces.h"
#include "support/tanvelo_process.h"

namespace {

const char* const SMALL = "256x144";

bool haveDisplay()
{
    return std::getenv("DISPLAY") != nullptr;
}

// Every decoded frame of a video (picture and sound) as one hash per line.
std::string decodedFrameHashes(const std::string& video)
{
    // framemd5 prints stream, dts, pts, duration, size and hash for each frame, after header lines
    // that begin with '#'. Only the stream number and the hash are kept, so two videos compare
    // equal when their decoded content does, whatever their timestamps.
    return shellOutput("ffmpeg -v error -i '" + video + "' -f framemd5 - | grep -v '^#' | cut -d, -f1,6");
}

// Names that begin with a dot are left out, which covers "." and "..". A folder that cannot be
// opened gives the same empty list as an empty one, so a check for leftovers means something only
// if the folder was made first.
std::vector<std::string> folderEntries(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* entry = readdir(d))
            if (entry->d_name[0] != '.')
                names.push_back(entry->d_name);
        closedir(d);
    }
    return names;
}

// The processes below pid (children, grandchildren, ...), from /proc.
std::set<pid_t> descendants(pid_t pid)
{
    // The root is in the set from the start so that its direct children match; it is taken out
    // again before returning.
    std::set<pid_t> found = {pid};
    // /proc may list a grandchild before its parent, and one pass would then miss it. Passes
    // repeat until one adds nothing.
    for (bool grew = true; grew;) {
        grew = false;
        for (const std::string& name : folderEntries("/proc")) {
            // atoi gives 0 for entries that are not processes, such as "self", and these are
            // skipped along with pids already found.
            pid_t p = (pid_t)std::atoi(name.c_str());
            if (p <= 0 || found.count(p))
                continue;
            std::string stat = readWholeFile("/proc/" + name + "/stat");
            // The command name stands in parentheses and may itself hold spaces or ')', so parsing
            // starts after the last one: "12 (a) b) S 7" gives state S and parent 7. Text with no
            // ')' is skipped, as when the process ended after the listing.
            size_t close = stat.rfind(')');
            int parent = 0;
            char state = 0;
            if (close != std::string::npos && std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2 &&
                found.count(parent)) {
                found.insert(p);
                grew = true;
            }
        }
    }
    found.erase(pid);
    return found;
}

// Alive and not a zombie waiting for its parent.
bool processRuns(pid_t pid)
{
    std::string stat = readWholeFile("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    // The state letter comes two characters after the ')', behind a space. Text too short to hold
    // it counts as not running.
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

} // namespace

TEST(Pieces, ContiguousWholeGroupsCoverTheSpan)
{
    struct Case {
        int total, group, n;
        std::vector<int> firsts; // where each piece begins; the last ends at total
    } cases[] = {
        {12, 1, 3, {0, 4, 8}},
        {10, 1, 3, {0, 3, 6}},
        {12, 4, 3, {0, 4, 8}},
        // 4530 frames in keyframe seconds of 30: 151 seconds in 4 pieces.
        {4530, 30, 4, {0, 1110, 2250, 3390}},
        // The last group may be short; it stays in the last piece.
        {13, 4, 2, {0, 8}},
        // More pieces than groups: the extra ones are empty.
        {8, 4, 3, {0, 0, 4}},
        {1, 1, 1, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.total) + " frames, group " + std::to_string(c.group) + ", " +
                     std::to_string(c.n) + " pieces");
        int previousEnd = 0;
        for (int k = 1; k <= c.n; ++k) {
            int first = -1, end = -1;
            // Pieces count from 1 and end is exclusive. For 4530 frames there are 151 groups;
            // piece 2 of 4 begins at group 151 * 1 / 4 = 37, rounded down, which is frame 1110.
            // The -1 values make the checks fail if an output is not set.
            pieceFrames(c.total, c.group, k, c.n, &first, &end);
            EXPECT_EQ(first, c.firsts[k - 1]) << "piece " << k;
            // Beginning where the previous piece ended rules out both gaps and overlaps.
            EXPECT_EQ(first, previousEnd) << "piece " << k;
            // Equality is allowed because a piece may be empty, like the first one of 8 frames in
            // groups of 4 over 3 pieces.
            EXPECT_LE(first, end);
            EXPECT_EQ(first % c.group, 0);
            previousEnd = end;
        }
        EXPECT_EQ(previousEnd, c.total);
    }
}

TEST(Pieces, DefaultJobsFollowTheCores)
{
    // One and two cores must both give a single process; above that only the growth and the upper
    // limit are fixed, not exact numbers.
    EXPECT_EQ(defaultCaptureJobs(1), 1);
    EXPECT_EQ(defaultCaptureJobs(2), 1);
    EXPECT_GE(defaultCaptureJobs(16), defaultCaptureJobs(4));
    EXPECT_LE(defaultCaptureJobs(256), MAX_CAPTURE_JOBS);
}

TEST(Pieces, ConcatListQuotesEveryName)
{
    const std::string files[] = {"/tmp/a.mp4", "/tmp/it's.mp4"};
    // Inside single quotes a quote cannot be escaped, so the name's quote becomes '\'': close,
    // escaped quote, open again.
    EXPECT_EQ(concatList(files, 2), "ffconcat version 1.0\nfile '/tmp/a.mp4'\nfile '/tmp/it'\\''s.mp4'\n");
}

// Spans across scene changes (balls to the TVs at 73.8 s; the TVs to the city at 80.6 s),
// so that pieces begin inside a scene and after one.
TEST(CaptureJobs, ParallelRunsGiveTheFilesOfOneProcess)
{
    ASSERT_TRUE(haveDisplay()) << "needs a display (./test.sh provides one)";
    ASSERT_FALSE(shellOutput("command -v ffmpeg").empty()) << "needs ffmpeg (scripts/install-deps.sh)";
    // 3 seconds at 4 frames each are 12 frames, 4 per piece. Piece 2 begins at 73.5 s, just before
    // the scene change, and piece 3 at 74.5 s, after it.
    const std::vector<std::string> span = {"--from", "72.5", "--to", "75.5", "--fps", "4", "--size", SMALL};
    std::vector<std::string> single = span, parallel = span;
    single.insert(single.end(), {"--capture", "frames", "--jobs", "1"});
    parallel.insert(parallel.end(), {"--capture", "frames", "--jobs", "3"});
    // Pieces begin at 79, 80 and 81 s, so the change at 80.6 s falls inside the second.
    std::vector<std::string> video = {"--from", "79", "--to", "82", "--fps", "4", "--size", SMALL, "--video", "v.mp4"};
    std::vector<std::string> singleVideo = video, parallelVideo = video;
    singleVideo.insert(singleVideo.end(), {"--jobs", "1"});
    // More jobs than keyframe seconds: three pieces of one second each.
    parallelVideo.insert(parallelVideo.end(), {"--jobs", "5"});

    std::string tmp = scratchPath("jobs_tmp");
    mkdir(tmp.c_str(), 0755);
    TanveloProcess a = startTanvelo("single", single);
    TanveloProcess b = startTanvelo("parallel", parallel, {"TMPDIR=" + tmp});
    TanveloProcess c = startTanvelo("single_video", singleVideo);
    TanveloProcess d = startTanvelo("parallel_video", parallelVideo, {"TMPDIR=" + tmp});
    for (TanveloProcess* p : {&a, &b, &c, &d})
        ASSERT_EQ(waitForTanvelo(*p, 180000), 0) << p->err();

    std::string x = a.file("frames"), y = b.file("frames");
    for (int i = 0; i < 12; ++i) {
        std::string frame = captureFramePath(y, i);
        // Checked before the comparison, since two empty files would match and prove nothing.
        ASSERT_GT(fileSize(frame), 0) << frame;
        EXPECT_EQ(readWholeFile(captureFramePath(x, i)), readWholeFile(frame)) << frame;
    }
    EXPECT_EQ(fileSize(captureFramePath(y, 12)), -1);
    EXPECT_EQ(readWholeFile(x + "/audio.wav"), readWholeFile(y + "/audio.wav"));
    std::string log = b.log();
    EXPECT_NE(log.find("--- piece 3 of 3: frames 8 to 11 ---\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Captured 12 frames and their music to frames\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;

    std::string one = decodedFrameHashes(c.file("v.mp4")), joined = decodedFrameHashes(d.file("v.mp4"));
    // Twelve pictures plus at least one sound frame; this also keeps two empty outputs from
    // passing as equal.
    EXPECT_GT(std::count(one.begin(), one.end(), '\n'), 12) << one;
    EXPECT_EQ(one, joined);
    EXPECT_NE(d.log().find("--- piece 3 of 3: frames 8 to 11 ---\n"), std::string::npos) << d.log();
    EXPECT_NE(d.log().find("Video of 12 frames written to v.mp4\n"), std::string::npos) << d.log();
    EXPECT_TRUE(folderEntries(tmp).empty()) << "temporary files left in " << tmp;
}

TEST(CaptureJobs, AFailingPieceFailsTheRunWithItsMessage)
{
    ASSERT_TRUE(haveDisplay()) << "needs a display (./test.sh provides one)";
    // A folder where the second piece's first frame should go: that piece cannot write it.
    std::string dir = scratchPath("failing");
    mkdir(dir.c_str(), 0755);
    mkdir((dir + "/frames").c_str(), 0755);
    // 4 frames over 2 jobs give frames 0 to 1 and 2 to 3, so frame 2 is the first of piece 2. The
    // folder has to be in place before the run starts.
    mkdir(captureFramePath(dir + "/frames", 2).c_str(), 0755);
    std::string tmp = scratchPath("failing_tmp");
    mkdir(tmp.c_str(), 0755);
    TanveloProcess p = startTanvelo(
        "failing", {"--capture", "frames", "--from", "10", "--to", "11", "--fps", "4", "--size", SMALL, "--jobs", "2"},
        {"TMPDIR=" + tmp});
    EXPECT_EQ(waitForTanvelo(p, 120000), 1) << p.err();
    EXPECT_NE(p.err().find("tanvelo: piece 2 of 2 (frames 2 to 3) failed with exit code 1:\n"), std::string::npos)
        << p.err();
    EXPECT_NE(p.err().find("ERROR: could not write "), std::string::npos) << p.err();
    EXPECT_EQ(fileSize(p.file("frames/audio.wav")), -1);
    EXPECT_TRUE(folderEntries(tmp).empty()) << "temporary files left in " << tmp;
}

// Escape in any piece's window.
void pressEscapeInAPiece(const std::set<pid_t>& pieces)
{
    // The set also holds processes without a window, such as ffmpeg, so each pid is tried until
    // one has a window. One key press is enough: the caller expects the other pieces to end too.
    for (pid_t pid : pieces) {
        std::string window = shellOutput("xdotool search --all --onlyvisible --pid " + std::to_string(pid) +
                                         " --name '^TANVELO Engine V.0.1$'");
        if (!window.empty()) {
            sendKeyToWindow(window.substr(0, window.find('\n')), "Escape");
            return;
        }
    }
    ADD_FAILURE() << "no piece's window found";
}

TEST(CaptureJobs, CtrlCOrEscapeStopsEveryPieceAndLeavesNoTemporaryFile)
{
    ASSERT_TRUE(haveDisplay()) << "needs a display (./test.sh provides one)";
    ASSERT_FALSE(shellOutput("command -v xdotool").empty()) << "needs xdotool";
    struct Case {
        const char* name;
        bool escape;
        int code;
        // 128 plus the signal number is the shell's convention for a program ended by a signal,
        // here 130.
        const char* message;
    } cases[] = {
        {"ctrl_c", false, 128 + SIGINT, "tanvelo: stopped; every piece ended"},
        {"escape", true, 1, "stopped after"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string tmp = scratchPath(std::string(c.name) + "_tmp");
        mkdir(tmp.c_str(), 0755);
        // 1000 frames per second of demo time: far more than the pieces render before the stop.
        TanveloProcess p = startTanvelo(c.name,
                                        {"--capture", "frames", "--video", "v.mp4", "--from", "30", "--to", "60",
                                         "--fps", "1000", "--size", SMALL, "--jobs", "3"},
                                        {"TMPDIR=" + tmp});
        std::string frames = p.file("frames");
        // Every piece has written a frame (and runs its ffmpeg).
        ASSERT_TRUE(waitUntil(p, 120000, [&] {
            // 30 seconds at 1000 frames each are 30000 frames, so the three pieces begin at 0,
            // 10000 and 20000.
            return fileSize(captureFramePath(frames, 0)) > 0 && fileSize(captureFramePath(frames, 10000)) > 0 &&
                   fileSize(captureFramePath(frames, 20000)) > 0;
        })) << p.err();
        // Collected before the stop, because afterwards ended or orphaned processes could no
        // longer be traced from the parent.
        std::set<pid_t> below = descendants(p.pid);
        EXPECT_GE(below.size(), 6u) << "three pieces and their ffmpeg";
        // The signal goes to the parent process alone, not to the whole group as a terminal's
        // Ctrl-C does, so the pieces end only if the parent sees to it.
        if (c.escape)
            pressEscapeInAPiece(below);
        else
            kill(p.pid, SIGINT);
        EXPECT_EQ(waitForTanvelo(p, 30000), c.code) << p.err();
        EXPECT_NE(p.err().find(c.message), std::string::npos) << p.err();
        for (pid_t child : below)
            EXPECT_FALSE(processRuns(child)) << "process " << child << " still runs";
        EXPECT_TRUE(folderEntries(tmp).empty()) << "temporary files left in " << tmp;
        EXPECT_EQ(fileSize(p.file("v.mp4")), -1);
    }
}
