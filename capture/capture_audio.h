// The music of a span of demo time as a 16-bit PCM WAV file, decoded straight from the music
// file (no audio device): captures write it beside their frames and mux it into videos.
#pragma once

// Decodes musicPath from fromSeconds on for the given length (negative: up to the end of
// the music) into wavPath, at the music's own rate and channel count (tracker modules:
// 44100 Hz stereo). Past the end of the music the span is filled with silence; without a
// music file (null) or when it cannot be decoded, the whole span is silence at 44100 Hz
// stereo (logged). 1 on success, 0 when the WAV file cannot be written (logged).
int writeMusicSpanWav(const char* musicPath, double fromSeconds, double seconds, const char* wavPath);
