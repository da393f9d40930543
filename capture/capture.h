// Deterministic offline rendering (--capture, --video): demoTime steps exactly 1 / fps per
// frame, every frame is read back from the window's back buffer before the swap and written as
// a PNG file and/or piped to ffmpeg, and the music of the same span goes to a WAV file. The
// frame itself is drawn exactly as in real-time playback.
#pragma once

#include <string>
#include <vector>

struct GLFWwindow;

// What the command line asked for; a run captures when it names a folder or a video file.
struct CaptureSettings {
    const char* captureDir = nullptr; // frame_000000.png ... and audio.wav
    const char* videoFile = nullptr;  // piped to ffmpeg, muxed with the music
    int width = 0, height = 0;
    int fps = 0;
    double fromSeconds = 0.0;
    double toSeconds = -1.0;            // negative: until the production ends
    int pieceIndex = 0, pieceCount = 0; // only the K-th (from 1) of N pieces; 0 for the whole span
};

struct CaptureRun {
    int active;
    int width, height;
    int fps;
    double fromSeconds;
    double toSeconds;           // negative: until the production ends
    int endFrame;               // the first frame at or past toSeconds; INT_MAX without it
    int firstFrame;             // the first frame this process renders: 0, or the start of its piece
    int pieceIndex, pieceCount; // --piece K/N; 0 for a whole span
    std::string dir;            // "" without --capture
    std::string video;          // "" without --video
    std::string ffmpeg;         // full path, found before the window opens
    int videoWavFd = -1;        // the music for ffmpeg: an open file already removed from its folder
    int framesWritten;
    int failed;                        // a frame or file could not be written: the run ends with exit code 1
    std::vector<unsigned char> pixels; // one frame, allocated once at the start
};

extern CaptureRun captureRun;

// Before any window opens: takes the capture options, creates the capture folder and finds
// ffmpeg. 0 when the run can go on (also when there is no capture); otherwise the exit code
// (2: the folder or video file cannot be made; 1: ffmpeg is missing), the message on stderr.
int prepareCapture(const CaptureSettings* settings);

// Once the window is up: checks its size, makes the frame buffer, and for a video decodes
// the music and starts ffmpeg. musicPath may be null. 1 when capturing can begin.
int startCapture(GLFWwindow* window, const char* musicPath);

// The demo time of frame number frame: from + frame / fps, in double, then rounded to float.
float captureFrameTime(int frame);
// 1 when frame number frame lies at or past the end (--to).
int captureFrameIsPastEnd(int frame);

// Reads the back buffer and writes it as the next frame. 0 on failure (logged; the run ends).
int captureFrame();

// At shutdown: DIR/audio.wav for the span of the frames written, the video finished. The
// process's exit code: 0, or 1 when something could not be written.
int finishCapture(const char* musicPath);

// "frame_000042.png" in dir.
std::string captureFramePath(const std::string& dir, int frame);

// The frames from --from up to --to: the first at or past it, at least 1.
int spanEndFrame(double fromSeconds, double toSeconds, int fps);
