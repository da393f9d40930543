// The authoring mode's transport: the demo clock and the music paused, resumed and sought
// together, seek steps that land on whole rows, and a loop over a span of rows. Every action
// logs one line with the demo time and row it lands on and where the music is.
// Needs the sync tracks (row rate, tempo, track ends) and the music player.
#pragma once

#include <cstdint>

enum LoopState {
    LOOP_OFF,       // plays on
    LOOP_START_SET, // B was pressed once: the next B sets the end
    LOOP_ON,        // playback wraps from the end row to the start row
};

struct Transport {
    int paused;
    float pausedTime;    // the demo time drawn while paused
    uint32_t anchorTick; // while playing: demo time = anchorTime + seconds since anchorTick
    float anchorTime;
    int loopState; // a LoopState
    int loopStartRow;
    int loopEndRow; // after loopStartRow once the loop is on
};

extern Transport transport;

// Rows a PageUp or PageDown moves, in descriptor beats.
constexpr int PAGE_BEATS = 8;

// Takes the clock over from the frame loop: playing, at time at the tick.
void startTransport(uint32_t tick, float time);

// The demo time at tick now, for a frame begin or a key: frozen while paused; a loop that
// reaches its end row goes back to its start row, the music with it.
float transportTime(uint32_t now);

// Space: pause (picture and music) or resume from where the picture stands.
void togglePause(uint32_t now);
// Moves by rows: forward to the next whole multiple of rows, back to the previous one, so a
// step by one beat lands on a beat. The target stays between row 0 and the tracks' last key.
void seekStep(uint32_t now, int rows);
// Home.
void seekToStart(uint32_t now);
// B: the loop start at the current row, then the end, then off.
void markLoop(uint32_t now);
// The production reported its end in the frame of this demo time: hold there, paused, for
// the author to seek back.
void pauseAtEnd(float time);

// The fractional row at a demo time, computed as the frame begin's track evaluation does.
double rowAtTime(float seconds);
// The whole row a demo time stands on (a hair short of a row counts as that row).
int wholeRowAt(float seconds);
// The earliest demo time whose row is at least row, so the tracks evaluate at that row.
float timeAtRow(int row);
// Where a step of rows (negative: back) from row lands: the next or previous multiple of
// |rows|, strictly past row. A row within a thousandth of a whole row counts as that row.
int stepTargetRow(double row, int rows);
// The one log line of an action: "Edit: <action> at <time> s, row <row>, music <time> s".
void logEditAction(const char* action, float time);
// Where the music is, for the log and the screen: "12.345 s", or "off" without music.
void formatMusicTime(char* text, int size);
// The last key row over the named tracks (0 when no track has keys): seeks stop there.
int lastTrackRow();
