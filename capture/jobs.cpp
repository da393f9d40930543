/*
 * Renders a capture in several child processes running this same executable, follows them over
 * pipes and combines what they leave behind. runCaptureJobs sizes the pieces and makes a temporary
 * folder, renderPieces forks a child per piece and alternates poll and waitpid until every child
 * has been reaped, and the parent then writes the music and joins the video. The PieceProcess
 * vector carries the state of the children through these steps, and stopSignal, set by the
 * handler, tells them to give up. The folder goes last, because logs, error texts and video pieces
 * are read from it.
 */
#include "capture/jobs.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/clock.h" // Required for: currentMicroseconds
#include "base/file.h"  // Required for: readWholeFile
#include "base/log.h"   // Required for: GL_LOG_FILE, logMessage
#include "capture/capture.h"
#include "capture/pieces.h"

// The pipe may close before the process is reaped or after it, so pid and output each have their
// own value for being gone. Frames run over [first, end), and a complete piece has reported end -
// first of them.
struct PieceProcess {
    pid_t pid;  // 0 once it has been waited for
    int output; // read end of its standard output; -1 once closed
    int first, end;
    int frames; // frames it reported done
    int status; // waitpid status once it ended
    std::string dir;
    std::string pending; // a report line not yet complete
};

static volatile sig_atomic_t stopSignal = 0;

// Only stores the number, as little else is allowed in a handler. renderPieces does the killing on
// its next pass, which poll's time limit puts at most about 200 ms away.
static void onStopSignal(int signal)
{
    stopSignal = signal;
}

int defaultCaptureJobs(int cores)
{
    // Each player's software renderer keeps several cores busy already; past this the pieces
    // only take turns (see BENCHMARKS.md).
    int jobs = cores / 2;
    // 1 core gives 0, raised to 1; 12 cores give 6; 32 cores give 16, lowered to 8.
    return jobs < 1 ? 1 : jobs > 8 ? 8 : jobs;
}

// std::to_chars gives the shortest text that reads back as the same double, whatever the locale,
// so a child is handed the exact span that this process counts with.
static std::string secondsText(double seconds)
{
    char text[32];
    auto [end, error] = std::to_chars(text, text + sizeof text - 1, seconds);
    *(error == std::errc() ? end : text) = '\0';
    return text;
}

// A child changes to its own folder before exec, where a relative path would lead somewhere else.
static std::string absolutePath(const char* path)
{
    std::error_code error;
    std::filesystem::path full = std::filesystem::absolute(path, error);
    return error ? std::string(path) : full.lexically_normal().string();
}

// The piece's player: its own process group (stopped as a whole, ffmpeg included), its own
// folder for demo.log with the data linked in, frame reports on a pipe.
static int startPiece(PieceProcess* piece, const std::vector<std::string>& arguments)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return 0;
    // Every string and the argv array are built before the fork, since the child may not allocate
    // memory.
    std::string data = absolutePath("data");
    std::string link = piece->dir + "/data";
    std::string errorFile = piece->dir + "/stderr.txt";
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    if (symlink(data.c_str(), link.c_str()) != 0) {
        close(ends[0]);
        close(ends[1]);
        return 0;
    }
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        close(ends[0]);
        close(ends[1]);
        return 0;
    }
    if (pid == 0) {
        // Only async-signal-safe calls from here on.
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The death signal covers only a parent that dies after the prctl call. If it died
        // earlier, the child already has another parent, and this comparison catches it.
        if (getppid() != parent)
            _exit(127);
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        signal(SIGHUP, SIG_DFL);
        signal(SIGPIPE, SIG_DFL);
        // The child is in a background process group, which the terminal would stop for reading
        // from it; /dev/null gives an immediate end of file instead.
        int input = open("/dev/null", O_RDONLY);
        int error = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (input < 0 || error < 0 || chdir(piece->dir.c_str()) != 0 || dup2(input, 0) < 0 || dup2(ends[1], 1) < 0 ||
            dup2(error, 2) < 0)
            _exit(127);
        close_range(3, ~0u, 0);
        // execv returns only on failure, and 127 then appears as the exit code of the piece.
        execv(argv[0], argv.data());
        _exit(127);
    }
    // Also here, so that a stop right after the fork finds the group.
    setpgid(pid, pid);
    // The parent has to give up its copy of the write end, or read would never see the end of file
    // and the draining loop in renderPieces would block for good.
    close(ends[1]);
    piece->pid = pid;
    piece->output = ends[0];
    return 1;
}

// Reads what the piece reported: one line with its frame count after each frame.
static void readReports(PieceProcess* piece)
{
    char chunk[256];
    ssize_t n = read(piece->output, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR)
        return;
    if (n <= 0) {
        close(piece->output);
        piece->output = -1;
        return;
    }
    // A read may stop inside a line or take in several: "12\n1" sets 12 and keeps "1", which a
    // later "3\n" completes to 13.
    piece->pending.append(chunk, (size_t)n);
    size_t line;
    while ((line = piece->pending.find('\n')) != std::string::npos) {
        int frames = 0;
        // A line that does not start with a number leaves frames at 0 and changes nothing; smaller
        // counts are ignored too, so progress never runs backwards.
        std::from_chars(piece->pending.data(), piece->pending.data() + line, frames);
        if (frames > piece->frames)
            piece->frames = frames;
        piece->pending.erase(0, line + 1);
    }
}

// A negative pid addresses the child's whole process group. Pieces already reaped must be skipped:
// their number may have been reused, and 0 would address this process's own group.
static void stopPieces(std::vector<PieceProcess>& pieces)
{
    for (PieceProcess& piece : pieces)
        if (piece.pid)
            kill(-piece.pid, SIGKILL);
}

// The piece's own words about its failure: its error lines, else its last line.
static std::string failureMessage(const PieceProcess& piece)
{
    std::string text;
    readWholeFile((piece.dir + "/stderr.txt").c_str(), &text);
    std::string message, last;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        // rfind from position 0 can match only at the start of the line, whereas ERROR counts
        // anywhere in it.
        if (line.find("ERROR") != std::string::npos || line.rfind("tanvelo:", 0) == 0)
            message += "  " + line + "\n";
        if (!line.empty())
            last = line;
        start = end + 1;
    }
    if (message.empty() && !last.empty())
        message = "  " + last + "\n";
    return message;
}

// demo.log: the pieces' logs one after another, each under a line that names it.
static void writePieceLogs(const std::vector<PieceProcess>& pieces)
{
    FILE* file = std::fopen(GL_LOG_FILE, "w");
    if (!file)
        return;
    int count = (int)pieces.size();
    for (int k = 0; k < count; ++k) {
        const PieceProcess& piece = pieces[k];
        std::fprintf(file, "--- piece %d of %d: frames %d to %d ---\n", k + 1, count, piece.first, piece.end - 1);
        std::string log;
        readWholeFile((piece.dir + "/" GL_LOG_FILE).c_str(), &log);
        std::fwrite(log.data(), 1, log.size(), file);
    }
    std::fclose(file);
}

static void showProgress(const std::vector<PieceProcess>& pieces, int total, uint64_t startUs, int last)
{
    int done = 0;
    for (const PieceProcess& piece : pieces)
        done += piece.frames;
    double seconds = (double)(currentMicroseconds() - startUs) / 1e6;
    double rate = seconds > 0.0 ? done / seconds : 0.0;
    std::printf("\rrendered %d of %d frames in %d pieces, %.1f fps", done, total, (int)pieces.size(), rate);
    // The time left comes from the mean rate since the start: 300 of 900 frames in 10 s are 30
    // fps, so 600 / 30 = 20 s. The blanks in the other branch cover the remains of a longer text,
    // as the line is rewritten in place.
    if (rate > 0.0 && done < total)
        std::printf(", %d s left ", (int)((total - done) / rate + 0.5));
    else
        std::printf("         ");
    if (last)
        std::printf("\n");
    std::fflush(stdout);
}

// Starts the pieces and waits for them all; 0 when every one rendered all of its frames.
// On a stop signal, a failure or a piece that ended early, the others are stopped.
static int renderPieces(const CaptureSettings* o, std::vector<PieceProcess>& pieces, const std::string& work, int total)
{
    // The pieces run this very program.
    char exe[4096];
    ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string self = length > 0 ? std::string(exe, (size_t)length) : std::string("/proc/self/exe");
    int count = (int)pieces.size();
    int failed = 0;
    for (int k = 0; k < count && !failed; ++k) {
        PieceProcess& piece = pieces[k];
        piece.dir = work + "/piece-" + std::to_string(k + 1);
        // Each child gets the whole span plus its number, counted from 1. preparePiece cuts that
        // span with the same pieceFrames arithmetic, which is why the frame count can be checked
        // here afterwards.
        std::vector<std::string> arguments = {
            self,
            "--size",
            std::to_string(o->width) + "x" + std::to_string(o->height),
            "--fps",
            std::to_string(o->fps),
            "--from",
            secondsText(o->fromSeconds),
            "--piece",
            std::to_string(k + 1) + "/" + std::to_string(count),
        };
        if (o->toSeconds >= 0.0)
            arguments.insert(arguments.end(), {"--to", secondsText(o->toSeconds)});
        if (o->captureDir)
            arguments.insert(arguments.end(), {"--capture", absolutePath(o->captureDir)});
        if (o->videoFile)
            arguments.insert(arguments.end(), {"--video", work + "/video.mp4"});
        std::error_code error;
        std::filesystem::create_directory(piece.dir, error);
        if (error || !startPiece(&piece, arguments)) {
            std::fprintf(stderr, "tanvelo: could not start piece %d of %d: %s\n", k + 1, count, std::strerror(errno));
            // Ends the loop; pieces already started are killed on the first pass below and still
            // waited for.
            failed = 1;
        }
    }

    uint64_t startUs = currentMicroseconds();
    uint64_t shownUs = 0;
    int tty = isatty(1);
    int running = 0;
    for (const PieceProcess& piece : pieces)
        running += piece.pid != 0;
    while (running > 0) {
        if (stopSignal || failed)
            stopPieces(pieces);
        std::vector<pollfd> fds;
        // owners[i] is the piece behind fds[i]; the two indices drift apart as soon as one pipe
        // has closed.
        std::vector<int> owners;
        for (int k = 0; k < count; ++k) {
            if (pieces[k].output >= 0) {
                fds.push_back({pieces[k].output, POLLIN, 0});
                owners.push_back(k);
            }
        }
        // The time limit keeps waitpid and the progress line going while no piece reports
        // anything. On a timeout or an interrupted call the revents are not looked at.
        if (fds.empty() || poll(fds.data(), fds.size(), 200) > 0) {
            for (size_t i = 0; i < fds.size(); ++i)
                if (fds[i].revents)
                    readReports(&pieces[owners[i]]);
        }
        if (fds.empty()) {
            // Every report pipe is closed: only the exits are left to wait for.
            struct timespec pause = {0, 20 * 1000 * 1000};
            nanosleep(&pause, nullptr);
        }
        for (int k = 0; k < count; ++k) {
            PieceProcess& piece = pieces[k];
            if (!piece.pid || waitpid(piece.pid, &piece.status, WNOHANG) != piece.pid)
                continue;
            // Cleared at once, so that stopPieces cannot signal a number the system may hand out
            // again.
            piece.pid = 0;
            --running;
            if (piece.output >= 0) {
                // The last counts may still sit in the pipe when the child is reaped. Without
                // reading to the end, a finished piece would seem short of frames and count as
                // failed.
                while (piece.output >= 0)
                    readReports(&piece);
            }
            int code = WIFEXITED(piece.status) ? WEXITSTATUS(piece.status) : -1;
            // Exit code 0 is not enough, since a piece may end early without an error: one with
            // frames [60, 120) must have reported 60.
            if (code == 0 && piece.frames == piece.end - piece.first)
                continue;
            // Only the first failure is described; the pieces killed because of it would otherwise
            // be reported as failures as well.
            if (!failed && !stopSignal) {
                std::string message = failureMessage(piece);
                if (tty)
                    std::printf("\n");
                std::fprintf(stderr, "tanvelo: piece %d of %d (frames %d to %d) failed", k + 1, count, piece.first,
                             piece.end - 1);
                if (WIFSIGNALED(piece.status))
                    std::fprintf(stderr, " (ended by signal %d)", WTERMSIG(piece.status));
                else if (code != 0)
                    std::fprintf(stderr, " with exit code %d", code);
                std::fprintf(stderr, "%s%s", message.empty() ? "" : ":\n", message.c_str());
                if (message.empty())
                    std::fprintf(stderr, "\n");
            }
            failed = 1;
        }
        uint64_t now = currentMicroseconds();
        if (tty && !failed && !stopSignal && now - shownUs > 500000) {
            showProgress(pieces, total, startUs, 0);
            shownUs = now;
        }
    }
    if (tty && !failed && !stopSignal)
        showProgress(pieces, total, startUs, 1);
    return failed || stopSignal;
}

int runCaptureJobs(const CaptureSettings* o, int jobs)
{
    int total = captureSpanFrames(o);
    if (total < 1) {
        std::fprintf(stderr, "tanvelo: the production does not end by itself here: give --to for --jobs\n");
        return 2;
    }
    // Pieces of at least one keyframe interval each.
    int group = pieceFrameGroup(o);
    // Rounded up: 130 frames in groups of 60 make 3 groups, so 8 jobs shrink to 3 and no piece is
    // left empty.
    int groups = (total + group - 1) / group;
    int count = jobs < groups ? jobs : groups;

    const char* tmp = std::getenv("TMPDIR");
    std::string work = std::string(tmp && *tmp ? tmp : "/tmp") + "/tanvelo-jobs-XXXXXX";
    if (!mkdtemp(work.data())) {
        std::fprintf(stderr, "tanvelo: cannot make a temporary folder %s: %s\n", work.c_str(), std::strerror(errno));
        return 1;
    }
    // From here on a stop signal no longer ends this process, which gives it the chance to kill
    // the pieces and remove the folder.
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);

    std::vector<PieceProcess> pieces((size_t)count);
    for (int k = 0; k < count; ++k) {
        // pid 0 and output -1 mark a piece as not started, so the loop in renderPieces passes over
        // those it never reached after a failed start.
        pieces[k] = PieceProcess{0, -1, 0, 0, 0, 0, "", ""};
        pieceFrames(total, group, k + 1, count, &pieces[k].first, &pieces[k].end);
    }
    int failed = renderPieces(o, pieces, work, total);
    // Done after a failure too, and before the folder holding the separate logs is removed.
    writePieceLogs(pieces);

    if (!failed && !stopSignal && o->captureDir) {
        std::string wav = std::string(o->captureDir) + "/audio.wav";
        if (writeSpanMusic(o, (double)total / (double)o->fps, wav.c_str()))
            logMessage("Captured %d frames and their music to %s\n", total, o->captureDir);
        else
            failed = 1;
    }
    if (!failed && !stopSignal && o->videoFile) {
        std::vector<std::string> files;
        for (int k = 0; k < count; ++k)
            files.push_back(pieceVideoPath(work + "/video.mp4", k + 1, count));
        std::string wav = work + "/music.wav";
        // An explicit end gives the music its exact length, even if that is no whole number of
        // frames; -1 takes it to the end of the music. The join then fits it to the picture.
        double seconds = o->toSeconds >= 0.0 ? o->toSeconds - o->fromSeconds : -1.0;
        if (writeSpanMusic(o, seconds, wav.c_str()) &&
            joinVideoPieces(captureRun.ffmpeg, files.data(), count, work + "/pieces.txt", wav.c_str(), o->videoFile))
            logMessage("Video of %d frames written to %s\n", total, o->videoFile);
        else
            failed = 1;
    }
    std::error_code error;
    // remove_all deletes the data links themselves without following them, so the real data folder
    // stays untouched.
    std::filesystem::remove_all(work, error);
    if (stopSignal) {
        std::fprintf(stderr, "tanvelo: stopped; every piece ended and its temporary files are removed\n");
        // The shell's convention for a death by signal: SIGINT is 2 and gives 130.
        return 128 + stopSignal;
    }
    return failed ? 1 : 0;
}
