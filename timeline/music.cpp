/*
 * Plays one piece of music at a time through the audio layer, as a stream or as a tracker module,
 * with musicPlayer holding whichever handle is open. A start brings the output up if needed, drops
 * the previous music, then opens, positions and plays the new file; the transport calls branch on
 * the handle that is set. Zxx effects of a module travel from the audio thread to the main thread
 * through a ring guarded by an atomic count. Stream positions in rows rest on the global row rate,
 * which has to be computed before the music starts.
 */
#include "timeline/music.h"

#include <cmath>

#include "timeline/sync_tracks.h"

MusicPlayer musicPlayer = {};

static ZxxEvent poppedEvent;

//----------------------------------------------------------------------------------
// Start and release
//----------------------------------------------------------------------------------

int releaseMusic()
{
    if (musicPlayer.song)
        audioModuleFree(musicPlayer.song);
    if (musicPlayer.stream)
        audioStreamClose(musicPlayer.stream);
    // Clearing both handles makes a second release harmless and tells the transport calls that
    // nothing is held.
    musicPlayer.song = nullptr;
    musicPlayer.stream = nullptr;
    return 1;
}

void prepareMusicOutput()
{
    if (!musicPlayer.soundStarted)
        audioOutputPrepare();
}

int startMusic(const char* path)
{
    return startMusicAt(path, 0);
}

int startMusicAt(const char* path, int milliseconds)
{
    // A copy, so a row rate computed later takes effect only at the next start.
    musicPlayer.rowRate = rowRate;
    if (!musicPlayer.soundStarted) {
        // Opened by the first start and kept open between pieces. The flag is set only after
        // success, so a failed start is tried again by the next call.
        if (!audioOutputStart(MUSIC_MIX_RATE, MUSIC_SOFTWARE_CHANNELS, MUSIC_OUTPUT_FLAGS))
            return 0;
        audioSetSpectrumActive(1);
        musicPlayer.soundStarted = 1;
    }
    releaseMusic();

    int playing;
    if (isStreamFile(path)) {
        musicPlayer.stream = audioStreamOpen(path, MUSIC_STREAM_MODE, 0, 0);
        if (!musicPlayer.stream)
            return 0;
        // Sought before it plays, so the first sample out is the one at that position.
        if (milliseconds > 0)
            audioStreamSeek(musicPlayer.stream, milliseconds);
        playing = audioStreamPlay(0, musicPlayer.stream);
    } else {
        musicPlayer.song = audioModuleLoad(path);
        if (!musicPlayer.song)
            return 0;
        // Installed before playback begins, so effects in the first rows reach the queue too.
        int installed = audioModuleSetZxxCallback(musicPlayer.song, onZxxEffect);
        if (milliseconds > 0)
            audioModuleSeek(musicPlayer.song, milliseconds);
        // A module that plays without its callback counts as a failed start and is released below.
        playing = audioModulePlay(musicPlayer.song) && installed;
    }
    if (!playing) {
        releaseMusic();
        return 0;
    }
    return 1;
}

void shutdownMusic()
{
    releaseMusic();
    audioOutputStop();
    musicPlayer.soundStarted = 0;
}

//----------------------------------------------------------------------------------
// Zxx queue
//----------------------------------------------------------------------------------

void onZxxEffect(AudioSong* module, int parameter)
{
    ZxxEvent event;
    event.parameter = parameter;
    // The position is taken here rather than at the pop, which may come some rows later.
    event.time = audioModuleTime(module);
    event.order = audioModuleOrder(module);
    event.pattern = audioModulePattern(module);
    event.row = audioModuleRow(module);
    pushZxxEvent(event);
}

int pushZxxEvent(const ZxxEvent& event)
{
    // Pairs with the release in popZxxEvent: a slot counted as free has been copied out by the
    // consumer.
    if (musicPlayer.count.load(std::memory_order_acquire) >= ZXX_QUEUE_SIZE)
        return 0;
    musicPlayer.queue[musicPlayer.writeIndex] = event;
    musicPlayer.writeIndex = (musicPlayer.writeIndex + 1) % ZXX_QUEUE_SIZE;
    // Raised only after the slot is filled, because the consumer may read it as soon as it sees
    // the new count.
    musicPlayer.count.fetch_add(1, std::memory_order_release);
    return 1;
}

const ZxxEvent* popZxxEvent()
{
    if (musicPlayer.count.load(std::memory_order_acquire) == 0)
        return nullptr;
    // Copied out before the slot is handed back, so the producer cannot overwrite what the
    // caller reads.
    poppedEvent = musicPlayer.queue[musicPlayer.readIndex];
    musicPlayer.readIndex = (musicPlayer.readIndex + 1) % ZXX_QUEUE_SIZE;
    musicPlayer.count.fetch_sub(1, std::memory_order_release);
    return &poppedEvent;
}

//----------------------------------------------------------------------------------
// Spectrum
//----------------------------------------------------------------------------------

float spectrumBand(int lowHz, int highHz)
{
    // Bins outside the analysis are left out rather than read past its end.
    int first = lowHz / SPECTRUM_HZ_PER_BIN;
    // The end bin is exclusive: 100 to 200 Hz gives 100 / 43 = 2 and 200 / 43 = 4, so bins 2 and 3
    // are averaged.
    int end = highHz / SPECTRUM_HZ_PER_BIN;
    if (first < 0)
        first = 0;
    if (end > AUDIO_SPECTRUM_BINS)
        end = AUDIO_SPECTRUM_BINS;
    // A band such as 50 to 80 Hz starts and ends in bin 1 and holds no bins; without this return
    // the mean would divide by zero.
    if (end <= first)
        return 0.0f;
    const float* spectrum = audioSpectrum();
    float sum = 0.0f;
    for (int bin = first; bin < end; ++bin)
        sum += spectrum[bin];
    return sum / (float)(end - first);
}

//----------------------------------------------------------------------------------
// Transport
//----------------------------------------------------------------------------------

int musicRowsToMilliseconds(int rows)
{
    // The negated comparison turns away a NaN rate along with zero and negative ones.
    if (!(musicPlayer.rowRate > 0.0f))
        return 0;
    float ms = (float)rows / musicPlayer.rowRate;
    // 2147483520 is the largest float below 2^31, so the cast to int further down stays defined.
    if (!(ms < 2147483520.0f))
        return ms > 0.0f ? 2147483520 : 0;
    if (ms < -2147483520.0f)
        return -2147483520;
    return (int)ms;
}

int musicMillisecondsToRows(int milliseconds)
{
    return (int)((float)milliseconds * musicPlayer.rowRate);
}

int pauseMusic(int paused)
{
    if (!musicPlayer.song && !musicPlayer.stream)
        return 0;
    audioSetPaused(paused);
    return 1;
}

int isMusicPlaying()
{
    if (!musicPlayer.song && !musicPlayer.stream)
        return 0;
    return audioIsPlaying();
}

int seekMusic(int position)
{
    if (musicPlayer.song)
        return audioModuleSetOrder(musicPlayer.song, position);
    if (musicPlayer.stream) {
        // Without a row rate each position would convert to 0 and the seek would jump to the
        // beginning.
        if (!(musicPlayer.rowRate > 0.0f))
            return 0;
        return audioStreamSeek(musicPlayer.stream, musicRowsToMilliseconds(position));
    }
    return 0;
}

int musicPosition()
{
    if (musicPlayer.song)
        return audioModuleOrder(musicPlayer.song);
    if (musicPlayer.stream)
        return musicMillisecondsToRows(audioStreamTime(musicPlayer.stream));
    return -1;
}

int musicTime()
{
    if (musicPlayer.song)
        return audioModuleTime(musicPlayer.song);
    if (musicPlayer.stream)
        return audioStreamTime(musicPlayer.stream);
    return -1;
}

int seekMusicTime(int milliseconds)
{
    if (musicPlayer.song)
        return audioModuleSeek(musicPlayer.song, milliseconds);
    if (musicPlayer.stream)
        return audioStreamSeek(musicPlayer.stream, milliseconds);
    return 0;
}

static int stepMusic(int direction)
{
    if (musicPlayer.song) {
        int order = audioModuleOrder(musicPlayer.song) + direction;
        int last = audioModuleOrderCount(musicPlayer.song) - 1;
        // Held between the first and last order: stepping back from order 0 sets order 0 again.
        return audioModuleSetOrder(musicPlayer.song, order < 0 ? 0 : order > last ? last : order);
    }
    if (musicPlayer.stream)
        return audioStreamSeek(musicPlayer.stream, audioStreamTime(musicPlayer.stream) + direction * MUSIC_STEP_MS);
    return 0;
}

int stepMusicBack()
{
    return stepMusic(-1);
}

int stepMusicForward()
{
    return stepMusic(1);
}
