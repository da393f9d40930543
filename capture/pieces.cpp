/*
 * Cuts the span of a capture into pieces and makes one result of them again. captureSpanFrames
 * finds the length, pieceFrameGroup the unit to cut at and pieceFrames the bounds of a piece.
 * preparePiece and runJoin each work these out for themselves, so they agree only when given the
 * same span, frame rate and piece count. For the join, the piece files are listed for ffmpeg and
 * combined with a WAV file from writeSpanMusic.
 */
#include "capture/pieces.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "assets/descriptor.h" // Required for: currentDescriptor, demoDescriptor, DATA_PATH_SIZE, dataPath
#include "base/log.h"          // Required for: setThreadLogQuiet, logMessage, writeLogHeader
#include "capture/capture.h"
#include "capture/capture_audio.h"
#include "capture/video_pipe.h"
#include "demo/sequencer.h"       // Required for: tracksEndProduction, trackedSceneNumber
#include "timeline/sync_tracks.h" // Required for: createSyncDevice, evaluateSyncTracksAt, destroySyncDevice

// Longest span searched for the production's end.
constexpr long long MAX_SCANNED_SECONDS = 36000;

int pieceFrameGroup(const CaptureSettings* o)
{
    // Each second of video starts with a keyframe, so cuts fall on whole seconds; separate images
    // do not depend on each other and can be cut anywhere.
    return o->videoFile ? o->fps : 1;
}

void pieceFrames(int total, int group, int k, int n, int* first, int* end)
{
    long long groups = (total + (long long)group - 1) / group;
    // Piece k ends where piece k + 1 starts, as both use the same expression, so there are no gaps
    // or overlaps. With total 130, group 60 and n 2 there are 3 groups: piece 1 gets 3 * 1 / 2 = 1
    // group, frames 0 to 59, and piece 2 starts at 60 with its end cut from 180 to 130.
    long long a = groups * (k - 1) / n * group;
    long long b = groups * k / n * group;
    *first = (int)(a < total ? a : total);
    *end = (int)(b < total ? b : total);
}

int captureSpanFrames(const CaptureSettings* o)
{
    // captureFrameTime reads the span from captureRun, which prepareCapture filled.
    if (o->toSeconds >= 0.0)
        return spanEndFrame(o->fromSeconds, o->toSeconds, o->fps);
    // The player writes these messages itself when it reads the tracks.
    setThreadLogQuiet(1);
    currentDescriptor = &demoDescriptor;
    createSyncDevice();
    int previous = -1;
    int frames = 0;
    // Replays the tracks frame by frame without drawing. The frame that meets the end is not
    // counted: an end at frame 600 leaves frames 0 to 599. If the limit comes first, frames stays
    // 0.
    for (long long frame = 0; frame < MAX_SCANNED_SECONDS * o->fps && frame < INT_MAX; ++frame) {
        evaluateSyncTracksAt(captureFrameTime((int)frame));
        if (tracksEndProduction(previous)) {
            frames = (int)frame;
            // A break and not a return, because the sync device must still be destroyed and the
            // quiet setting undone.
            break;
        }
        previous = trackedSceneNumber();
    }
    destroySyncDevice();
    setThreadLogQuiet(0);
    return frames;
}

std::string pieceVideoPath(const std::string& video, int k, int n)
{
    return video + ".piece-" + std::to_string(k) + "-of-" + std::to_string(n) + ".mp4";
}

int preparePiece(const CaptureSettings* o)
{
    int total = captureSpanFrames(o);
    int first = 0, end = 0;
    pieceFrames(total, pieceFrameGroup(o), o->pieceIndex, o->pieceCount, &first, &end);
    captureRun.firstFrame = first;
    captureRun.endFrame = end;
    // Replaces the name in place, so a second call would append the suffix twice.
    if (!captureRun.video.empty())
        captureRun.video = pieceVideoPath(captureRun.video, o->pieceIndex, o->pieceCount);
    return end > first;
}

std::string concatList(const std::string* files, int count)
{
    std::string list = "ffconcat version 1.0\n";
    for (int i = 0; i < count; ++i) {
        // Quoted, with the quote itself closed, escaped and reopened.
        list += "file '";
        for (char c : files[i])
            list += c == '\'' ? std::string("'\\''") : std::string(1, c);
        list += "'\n";
    }
    return list;
}

int joinVideoPieces(const std::string& ffmpeg, const std::string* pieces, int count, const std::string& listFile,
                    const char* wavFile, const std::string& video)
{
    FILE* file = std::fopen(listFile.c_str(), "w");
    std::string list = concatList(pieces, count);
    if (!file || std::fwrite(list.data(), 1, list.size(), file) != list.size() || std::fclose(file) != 0) {
        logMessage("ERROR: could not write the list of pieces %s\n", listFile.c_str());
        return 0;
    }
    // Input 0 is the list and input 1 the WAV file. "-safe 0" lets the list name absolute paths;
    // apad makes the sound endless, so that "-shortest" ends the file with the picture.
    const std::string arguments[] = {
        ffmpeg,       "-hide_banner",
        "-loglevel",  "error",
        "-nostats",   "-y",
        "-f",         "concat",
        "-safe",      "0",
        "-i",         "file:" + listFile,
        "-i",         std::string("file:") + wavFile,
        "-map",       "0:v:0",
        "-map",       "1:a:0",
        "-c:v",       "copy",
        "-af",        "apad",
        "-c:a",       "aac",
        "-b:a",       "192k",
        "-shortest",  "-movflags",
        "+faststart", "file:" + video,
    };
    return runProgram(arguments, (int)std::size(arguments));
}

int writeSpanMusic(const CaptureSettings* o, double seconds, const char* wavPath)
{
    char musicPath[DATA_PATH_SIZE];
    // Stays null when there is no music file or its path cannot be made; the WAV file is then
    // silence, and the join still finds its second input.
    const char* music = nullptr;
    currentDescriptor = &demoDescriptor;
    if (demoDescriptor.musicFile && dataPath(musicPath, demoDescriptor.musicFile))
        music = musicPath;
    return writeMusicSpanWav(music, o->fromSeconds, seconds, wavPath);
}

int runJoin(const CaptureSettings* o, int count)
{
    writeLogHeader();
    currentDescriptor = &demoDescriptor;
    int total = captureSpanFrames(o);
    int group = pieceFrameGroup(o);
    int failed = 0;
    if (o->captureDir) {
        for (int frame = 0; frame < total; ++frame) {
            std::string path = captureFramePath(o->captureDir, frame);
            if (access(path.c_str(), R_OK) != 0) {
                logMessage("ERROR: the frame %s of the capture is missing\n", path.c_str());
                failed = 1;
                break;
            }
        }
        std::string wav = std::string(o->captureDir) + "/audio.wav";
        if (!failed && writeSpanMusic(o, (double)total / (double)o->fps, wav.c_str()))
            logMessage("Captured %d frames and their music to %s\n", total, o->captureDir);
        else
            failed = 1;
    }
    if (o->videoFile && !failed) {
        std::vector<std::string> pieces;
        for (int k = 1; k <= count; ++k) {
            int first = 0, end = 0;
            pieceFrames(total, group, k, count, &first, &end);
            // With more pieces than groups some are empty and have no file to look for: 3 groups
            // over 8 pieces put frames only in pieces 3, 6 and 8.
            if (end <= first)
                continue;
            pieces.push_back(pieceVideoPath(o->videoFile, k, count));
            if (access(pieces.back().c_str(), R_OK) != 0) {
                logMessage("ERROR: the piece %s of the video is missing\n", pieces.back().c_str());
                // The loop goes on, so that the log names every missing piece at once.
                failed = 1;
            }
        }
        std::string video = o->videoFile;
        std::string wav = video + ".music.wav", list = video + ".pieces.txt";
        double seconds = o->toSeconds >= 0.0 ? o->toSeconds - o->fromSeconds : -1.0;
        if (!failed && writeSpanMusic(o, seconds, wav.c_str()) &&
            joinVideoPieces(captureRun.ffmpeg, pieces.data(), (int)pieces.size(), list, wav.c_str(), video)) {
            logMessage("Video of %d frames written to %s\n", total, o->videoFile);
            // The pieces are deleted only after a successful join; after a failure they remain for
            // another try.
            for (const std::string& piece : pieces)
                unlink(piece.c_str());
        } else {
            failed = 1;
        }
        unlink(wav.c_str());
        unlink(list.c_str());
    }
    return failed;
}
