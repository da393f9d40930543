// A capture split into contiguous pieces that separate processes (or the jobs of a render
// farm) render on their own: which frames each piece holds, where its video goes, and the
// join that puts the pieces together with the music once they are all done.
#pragma once

#include <string>

struct CaptureSettings;

// Frames in a video piece are a whole number of keyframe intervals, so that each piece
// encodes exactly as the same frames of one long run.
int pieceFrameGroup(const CaptureSettings* settings);

// Frames [*first, *end) of piece k (from 1) of n over a span of total frames cut in groups of
// group frames. A piece past the last group is empty (*first == *end).
void pieceFrames(int total, int group, int k, int n, int* first, int* end);

// The frames of the span: up to --to, or up to the frame at which the production ends
// (read from its sync tracks, no window needed). 0 when there is no end before the limit.
// After prepareCapture.
int captureSpanFrames(const CaptureSettings* settings);

// Where piece k of n of the video FILE goes: FILE.piece-K-of-N.mp4.
std::string pieceVideoPath(const std::string& video, int k, int n);

// Fills in the piece's frames for --piece (captureRun.firstFrame, captureRun.endFrame).
// 0 when the piece has no frames: nothing is to be done.
int preparePiece(const CaptureSettings* settings);

// The concat list for ffmpeg: one line per piece file.
std::string concatList(const std::string* files, int count);

// Joins count piece videos without encoding them again and muxes the music of wavFile over
// the whole. 1 when ffmpeg made the video; otherwise logged.
int joinVideoPieces(const std::string& ffmpeg, const std::string* pieces, int count, const std::string& listFile,
                    const char* wavFile, const std::string& video);

// The music of the span for a join, written to wavPath; seconds as the single run takes it.
int writeSpanMusic(const CaptureSettings* settings, double seconds, const char* wavPath);

// --join N: checks that every one of the count pieces is there, joins the video and writes
// the capture's audio.wav. The process's exit code.
int runJoin(const CaptureSettings* settings, int count);
