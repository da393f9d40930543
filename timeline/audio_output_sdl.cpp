// The player's output: one SDL2 audio device whose audio thread calls the mixer, float stereo.
#include "timeline/audio_output.h"

#include <SDL.h>

#include <cstdlib>
#include <thread>

#include "base/threads.h" // Required for: startThreadOrRunHere

constexpr int OUTPUT_CHANNELS = 2;
constexpr int OUTPUT_BUFFER_FRAMES = 1024;

static SDL_AudioDeviceID device;
static AudioFill deviceFill;

static void SDLCALL fillDevice(void*, Uint8* bytes, int length)
{
    deviceFill((float*)bytes, length / (OUTPUT_CHANNELS * (int)sizeof(float)));
}

// SDL's audio subsystem brought up ahead on a thread of its own: finding the system's sound
// server takes tens of milliseconds that start-up need not wait for. The device itself is
// opened by audioOutputStart: an open device runs (paused, it plays silence), and some
// drivers, the disk writer among them, would spend that time writing it out.
static struct {
    std::thread thread;
    int tried; // an attempt was made and not taken yet
    int up;    // it brought the subsystem up
} early;

static void initEarly()
{
    early.up = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

// Waits for the attempt made ahead: 1 when it brought the subsystem up (the caller then owns
// that), 0 when it failed, -1 without one.
static int takeEarlyInit()
{
    if (early.thread.joinable())
        early.thread.join();
    if (!early.tried)
        return -1;
    early.tried = 0;
    return early.up;
}

static void dropEarlyInit()
{
    if (takeEarlyInit() == 1)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

static void prepareSdl()
{
    if (device || early.thread.joinable() || early.tried)
        return;
    static bool dropAtExit = false;
    if (!dropAtExit) {
        // A process that ends before the music starts must not leave the thread running.
        std::atexit(dropEarlyInit);
        dropAtExit = true;
    }
    early.tried = 1;
    early.up = 0;
    startThreadOrRunHere(early.thread, initEarly, "bringing up the sound system");
}

static int openSdl(int mixRate, AudioFill fill)
{
    if (device)
        return 1;
    int ahead = takeEarlyInit();
    if (ahead == 0)
        return 0;
    if (ahead < 0 && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return 0;
    deviceFill = fill;
    SDL_AudioSpec want = {};
    want.freq = mixRate;
    want.format = AUDIO_F32SYS;
    want.channels = OUTPUT_CHANNELS;
    want.samples = OUTPUT_BUFFER_FRAMES;
    want.callback = fillDevice;
    SDL_AudioSpec have;
    device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return 0;
    }
    SDL_PauseAudioDevice(device, 0);
    return 1;
}

static void closeSdl()
{
    dropEarlyInit();
    if (!device)
        return;
    SDL_CloseAudioDevice(device);
    device = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

const AudioOutputDriver SDL_AUDIO_OUTPUT = {prepareSdl, openSdl, closeSdl};
