/*
 * Turns a span of the demo into numbered PNG files, a video made by ffmpeg, or both, with the
 * music of the same span. prepareCapture checks the options and paths and fills captureRun, which
 * the other steps share. startCapture then fixes the frame size, sizes the buffers and starts the
 * video pipe; captureFrame runs once per drawn frame, and finishCapture closes the outputs and
 * gives the exit code. A failure in startCapture or captureFrame sets captureRun.failed, which
 * stops further frames and makes that exit code 1.
 */
#include "capture/capture.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "base/log.h"         // Required for: logMessage
#include "base/window_size.h" // Required for: windowWidth, windowHeight
#include "capture/capture_audio.h"
#include "capture/png_image.h"
#include "capture/video_pipe.h"
#include "post/render_targets.h" // Required for: readWindowPixels

//----------------------------------------------------------------------------------
// Global Variables
//----------------------------------------------------------------------------------

CaptureRun captureRun;

// The next frame's file name is printed into this buffer, sized once at the start.
static std::vector<char> framePathBuffer;
// Standard output is a pipe: a piece reports its frames there.
static int outputIsPipe = 0;

//----------------------------------------------------------------------------------
// Before the window: folders, files and ffmpeg
//----------------------------------------------------------------------------------

static int prepareDir(const char* dir)
{
    // The error_code overloads report failure instead of throwing. A folder that exists already is
    // no error, so the outcome is judged by the is_directory test and not by what
    // create_directories returns.
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error || !std::filesystem::is_directory(dir, error)) {
        std::fprintf(stderr, "tanvelo: cannot create the capture folder '%s'%s%s\n", dir, error ? ": " : "",
                     error ? error.message().c_str() : "");
        return 0;
    }
    // Creating files in a folder takes both write and search permission on it.
    if (access(dir, W_OK | X_OK) != 0) {
        std::fprintf(stderr, "tanvelo: cannot write into the capture folder '%s'\n", dir);
        return 0;
    }
    return 1;
}

// Only checks and creates nothing, so a wrong path is reported before any frame is rendered.
static int prepareVideoFile(const char* file)
{
    std::error_code error;
    std::filesystem::path path(file);
    if (std::filesystem::is_directory(path, error)) {
        std::fprintf(stderr, "tanvelo: cannot write the video '%s': it is a folder\n", file);
        return 0;
    }
    std::filesystem::path parent = path.parent_path();
    // A bare name such as out.mp4 has an empty parent path and means the current folder. The
    // pointer reaches into parent, which must outlive it.
    const char* folder = parent.empty() ? "." : parent.c_str();
    if (!std::filesystem::is_directory(folder, error) || access(folder, W_OK | X_OK) != 0) {
        std::fprintf(stderr, "tanvelo: cannot write the video '%s': no writable folder '%s'\n", file, folder);
        return 0;
    }
    return 1;
}

int prepareCapture(const CaptureSettings* o)
{
    // Stays 0 on each early return below, so after a refusal, or without a capture, startCapture,
    // captureFrame and finishCapture do nothing.
    captureRun.active = 0;
    if (!o->captureDir && !o->videoFile)
        return 0;
    captureRun.width = o->width;
    captureRun.height = o->height;
    captureRun.fps = o->fps;
    captureRun.fromSeconds = o->fromSeconds;
    captureRun.toSeconds = o->toSeconds;
    // Without an end, INT_MAX keeps captureFrameIsPastEnd false for the whole run.
    captureRun.endFrame = o->toSeconds >= 0.0 ? spanEndFrame(o->fromSeconds, o->toSeconds, o->fps) : INT_MAX;
    captureRun.firstFrame = 0;
    captureRun.pieceIndex = o->pieceIndex;
    captureRun.pieceCount = o->pieceCount;
    captureRun.dir = o->captureDir ? o->captureDir : "";
    captureRun.video = o->videoFile ? o->videoFile : "";
    captureRun.framesWritten = 0;
    captureRun.failed = 0;
    if (o->captureDir && !prepareDir(o->captureDir))
        return 2;
    if (o->videoFile && !prepareVideoFile(o->videoFile))
        return 2;
    if (o->videoFile) {
        captureRun.ffmpeg = findOnPath("ffmpeg");
        if (captureRun.ffmpeg.empty()) {
            std::fprintf(stderr,
                         "tanvelo: --video needs the program ffmpeg, which is not on PATH "
                         "(on Debian: apt-get install ffmpeg)\n");
            return 1;
        }
    }
    struct stat output;
    // True for a pipe only; with a terminal or a regular file as standard output no frame counts
    // are reported.
    outputIsPipe = fstat(1, &output) == 0 && S_ISFIFO(output.st_mode);
    captureRun.active = 1;
    return 0;
}

//----------------------------------------------------------------------------------
// Capturing
//----------------------------------------------------------------------------------

int spanEndFrame(double fromSeconds, double toSeconds, int fps)
{
    // Counted once, with a little slack, so that rounding in from + frame / fps cannot add or
    // drop a frame at the end (0.1 s to 0.4 s at 10 fps is three frames).
    int end = (int)std::ceil((toSeconds - fromSeconds) * fps - 1e-6);
    // The first frame, at --from, always lies before --to.
    return end < 1 ? 1 : end;
}

std::string captureFramePath(const std::string& dir, int frame)
{
    char name[32];
    std::snprintf(name, sizeof name, "frame_%06d.png", frame);
    return dir + "/" + name;
}

// The music for ffmpeg: written in the temporary folder, opened, and removed from it at once,
// so that no end of the run (a signal included) leaves it behind.
static int makeVideoWav(const char* musicPath)
{
    // An empty TMPDIR counts as unset.
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tanvelo-audio-XXXXXX.wav";
    // mkstemps replaces the X's in place, so it needs the writable buffer; 4 is the length of the
    // ".wav" suffix it has to leave alone.
    int fd = mkstemps(pattern.data(), 4);
    if (fd < 0) {
        logMessage("ERROR: could not make a temporary file %s\n", pattern.c_str());
        return 0;
    }
    close(fd);
    // A negative length makes writeMusicSpanWav go on to the end of the music.
    double seconds = captureRun.toSeconds >= 0.0 ? captureRun.toSeconds - captureRun.fromSeconds : -1.0;
    int written = writeMusicSpanWav(musicPath, captureRun.fromSeconds, seconds, pattern.c_str());
    captureRun.videoWavFd = written ? open(pattern.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    // Must follow the open: the descriptor keeps the data readable once the name is gone. It also
    // removes a partly written file when writing failed.
    unlink(pattern.c_str());
    if (written && captureRun.videoWavFd < 0)
        logMessage("ERROR: could not read back %s: %s\n", pattern.c_str(), std::strerror(errno));
    return captureRun.videoWavFd >= 0;
}

int startCapture(GLFWwindow* window, const char* musicPath)
{
    if (!captureRun.active)
        return 1;
    // A window manager must not change the size under the capture.
    glfwSetWindowAttrib(window, GLFW_RESIZABLE, GLFW_FALSE);
    // The framebuffer size is in pixels, which can differ from the window size on scaled displays,
    // and pixels are what gets read back.
    int width = 0, height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    if (width != captureRun.width || height != captureRun.height) {
        logMessage("ERROR: the capture needs a %dx%d window, the window system gave %dx%d\n", captureRun.width,
                   captureRun.height, width, height);
        captureRun.failed = 1;
        return 0;
    }
    // Three bytes per pixel, so 1280x720 takes 2764800 bytes. The cast comes first so that the
    // product is not computed in int.
    captureRun.pixels.assign((size_t)width * height * 3, 0);
    // The extra 32 bytes hold "/frame_", the digits, ".png" and the terminating zero.
    framePathBuffer.assign(captureRun.dir.size() + 32, 0);
    // The music comes first because its open descriptor is handed to startVideoPipe; if it fails,
    // the pipe is not started.
    if (!captureRun.video.empty()) {
        // A piece is picture only: the join adds the music once over the whole.
        if ((!captureRun.pieceCount && !makeVideoWav(musicPath)) ||
            !startVideoPipe(captureRun.ffmpeg.c_str(), captureRun.video.c_str(), width, height, captureRun.fps,
                            captureRun.pieceCount ? -1 : captureRun.videoWavFd)) {
            captureRun.failed = 1;
            return 0;
        }
    }
    char from[32];
    // to_chars writes no terminating zero, so one byte is held back for it.
    auto [end, error] = std::to_chars(from, from + sizeof from - 1, captureRun.fromSeconds);
    *(error == std::errc() ? end : from) = '\0';
    logMessage("Capturing %dx%d at %d fps from %s s\n", width, height, captureRun.fps, from);
    return 1;
}

// Computed from the frame number and not summed up, so rounding errors do not pile up: from 10 s
// at 60 fps, frame 90 is at 11.5 s.
float captureFrameTime(int frame)
{
    return (float)(captureRun.fromSeconds + (double)frame / (double)captureRun.fps);
}

// endFrame is exclusive and counted from fromSeconds: 2 s at 30 fps gives 60, and frame 59 is the
// last.
int captureFrameIsPastEnd(int frame)
{
    return frame >= captureRun.endFrame;
}

int captureFrame()
{
    if (!captureRun.active || captureRun.failed)
        return 0;
    // The pixel buffer and the video stream are fixed to the starting size.
    if (windowWidth != captureRun.width || windowHeight != captureRun.height) {
        logMessage("ERROR: the window was resized to %dx%d during the capture\n", windowWidth, windowHeight);
        captureRun.failed = 1;
        return 0;
    }
    unsigned char* pixels = captureRun.pixels.data();
    readWindowPixels(captureRun.width, captureRun.height, pixels);
    // Numbered within the whole span: a piece starting at frame 300 with 12 written goes on with
    // frame_000312.png.
    int frame = captureRun.firstFrame + captureRun.framesWritten;
    if (!captureRun.dir.empty()) {
        std::snprintf(framePathBuffer.data(), framePathBuffer.size(), "%s/frame_%06d.png", captureRun.dir.c_str(),
                      frame);
        if (!writePngImage(framePathBuffer.data(), captureRun.width, captureRun.height, pixels, 1)) {
            captureRun.failed = 1;
            return 0;
        }
    }
    if (!captureRun.video.empty() && !writeVideoFrame(pixels, captureRun.pixels.size())) {
        captureRun.failed = 1;
        return 0;
    }
    // Counted only once every requested output has taken the frame, since the next frame's number
    // follows from it.
    captureRun.framesWritten++;
    // A piece tells the process that started it through a pipe, after every frame.
    if (captureRun.pieceCount && outputIsPipe) {
        std::printf("%d\n", captureRun.framesWritten);
        // Output to a pipe is block buffered, so without the flush the reader would get the counts
        // late.
        std::fflush(stdout);
    }
    // Progress for a person watching the terminal, once per second of demo time.
    if (isatty(1) && captureRun.framesWritten % captureRun.fps == 0) {
        std::printf("\rcaptured %d frames, demo time %d s", captureRun.framesWritten,
                    (int)(captureRun.fromSeconds + captureRun.framesWritten / captureRun.fps));
        std::fflush(stdout);
    }
    return 1;
}

// Clearing active first makes a second call return 0 without touching the outputs again.
int finishCapture(const char* musicPath)
{
    if (!captureRun.active)
        return 0;
    captureRun.active = 0;
    if (isatty(1) && captureRun.framesWritten >= captureRun.fps)
        std::printf("\n");
    if (!captureRun.video.empty()) {
        if (videoPipe.pid) {
            // finishVideoPipe comes first in the test so that the pipe is also finished after a
            // failed frame.
            if (finishVideoPipe() && !captureRun.failed)
                logMessage("Video of %d frames written to %s\n", captureRun.framesWritten, captureRun.video.c_str());
            else
                captureRun.failed = 1;
        }
        if (captureRun.videoWavFd >= 0)
            close(captureRun.videoWavFd);
        captureRun.videoWavFd = -1;
    }
    if (captureRun.pieceCount) {
        // A piece that stops early would leave a gap in the joined video, so it counts as failed.
        int frames = captureRun.endFrame - captureRun.firstFrame;
        if (!captureRun.failed && captureRun.framesWritten < frames) {
            logMessage("ERROR: piece %d of %d stopped after %d of its %d frames\n", captureRun.pieceIndex,
                       captureRun.pieceCount, captureRun.framesWritten, frames);
            captureRun.failed = 1;
        }
        if (!captureRun.failed)
            logMessage("Piece %d of %d: frames %d to %d captured\n", captureRun.pieceIndex, captureRun.pieceCount,
                       captureRun.firstFrame, captureRun.firstFrame + captureRun.framesWritten - 1);
    } else if (!captureRun.dir.empty()) {
        std::string wav = captureRun.dir + "/audio.wav";
        // The length follows the frames written, not the requested end, so the sound matches a run
        // that stopped early: 90 frames at 60 fps give 1.5 s.
        double seconds = (double)captureRun.framesWritten / (double)captureRun.fps;
        if (!writeMusicSpanWav(musicPath, captureRun.fromSeconds, seconds, wav.c_str()))
            captureRun.failed = 1;
        else
            logMessage("Captured %d frames and their music to %s\n", captureRun.framesWritten, captureRun.dir.c_str());
    }
    return captureRun.failed ? 1 : 0;
}
