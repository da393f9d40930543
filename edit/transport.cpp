#include "edit/transport.h"

#include <cmath>
#include <cstdio>

#include "base/log.h"             // Required for: logMessage
#include "base/demo_clock.h"      // Required for: ticksToSeconds
#include "assets/descriptor.h"    // Required for: DemoDescriptor, currentDescriptor, MAX_SYNC_TRACKS
#include "timeline/music.h"       // Required for: musicTime, seekMusicTime, isMusicPlaying, pauseMusic
#include "timeline/sync_tracks.h" // Required for: rowRate, SyncTrack, syncTracks

//----------------------------------------------------------------------------------
// Global Variables
//----------------------------------------------------------------------------------
Transport transport = {};

// A row this close to a whole row counts as that row (the clock is in float seconds).
constexpr double WHOLE_ROW_TOLERANCE = 1e-3;
// The picture follows the music when the two drift further apart than this (an output whose
// clock is not the system's, a driver that falls behind): more than the music position's
// own steps of one output buffer, about a frame.
constexpr float MAX_MUSIC_DRIFT = 0.04f;

//----------------------------------------------------------------------------------
// Module Functions Definition: rows and times
//----------------------------------------------------------------------------------
double rowAtTime(float seconds)
{
    return (double)((seconds * rowRate) * 1000.0f);
}

int wholeRowAt(float seconds)
{
    return (int)std::floor(rowAtTime(seconds) + WHOLE_ROW_TOLERANCE);
}

float timeAtRow(int row)
{
    if (!(rowRate > 0.0f) || row <= 0)
        return 0.0f;
    float t = (float)((double)row / ((double)rowRate * 1000.0));
    // The float round trip may fall just short of the row, or land past a time that also
    // reaches it.
    while (rowAtTime(t) < row)
        t = std::nextafter(t, INFINITY);
    while (t > 0.0f && rowAtTime(std::nextafter(t, 0.0f)) >= row)
        t = std::nextafter(t, 0.0f);
    return t;
}

int stepTargetRow(double row, int rows)
{
    double whole = std::round(row);
    if (std::fabs(row - whole) < WHOLE_ROW_TOLERANCE)
        row = whole;
    if (rows > 0)
        return (int)(std::floor(row / rows) * rows) + rows;
    int size = -rows;
    return (int)(std::ceil(row / size) * size) - size;
}

int lastTrackRow()
{
    int last = 0;
    const DemoDescriptor* descriptor = currentDescriptor;
    for (int slot = 0; descriptor && slot < MAX_SYNC_TRACKS && descriptor->trackNames[slot]; ++slot) {
        const SyncTrack* track = syncTracks[slot];
        if (track && track->keyCount > 0 && track->keys[track->keyCount - 1].row > last)
            last = track->keys[track->keyCount - 1].row;
    }
    return last;
}

//----------------------------------------------------------------------------------
// Module Functions Definition: clock and music together
//----------------------------------------------------------------------------------
static float liveTime(uint32_t now)
{
    if (transport.paused)
        return transport.pausedTime;
    return transport.anchorTime + ticksToSeconds(now, transport.anchorTick);
}

void formatMusicTime(char* text, int size)
{
    int music = musicTime();
    if (music >= 0)
        std::snprintf(text, (size_t)size, "%.3f s", music / 1000.0);
    else
        std::snprintf(text, (size_t)size, "off");
}

void logEditAction(const char* action, float time)
{
    char musicText[32];
    formatMusicTime(musicText, sizeof musicText);
    logMessage("Edit: %s at %.3f s, row %.2f, music %s\n", action, time, rowAtTime(time), musicText);
}

// Picture and music from this time on (paused or not).
static void moveTo(uint32_t now, float time)
{
    transport.anchorTick = now;
    transport.anchorTime = time;
    transport.pausedTime = time;
    seekMusicTime((int)std::lround(time * 1000.0));
}

void startTransport(uint32_t tick, float time)
{
    transport = {};
    transport.anchorTick = tick;
    transport.anchorTime = time;
}

float transportTime(uint32_t now)
{
    float time = liveTime(now);
    int music = musicTime();
    if (!transport.paused && music >= 0 && isMusicPlaying() && std::fabs(time - music / 1000.0f) > MAX_MUSIC_DRIFT) {
        time = music / 1000.0f;
        transport.anchorTick = now;
        transport.anchorTime = time;
    }
    if (transport.loopState == LOOP_ON && !transport.paused && rowAtTime(time) >= transport.loopEndRow) {
        time = timeAtRow(transport.loopStartRow);
        moveTo(now, time);
    }
    return time;
}

void togglePause(uint32_t now)
{
    float time = transportTime(now);
    if (!transport.paused) {
        // The picture holds where the music is heard; they part by a frame at most.
        int music = musicTime();
        if (music >= 0 && isMusicPlaying())
            time = music / 1000.0f;
        pauseMusic(1);
        transport.paused = 1;
        transport.pausedTime = time;
        logEditAction("pause", time);
        return;
    }
    // The music is sought to the picture's time before it goes on, whatever it did meanwhile.
    moveTo(now, time);
    transport.paused = 0;
    pauseMusic(0);
    logEditAction("play", time);
}

static void seekToRow(uint32_t now, int row, const char* action)
{
    int last = lastTrackRow();
    if (row > last)
        row = last;
    if (row < 0)
        row = 0;
    float time = timeAtRow(row);
    moveTo(now, time);
    logEditAction(action, time);
}

void seekStep(uint32_t now, int rows)
{
    seekToRow(now, stepTargetRow(rowAtTime(transportTime(now)), rows), rows > 0 ? "seek forward" : "seek back");
}

void seekToStart(uint32_t now)
{
    seekToRow(now, 0, "seek to the start");
}

void markLoop(uint32_t now)
{
    float time = transportTime(now);
    int row = wholeRowAt(time);
    char action[96];
    switch (transport.loopState) {
    case LOOP_OFF:
        transport.loopStartRow = row;
        transport.loopState = LOOP_START_SET;
        std::snprintf(action, sizeof action, "loop start row %d", row);
        break;
    case LOOP_START_SET: {
        // Marked backwards, the two rows swap; a loop is at least one row long.
        int start = transport.loopStartRow < row ? transport.loopStartRow : row;
        int end = transport.loopStartRow < row ? row : transport.loopStartRow;
        if (end == start)
            end = start + 1;
        transport.loopStartRow = start;
        transport.loopEndRow = end;
        transport.loopState = LOOP_ON;
        std::snprintf(action, sizeof action, "loop rows %d to %d", start, end);
        break;
    }
    default:
        transport.loopState = LOOP_OFF;
        std::snprintf(action, sizeof action, "loop off");
        break;
    }
    logEditAction(action, time);
}

void pauseAtEnd(float time)
{
    if (transport.paused)
        return;
    pauseMusic(1);
    transport.paused = 1;
    transport.pausedTime = time;
    logEditAction("end of the demo, paused", time);
}
