// The sound device under the audio layer, behind a small table of calls: SDL's output for the
// player, and a null output for tests that plays into nothing at the output's pace on a thread
// of its own. Either calls the layer's mixer for every block it plays.
#pragma once

#include <cstdint>

// Fills frames interleaved stereo float frames; called on the output's own thread.
typedef void (*AudioFill)(float* out, int frames);

struct AudioOutputDriver {
    // Starts bringing the sound system up ahead, for open to find it ready; may do nothing.
    void (*prepare)();
    // Opens the device at mixRate, stereo, and starts calling fill; 1 when it runs.
    int (*open)(int mixRate, AudioFill fill);
    // Stops calling fill and closes the device; also drops what prepare brought up.
    void (*close)();
};

extern const AudioOutputDriver SDL_AUDIO_OUTPUT;
extern const AudioOutputDriver NULL_AUDIO_OUTPUT;

// The output the layer opens from the next audioOutputStart on; SDL's until a test chooses.
void audioUseOutput(const AudioOutputDriver* output);

// Frames the null output has asked the mixer for since it was last opened, the block being
// mixed included.
int64_t nullAudioOutputFrames();
