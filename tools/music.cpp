/*
 * Turns a text score into a mastered stereo MP3. writeMusic reads the score, renderScore makes the
 * samples and encodeMp3 writes them. For each instrument, renderScore adds the notes into a
 * cleared pair of buses through the VOICES table, then mixes them with gain, pan and kick ducking
 * into the main pair and two effect sends. Echo comes before reverb because it feeds the reverb
 * send; offset removal, widening, the fade and loudness matching follow in that order. The voices
 * share a read-only Mix for timing and keep their oscillators, filters and noise per note.
 */
#include "tools/music.h"

#include <lame/lame.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "tools/content_files.h"
#include "tools/content_sources.h"
#include "tools/score.h"

namespace {

constexpr double SAMPLE_RATE = MUSIC_SAMPLE_RATE;
constexpr double TWO_PI = 6.283185307179586;
constexpr int CONTROL_BLOCK = 32; // samples between filter and setting updates

// Fixed-seed white noise in -1 .. 1.
struct Noise {
    // Must not start at zero: the shifts and xors would keep it there and next() would return -1
    // for ever.
    uint32_t state;
    float next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Keeps the upper 24 bits, which a float holds exactly: 0 to 16777215 divided by 8388608,
        // less 1, runs from -1 to just under 1.
        return float(state >> 8) * (1.0f / 8388608.0f) - 1.0f;
    }
};

// Trapezoidal state-variable filter: stable while its cutoff moves.
struct Filter {
    // ic1 and ic2 are the filter's memory, the rest are coefficients. set() changes only the
    // coefficients, so the cutoff can move in mid-note without a break in the sound.
    double ic1 = 0.0, ic2 = 0.0, a1 = 1.0, a2 = 0.0, a3 = 0.0, k = 2.0;
    double low = 0.0, band = 0.0, high = 0.0;

    void set(double cutoff, double reso)
    {
        // The upper bound stays below half the sample rate, where the tangent below would run to
        // infinity.
        cutoff = std::clamp(cutoff, 20.0, SAMPLE_RATE * 0.45);
        double g = std::tan(TWO_PI * 0.5 * cutoff / SAMPLE_RATE);
        // k is the damping: 2 without resonance, 0.1 at the cap of 0.95. The cap keeps it above
        // zero, so the filter rings but dies away.
        k = 2.0 - 2.0 * std::clamp(reso, 0.0, 0.95);
        a1 = 1.0 / (1.0 + g * (g + k));
        a2 = g * a1;
        a3 = g * a2;
    }
    // Takes one sample and leaves all three outputs in low, band and high; the caller reads the
    // one it wants afterwards.
    void run(double v0)
    {
        double v3 = v0 - ic2;
        double v1 = a1 * ic1 + a2 * v3;
        double v2 = ic2 + a2 * ic1 + a3 * v3;
        ic1 = 2.0 * v1 - ic1;
        ic2 = 2.0 * v2 - ic2;
        low = v2;
        band = v1;
        high = v0 - k * v1 - v2;
    }
};

// Smooths a jump over one sample on each side of the phase wrap and is 0 elsewhere. It goes to +1
// just before the wrap and starts at -1 after it, so a saw that subtracts it passes through 0
// instead of leaping from 1 to -1.
double polyBlep(double t, double dt)
{
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1.0;
    }
    if (t > 1.0 - dt) {
        t = (t - 1.0) / dt;
        return t * t + t + t + 1.0;
    }
    return 0.0;
}

// Band-limited oscillator; phase in cycles.
struct Oscillator {
    double phase = 0.0;

    // Returns the phase step, which polyBlep needs as the width of its correction. The floor
    // brings the phase back below 1 even when a step exceeds a whole cycle.
    double advance(double hz)
    {
        double dt = hz / SAMPLE_RATE;
        phase += dt;
        if (phase >= 1.0)
            phase -= std::floor(phase);
        return dt;
    }
    double saw(double hz)
    {
        double dt = advance(hz);
        return 2.0 * phase - 1.0 - polyBlep(phase, dt);
    }
    double square(double hz)
    {
        double dt = advance(hz);
        double v = phase < 0.5 ? 1.0 : -1.0;
        double shifted = phase + 0.5;
        if (shifted >= 1.0)
            shifted -= 1.0;
        // The wave rises at phase 0 and falls at 0.5, so the correction is added at the first edge
        // and subtracted at the second, found by shifting the phase half a cycle.
        return v + polyBlep(phase, dt) - polyBlep(shifted, dt);
    }
    // The phase accumulates, so hz may change with every sample without a click; the falling pitch
    // of the kick depends on this.
    double sine(double hz)
    {
        advance(hz);
        return std::sin(TWO_PI * phase);
    }
};

// Note 69 is 440 Hz and each 12 up doubles it, so 57 gives 220. Fractions are allowed, which is
// how detune and vibrato work.
double noteHz(double midi)
{
    return 440.0 * std::pow(2.0, (midi - 69.0) / 12.0);
}

// Timing shared by all voices and effects. The score is borrowed and must outlive the Mix; total
// is the length of the song in samples and the bound for writes into the buffers.
struct Mix {
    const Score* score;
    double samplesPerStep;
    int64_t total;
};

int64_t stepToSample(const Mix& m, double step)
{
    // Rounds from the absolute step rather than adding up rounded step lengths, so notes don't
    // drift over a long song.
    return int64_t(std::llround(step * m.samplesPerStep));
}

// The value of a rampable setting at a sample: a ramp of the score where one runs, else `base`.
double settingAt(const Mix& m, int instrument, int param, int64_t sample, double base)
{
    double step = double(sample) / m.samplesPerStep;
    // The first matching ramp in the list wins. The end step is excluded, so two ramps that meet
    // don't overlap, and after the last one the setting falls back to base.
    for (const ScoreRamp& r : m.score->ramps) {
        if (r.instrument != instrument || r.param != param)
            continue;
        if (step < r.startStep || step >= r.endStep)
            continue;
        double t = (step - r.startStep) / double(r.endStep - r.startStep);
        // Cutoff moves by equal ratios, as pitch is heard: from 200 to 3200 Hz the halfway value
        // is 800, where a straight line would give 1700. This needs a start value other than zero.
        if (param == PARAM_CUTOFF)
            return r.from * std::pow(double(r.to) / r.from, t);
        return r.from + (r.to - r.from) * t;
    }
    return base;
}

// Attack, exponential decay to the sustain level, then a release after the gate closes.
struct Envelope {
    // All in seconds except sustain, which is a level from 0 to 1. decay is the time constant of
    // the fall, not its full length.
    double attack, decay, sustain, release, gate;

    double levelBeforeGate(double t) const
    {
        if (t < attack)
            return t / attack;
        return sustain + (1.0 - sustain) * std::exp(-(t - attack) / decay);
    }
    double at(double t) const
    {
        if (t < gate)
            return levelBeforeGate(t);
        double r = (t - gate) / release;
        if (r >= 1.0)
            return 0.0;
        double fall = 1.0 - r;
        // Release starts from whatever level the gate cut off, even during the attack: with an
        // attack of 0.02 s and a gate of 0.01 s it falls from 0.5. Halfway through the release a
        // quarter of that level is left.
        return levelBeforeGate(gate) * fall * fall;
    }
    double length() const { return gate + release; }
};

Envelope noteEnvelope(const ScoreInstrument& in, const Mix& m, const ScoreNote& n)
{
    // The lower limits keep the divisions in Envelope away from zero and give even an instant
    // attack or release a short slope. The gate is the note's length converted from steps to
    // seconds.
    return Envelope{std::max(double(in.attack), 0.0005), std::max(double(in.decay), 0.001),
                    std::clamp(double(in.sustain), 0.0, 1.0), std::max(double(in.release), 0.005),
                    n.lengthSteps * m.samplesPerStep / SAMPLE_RATE};
}

// gap: seconds until the instrument's next note starts (a drum may choke on it).
using VoiceRender = void (*)(const Mix& m, int index, const ScoreNote& n, double gap, float* left, float* right);

// Calls body(i, t) for the samples of a note that fall inside the song: i the sample index,
// t the seconds since the note started.
template <typename Body>
void forNoteSamples(const Mix& m, const ScoreNote& n, double seconds, Body body)
{
    // Cutting the end at m.total keeps the voices from writing past the buses, so a tail that
    // outlasts the song is dropped. A note that starts at or after the end makes no calls.
    int64_t start = stepToSample(m, n.startStep);
    int64_t end = std::min(m.total, start + int64_t(seconds * SAMPLE_RATE));
    for (int64_t i = start; i < end; ++i)
        body(i, double(i - start) / SAMPLE_RATE);
}

// Depends only on the start step and the instrument, so the same score gives the same noise each
// time while hits on different steps differ.
uint32_t noteSeed(int index, const ScoreNote& n)
{
    return 0x9E3779B9u ^ uint32_t(n.startStep * 7919 + index * 104729 + 1);
}

void renderKick(const Mix& m, int index, const ScoreNote& n, double gap, float* left, float* right)
{
    const ScoreInstrument& in = m.score->instruments[size_t(index)];
    Oscillator body;
    Noise noise{noteSeed(index, n)};
    double decay = in.decay > 0.0f ? in.decay : 0.3;
    // One kick at a time: the next one cuts this one off within a few milliseconds.
    double length = std::min(decay * 1.6, gap + 0.003);
    // A choked kick fades over the 3 ms it is given past the next hit. With decay 0.3 and a gap of
    // 0.2 the length is 0.203 instead of 0.48, and the fade starts just as the next kick does.
    double fadeTime = length < decay * 1.6 ? 0.003 : 0.01;
    forNoteSamples(m, n, length, [&](int64_t i, double t) {
        // Starts at 44 + 115 + 40 = 199 Hz and drops towards 44 Hz; the 4 ms part makes the knock,
        // the 32 ms part the audible fall.
        double hz = 44.0 + 115.0 * std::exp(-t / 0.032) + 40.0 * std::exp(-t / 0.004);
        double amp = std::exp(-t / decay) * std::min(1.0, t / 0.0004);
        double fade = std::min(1.0, (length - t) / fadeTime);
        double click = noise.next() * std::exp(-t / 0.0025) * 0.35;
        // Only a little saturation: the attack must come through.
        double v = std::tanh(1.1 * (body.sine(hz) * amp + click)) / std::tanh(1.1);
        float out = float(v * fade * n.velocity);
        left[i] += out;
        right[i] += out;
    });
}

// Snare and clap: a short tone body and band-passed noise in three quick bursts.
void renderSnare(const Mix& m, int index, const ScoreNote& n, double gap, float* left, float* right)
{
    const ScoreInstrument& in = m.score->instruments[size_t(index)];
    Oscillator tone1, tone2;
    Noise noise{noteSeed(index, n)};
    Filter band;
    band.set(in.cutoff, 0.25);
    double decay = in.decay;
    // After six decay times about 0.25 % of the tail is left, and the 10 ms fade below takes that
    // to zero.
    double length = 0.03 + decay * 6.0;
    forNoteSamples(m, n, length, [&](int64_t i, double t) {
        double bursts = 0.0;
        // Bursts start at 0, 9 and 18 ms, the last one weaker because the tail starts at that same
        // moment and carries on from it.
        for (int b = 0; b < 3; ++b) {
            double tb = t - 0.009 * b;
            if (tb >= 0.0)
                bursts += std::exp(-tb / 0.005) * (b == 2 ? 0.4 : 1.0);
        }
        double tail = t >= 0.018 ? std::exp(-(t - 0.018) / decay) : 0.0;
        band.run(noise.next());
        double noisy = band.band * 2.2 * (0.7 * bursts + tail);
        double bodyTone = (tone1.sine(185.0) * 0.5 + tone2.sine(330.0) * 0.25) * std::exp(-t / 0.045);
        double fade = std::min(1.0, (length - t) / 0.01);
        float out = float((noisy + bodyTone) * fade * n.velocity);
        left[i] += out;
        right[i] += out;
    });
}

// Hats and cymbals: six detuned square waves and noise, high-passed.
void renderHat(const Mix& m, int index, const ScoreNote& n, double gap, float* left, float* right)
{
    static const double RATIOS[6] = {2.0, 3.0, 4.16, 5.43, 6.79, 8.21};
    const ScoreInstrument& in = m.score->instruments[size_t(index)];
    Oscillator partials[6];
    Noise noise{noteSeed(index, n)};
    Filter highL, highR;
    highL.set(in.cutoff, 0.2);
    // The right side is filtered a little higher and draws its own noise below, which spreads the
    // hat in stereo while the metal tone stays common to both.
    highR.set(in.cutoff * 1.07, 0.2);
    double decay = in.decay;
    double length = 0.002 + decay * 5.0;
    forNoteSamples(m, n, length, [&](int64_t i, double t) {
        double metal = 0.0;
        for (int p = 0; p < 6; ++p)
            metal += partials[p].square(205.0 * RATIOS[p]);
        double amp = std::exp(-t / decay) * std::min(1.0, t / 0.0005);
        double fade = std::min(1.0, (length - t) / 0.005);
        highL.run(metal * 0.08 + noise.next() * 0.6);
        highR.run(metal * 0.08 + noise.next() * 0.6);
        double g = amp * fade * n.velocity;
        left[i] += float(highL.high * g);
        right[i] += float(highR.high * g);
    });
}

// Noise sweep: the band rises from 250 Hz to the cutoff and the level swells over the note.
void renderRiser(const Mix& m, int index, const ScoreNote& n, double gap, float* left, float* right)
{
    const ScoreInstrument& in = m.score->instruments[size_t(index)];
    Noise noise{noteSeed(index, n)};
    Filter bandL, bandR;
    double gate = n.lengthSteps * m.samplesPerStep / SAMPLE_RATE;
    double length = gate + 0.06;
    int64_t count = 0;
    forNoteSamples(m, n, length, [&](int64_t i, double t) {
        double x = std::min(1.0, t / gate);
        if (count++ % CONTROL_BLOCK == 0) {
            // Squaring x holds the sweep back at first: with a cutoff of 4000 Hz, halfway through
            // the note gives 250 * 16^0.25 = 500 Hz.
            double hz = 250.0 * std::pow(in.cutoff / 250.0, x * x);
            bandL.set(hz, in.reso);
            bandR.set(hz * 1.03, in.reso);
        }
        // The level grows with the cube, 0.125 at the halfway point, and after the gate drops in a
        // straight line over the 60 ms added to the length.
        double amp = x * x * x * (t > gate ? std::max(0.0, 1.0 - (t - gate) / 0.06) : 1.0);
        bandL.run(noise.next());
        bandR.run(noise.next());
        left[i] += float(bandL.band * amp * n.velocity);
        right[i] += float(bandR.band * amp * n.velocity);
    });
}

// Bass: saw plus a sine at the fundamental through a low-pass with a plucked envelope.
void renderBass(const Mix& m, int index, const ScoreNote& n, double gap, float* left, float* right)
{
    const ScoreInstrument& in = m.score->instruments[size_t(index)];
    Envelope env = noteEnvelope(in, m, n);
    Oscillator saw, sub;
    Filter low;
    // Only the first pitch sounds. renderScore refuses a note without pitches for this voice, so
    // the entry is filled.
    double hz = noteHz(n.pitches[0]);
    int64_t count = 0;
    double cutoff = in.cutoff;
    forNoteSamples(m, n, env.length(), [&](int64_t i, double t) {
        if (count++ % CONTROL_BLOCK == 0) {
            cutoff = settingAt(m, index, PARAM_CUTOFF, i, in.cutoff);
            // The pluck opens the filter at the start and lets it close with a 70 ms time
            // constant: cutoff 300 and envAmount 2 begin at 900 Hz and settle at 300. A ramp in
            // the score moves the value it settles to.
            low.set(cutoff * (1.0 + in.envAmount * std::exp(-t / 0.07)), in.reso);
        }
        low.run(saw.saw(hz) * 0.8);
        double v = (low.low + sub.sine(hz) * 0.55) * env.at(t) * n.velocity;
        left[i] += float(v);
        right[i] += float(v);
    });
}

// Pad and stabs: three detuned saws per note spread across the stereo field.
void renderPad(const Mix& m, int index, const ScoreNote& n, double gap, float* left, float* right)
{
    const ScoreInstrument& in = m.score->instruments[size_t(index)];
    Envelope env = noteEnvelope(in, m, n);
    Oscillator saws[SCORE_MAX_PITCHES][3];
    double hz[SCORE_MAX_PITCHES][3];
    for (int p = 0; p < n.pitchCount; ++p) {
        for (int s = 0; s < 3; ++s) {
            // detune is in hundredths of a semitone; the three saws lie that far below, on and
            // above the note.
            hz[p][s] = noteHz(n.pitches[p] + (s - 1) * in.detune / 100.0);
            saws[p][s].phase = double((p * 3 + s) * 37 % 100) / 100.0; // no phase-locked start
        }
    }
    Filter lowL, lowR;
    // Dividing by the root of the pitch count keeps chords about as loud as single notes: four
    // pitches give 0.275 each instead of 0.55.
    double norm = 0.55 / std::sqrt(double(std::max(1, n.pitchCount)));
    int64_t count = 0;
    forNoteSamples(m, n, env.length(), [&](int64_t i, double t) {
        if (count++ % CONTROL_BLOCK == 0) {
            double cutoff = settingAt(m, index, PARAM_CUTOFF, i, in.cutoff);
            cutoff *= 1.0 + in.envAmount * std::exp(-t / 0.12);
            lowL.set(cutoff, in.reso);
            lowR.set(cutoff * 1.02, in.reso);
        }
        double l = 0.0, r = 0.0;
        for (int p = 0; p < n.pitchCount; ++p) {
            double a = saws[p][0].saw(hz[p][0]);
            double b = saws[p][1].saw(hz[p][1]);
            double c = saws[p][2].saw(hz[p][2]);
            // The lower saw leans left, the upper right and the middle one sits in both, so width
            // comes from the detuning. The weights of the two sides must mirror each other to keep
            // the sound centred.
            l += a + 0.6 * b + 0.15 * c;
            r += 0.15 * a + 0.6 * b + c;
        }
        lowL.run(l * norm);
        lowR.run(r * norm);
        double e = env.at(t) * n.velocity;
        left[i] += float(lowL.low * e);
        right[i] += float(lowR.low * e);
    });
}

// Lead: two detuned saws and a quiet square an octave down, with a late vibrato.
void renderLead(const Mix& m, int index, const ScoreNote& n, double gap, float* left, float* right)
{
    const ScoreInstrument& in = m.score->instruments[size_t(index)];
    Envelope env = noteEnvelope(in, m, n);
    Oscillator a, b, c, lfo;
    b.phase = 0.31;
    c.phase = 0.62;
    Filter lowL, lowR;
    double base = n.pitches[0];
    int64_t count = 0;
    forNoteSamples(m, n, env.length(), [&](int64_t i, double t) {
        if (count++ % CONTROL_BLOCK == 0) {
            double cutoff = settingAt(m, index, PARAM_CUTOFF, i, in.cutoff);
            cutoff *= 1.0 + in.envAmount * std::exp(-t / 0.15);
            lowL.set(cutoff, in.reso);
            lowR.set(cutoff, in.reso);
        }
        // No vibrato for the first 0.22 s, then it grows to its full 0.22 semitones at 0.52 s, so
        // short notes stay steady.
        double depth = std::clamp((t - 0.22) / 0.3, 0.0, 1.0) * 0.22;
        double pitch = base + depth * lfo.sine(5.6);
        double sa = a.saw(noteHz(pitch - in.detune / 100.0));
        double sb = b.saw(noteHz(pitch + in.detune / 100.0));
        double sq = c.square(noteHz(pitch - 12.0)) * 0.35;
        // The two saws swap weights between the sides for width; the low square is equal in both
        // and holds the middle.
        lowL.run(sa * 0.8 + sb * 0.45 + sq);
        lowR.run(sa * 0.45 + sb * 0.8 + sq);
        double e = env.at(t) * n.velocity * 0.7;
        left[i] += float(lowL.low * e);
        right[i] += float(lowR.low * e);
    });
}

// Pluck: saw and square with a fast closing filter.
void renderPluck(const Mix& m, int index, const ScoreNote& n, double gap, float* left, float* right)
{
    const ScoreInstrument& in = m.score->instruments[size_t(index)];
    Envelope env = noteEnvelope(in, m, n);
    Oscillator a, b;
    b.phase = 0.25;
    Filter low;
    double hz = noteHz(n.pitches[0]);
    int64_t count = 0;
    forNoteSamples(m, n, env.length(), [&](int64_t i, double t) {
        // Updated four times as often as in the other voices, so that the quick closing of the
        // filter moves in smaller steps.
        if (count++ % 8 == 0) {
            double cutoff = settingAt(m, index, PARAM_CUTOFF, i, in.cutoff);
            low.set(cutoff * (1.0 + in.envAmount * std::exp(-t / 0.05)), in.reso);
        }
        low.run(a.saw(hz) * 0.6 + b.square(hz * 1.003) * 0.4);
        float v = float(low.low * env.at(t) * n.velocity);
        left[i] += v;
        right[i] += v;
    });
}

struct Voice {
    VoiceRender render;
    int pitched; // 1 when its notes need pitches
};

// By voice, in the order of SCORE_VOICE_NAMES.
const Voice VOICES[] = {{renderKick, 0}, {renderSnare, 0}, {renderHat, 0},  {renderRiser, 0},
                        {renderBass, 1}, {renderPad, 1},   {renderLead, 1}, {renderPluck, 1}};
// Checks the count only. An instrument's voice number indexes this table directly, so a new voice
// must go in the same place here as in the list of names.
static_assert(sizeof(VOICES) / sizeof(VOICES[0]) == 8);

// How far the kicks push the ducked instruments down at each sample (0 .. 1).
void buildDuckCurve(const Mix& m, std::vector<float>& duck)
{
    duck.assign(size_t(m.total), 0.0f);
    const int64_t length = int64_t(0.28 * SAMPLE_RATE);
    for (const ScoreNote& n : m.score->notes) {
        // Compares the render function, so every instrument with the kick voice ducks the others,
        // whatever it is called.
        if (VOICES[m.score->instruments[size_t(n.instrument)].voice].render != renderKick)
            continue;
        int64_t start = stepToSample(m, n.startStep);
        for (int64_t i = 0; i < length && start + i < m.total; ++i) {
            // The push reaches its depth within 4 ms and then eases off with a square curve over
            // 0.28 s; halfway, a quarter of the velocity is left.
            double x = double(i) / double(length);
            double attack = std::min(1.0, double(i) / (0.004 * SAMPLE_RATE));
            float v = float(attack * (1.0 - x) * (1.0 - x) * n.velocity);
            // Takes the larger value where two kicks overlap; a sum could pass 1 and turn the gain
            // in renderScore negative.
            duck[size_t(start + i)] = std::max(duck[size_t(start + i)], v);
        }
    }
}

// Ping-pong echo at a dotted eighth, darkened in the feedback.
void applyDelay(const Mix& m, const std::vector<float>& send, std::vector<float>& left, std::vector<float>& right,
                std::vector<float>& reverbSend)
{
    // A step is a quarter of a beat, so three of them are the dotted eighth. The slot is read
    // before it is overwritten, which makes the delay exactly this long.
    size_t length = size_t(std::llround(3.0 * m.samplesPerStep));
    std::vector<float> lineL(length, 0.0f), lineR(length, 0.0f);
    double dampL = 0.0, dampR = 0.0;
    const double feedback = 0.42, wet = 0.6;
    size_t at = 0;
    for (size_t i = 0; i < size_t(m.total); ++i) {
        double outL = lineL[at], outR = lineR[at];
        dampL += 0.35 * (outL - dampL);
        dampR += 0.35 * (outR - dampR);
        // The send enters the left line only, and each line feeds the other. The first echo is
        // therefore heard on the left after 3 steps, the second on the right after 6, each pass
        // scaled by 0.42 and duller from the damping.
        lineL[at] = float(send[i] + dampR * feedback);
        lineR[at] = float(dampL * feedback);
        left[i] += float(outL * wet);
        right[i] += float(outR * wet);
        // Some of the echo goes on to the reverb, so this has to run before applyReverb reads the
        // send.
        reverbSend[i] += float((outL + outR) * 0.15);
        if (++at == length)
            at = 0;
    }
}

// Eight damped combs and four all-passes per side.
void applyReverb(const Mix& m, const std::vector<float>& send, std::vector<float>& left, std::vector<float>& right)
{
    static const int COMBS[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
    static const int ALLPASSES[4] = {556, 441, 341, 225};
    const int spread = 23;
    const float feedback = 0.85f, damp = 0.25f, inputGain = 0.015f, wet = 2.2f;
    // Each side has lines of its own, 23 samples longer on the right, so the same mono send gives
    // two different tails and the reverb sounds wide.
    for (int side = 0; side < 2; ++side) {
        std::vector<float> comb[8], allpass[4];
        size_t combAt[8] = {}, allpassAt[4] = {};
        float store[8] = {};
        for (int c = 0; c < 8; ++c)
            comb[c].assign(size_t(COMBS[c] + side * spread), 0.0f);
        for (int a = 0; a < 4; ++a)
            allpass[a].assign(size_t(ALLPASSES[a] + side * spread), 0.0f);
        std::vector<float>& out = side == 0 ? left : right;
        for (size_t i = 0; i < size_t(m.total); ++i) {
            float in = send[i] * inputGain;
            float sum = 0.0f;
            for (int c = 0; c < 8; ++c) {
                float y = comb[c][combAt[c]];
                sum += y;
                // A low-pass inside the loop: high tones lose more on every round than low ones.
                // The feedback stays below 1, so the tail dies out.
                store[c] = y * (1.0f - damp) + store[c] * damp;
                comb[c][combAt[c]] = in + store[c] * feedback;
                if (++combAt[c] == comb[c].size())
                    combAt[c] = 0;
            }
            for (int a = 0; a < 4; ++a) {
                // The all-passes run in series on the sum of the combs and smear its separate
                // echoes into a dense tail.
                float buffered = allpass[a][allpassAt[a]];
                float y = buffered - sum;
                allpass[a][allpassAt[a]] = sum + buffered * 0.5f;
                sum = y;
                if (++allpassAt[a] == allpass[a].size())
                    allpassAt[a] = 0;
            }
            out[i] += sum * wet;
        }
    }
}

constexpr double TARGET_LOUDNESS = -14.0; // LUFS, integrated
constexpr double PEAK_CEILING = 0.767;    // -2.3 dBTP: room for the encoder's overshoot
constexpr double SIDE_GAIN = 2.0;         // widening of the side signal above the bass

// Second-order filter whose coefficients are already divided by a0. The state has defaults, so
// assigning a fresh Biquad also clears its memory.
struct Biquad {
    double b0, b1, b2, a1, a2;
    double z1 = 0.0, z2 = 0.0;
    double run(double x)
    {
        double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

// The two stages of the loudness weighting (a high shelf for the head, a high-pass), designed
// for this sample rate from their analogue prototypes.
void weightingFilters(Biquad& shelf, Biquad& highPass)
{
    double k = std::tan(TWO_PI * 0.5 * 1681.974450955533 / SAMPLE_RATE);
    double q = 0.7071752369554196;
    double vh = std::pow(10.0, 3.999843853973347 / 20.0), vb = std::pow(vh, 0.4996667741545416);
    double a0 = 1.0 + k / q + k * k;
    shelf = Biquad{(vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
                   2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
    k = std::tan(TWO_PI * 0.5 * 38.13547087602444 / SAMPLE_RATE);
    q = 0.5003270373238773;
    a0 = 1.0 + k / q + k * k;
    highPass = Biquad{1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
}

// Integrated loudness in LUFS: weighted mean square over 400 ms blocks every 100 ms, gated at
// -70 LUFS and then 10 LU under the mean of what passed.
double integratedLoudness(const std::vector<float>& left, const std::vector<float>& right,
                          const std::vector<float>& gain)
{
    const size_t step = size_t(SAMPLE_RATE / 10.0);
    // A remainder shorter than 100 ms at the end is left out of the measurement.
    std::vector<double> stepEnergy(left.size() / step, 0.0);
    for (int c = 0; c < 2; ++c) {
        const std::vector<float>& x = c == 0 ? left : right;
        Biquad shelf{}, highPass{};
        weightingFilters(shelf, highPass);
        for (size_t i = 0; i < stepEnergy.size() * step; ++i) {
            // The gain is applied while measuring, so masterToLoudness can test a limiter curve
            // without a second copy of the mix.
            double y = highPass.run(shelf.run(double(x[i]) * gain[i]));
            // Both channels add to the same slot, since loudness is taken from the sum of their
            // energies.
            stepEnergy[i / step] += y * y;
        }
    }
    std::vector<double> blocks;
    // Blocks overlap by three quarters. A song shorter than 400 ms has none, and the result is
    // then the floor of about -200.7.
    for (size_t b = 0; b + 4 <= stepEnergy.size(); ++b)
        blocks.push_back((stepEnergy[b] + stepEnergy[b + 1] + stepEnergy[b + 2] + stepEnergy[b + 3]) /
                         double(4 * step));
    auto loudness = [](double energy) { return -0.691 + 10.0 * std::log10(std::max(energy, 1e-20)); };
    auto gatedMean = [&](double threshold) {
        double sum = 0.0;
        int count = 0;
        for (double e : blocks)
            if (loudness(e) > threshold)
                sum += e, ++count;
        return count > 0 ? sum / count : 0.0;
    };
    // The second gate depends on the first: if the blocks above -70 average -12, only those above
    // -22 count in the final mean. The -70 limit still applies when the relative gate would fall
    // below it.
    double relative = loudness(gatedMean(-70.0)) - 10.0;
    return loudness(gatedMean(std::max(relative, -70.0)));
}

// The largest magnitude at each sample and the three points a quarter sample apart after it,
// from a windowed-sinc interpolation: what a true-peak meter sees.
std::vector<float> truePeaks(const std::vector<float>& left, const std::vector<float>& right)
{
    constexpr int HALF = 8;
    double taps[3][2 * HALF];
    for (int p = 0; p < 3; ++p) {
        for (int k = 0; k < 2 * HALF; ++k) {
            // Distance from the point between samples to neighbour k. It is always a quarter, a
            // half or three quarters off a whole number, so the division by t below never meets
            // zero.
            double t = double(p + 1) / 4.0 - double(k - HALF + 1);
            double window = 0.5 + 0.5 * std::cos(TWO_PI * t / (2.0 * HALF + 2.0));
            taps[p][k] = std::sin(TWO_PI * 0.5 * t) / (TWO_PI * 0.5 * t) * window;
        }
    }
    size_t n = left.size();
    std::vector<float> peaks(n, 0.0f);
    for (int c = 0; c < 2; ++c) {
        const std::vector<float>& x = c == 0 ? left : right;
        for (size_t i = 0; i < n; ++i) {
            double top = std::fabs(x[i]);
            // The interpolation needs 7 samples before and 8 after. Near the ends of the song only
            // the sample itself counts.
            if (i >= HALF && i + HALF < n) {
                for (int p = 0; p < 3; ++p) {
                    double v = 0.0;
                    for (int k = 0; k < 2 * HALF; ++k)
                        v += taps[p][k] * x[i + size_t(k) - HALF + 1];
                    top = std::max(top, std::fabs(v));
                }
            }
            peaks[i] = std::max(peaks[i], float(top));
        }
    }
    return peaks;
}

// Gain per sample that keeps scale * peaks under the ceiling: the lowest need within a short
// look-ahead, released slowly, then averaged over the look-ahead so it never steps.
void limiterGain(const std::vector<float>& peaks, double scale, std::vector<float>& gain)
{
    const size_t lookAhead = size_t(0.0015 * SAMPLE_RATE);
    const double release = 1.0 - std::exp(-1.0 / (0.08 * SAMPLE_RATE));
    size_t n = peaks.size();
    std::vector<float> need(n);
    // 1 means no reduction; a scaled peak of 1.534 needs 0.5. The small lower bound avoids
    // dividing by zero in silence.
    for (size_t i = 0; i < n; ++i)
        need[i] = float(std::min(1.0, PEAK_CEILING / std::max(1e-9, scale * peaks[i])));
    // Sliding minimum over [i, i + lookAhead] with a queue of rising values.
    std::vector<size_t> queue(n);
    size_t head = 0, tail = 0;
    std::vector<float> held(n);
    // Runs on for lookAhead rounds after the last sample, because held[i] is only written when its
    // window has been read.
    for (size_t j = 0; j < n + lookAhead; ++j) {
        if (j < n) {
            // An earlier value that is not lower can never be the minimum again, as the new one
            // stays in the window longer. The front of the queue is therefore the lowest need.
            while (tail > head && need[queue[tail - 1]] >= need[j])
                --tail;
            queue[tail++] = j;
        }
        if (j < lookAhead)
            continue;
        size_t i = j - lookAhead;
        while (queue[head] < i)
            ++head;
        held[i] = need[queue[head]];
    }
    double envelope = 1.0;
    for (size_t i = 0; i < n; ++i) {
        // Drops at once to a lower need but recovers with an 80 ms time constant, and never rises
        // above the held value.
        envelope = std::min(double(held[i]), envelope + (1.0 - envelope) * release);
        held[i] = float(envelope);
    }
    gain.assign(n, 0.0f);
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i) {
        sum += held[i];
        if (i >= lookAhead + 1)
            sum -= held[i - lookAhead - 1];
        // Every held value in this average has sample i inside its own window, so none exceeds
        // what i needs, nor does their mean. That keeps the ceiling while the gain moves in a
        // slope. The first samples divide by the shorter count available.
        gain[i] = float(scale * sum / double(std::min(i + 1, lookAhead + 1)));
    }
}

// Brings the mix to the target loudness under the true-peak ceiling; the limiter takes some
// loudness back, so the level is found again a few times.
void masterToLoudness(const std::vector<float>& left, const std::vector<float>& right, std::vector<float>& interleaved)
{
    // Measured once for all rounds, because the limiter multiplies the peaks by the scale itself.
    std::vector<float> peaks = truePeaks(left, right);
    std::vector<float> gain(left.size(), 1.0f);
    // A mix at -20 LUFS needs 6 dB, a scale of about 2.
    double scale = std::pow(10.0, (TARGET_LOUDNESS - integratedLoudness(left, right, gain)) / 20.0);
    for (int round = 0; round < 4; ++round) {
        limiterGain(peaks, scale, gain);
        // The shortfall left by limiting is added to the scale for the next round; under 0.05 LU
        // off counts as reached.
        double miss = TARGET_LOUDNESS - integratedLoudness(left, right, gain);
        if (std::fabs(miss) < 0.05)
            break;
        scale *= std::pow(10.0, miss / 20.0);
    }
    size_t n = left.size();
    interleaved.assign(n * 2, 0.0f);
    for (size_t i = 0; i < n; ++i) {
        interleaved[i * 2] = std::clamp(left[i] * gain[i], -1.0f, 1.0f);
        interleaved[i * 2 + 1] = std::clamp(right[i] * gain[i], -1.0f, 1.0f);
    }
}

} // namespace

// Returns 0 when the song has no length, when a pitched voice gets a note without pitches, or when
// the mix is silent. mixPeak may be null; it receives the peak before the fade and the mastering.
int renderScore(const Score& score, std::vector<float>& interleaved, float* mixPeak)
{
    Mix m;
    m.score = &score;
    // Four steps make a beat: at tempo 120 a step lasts 0.125 s.
    m.samplesPerStep = SAMPLE_RATE * 60.0 / double(score.tempo) / 4.0;
    m.total = int64_t(std::llround(score.totalSteps * m.samplesPerStep));
    if (m.total <= 0)
        return 0;
    size_t total = size_t(m.total);

    std::vector<float> left(total, 0.0f), right(total, 0.0f);
    std::vector<float> busL(total), busR(total);
    std::vector<float> reverbSend(total, 0.0f), delaySend(total, 0.0f);
    std::vector<float> duck;
    buildDuckCurve(m, duck);

    for (size_t index = 0; index < score.instruments.size(); ++index) {
        const ScoreInstrument& in = score.instruments[index];
        std::fill(busL.begin(), busL.end(), 0.0f);
        std::fill(busR.begin(), busR.end(), 0.0f);
        int64_t first = m.total; // nothing to mix before the first note
        for (size_t k = 0; k < score.notes.size(); ++k) {
            const ScoreNote& n = score.notes[k];
            if (n.instrument != int(index))
                continue;
            if (VOICES[in.voice].pitched && n.pitchCount == 0) {
                std::fprintf(stderr, "score: instrument %s needs notes, not drum hits\n", in.name.c_str());
                return 0;
            }
            // Finds the next note of this instrument on another step, passing over hits on the
            // same one. It takes the first in list order, so an instrument's notes must be listed
            // by start. Only the kick uses the gap; without a later note the value is too large to
            // choke anything.
            double gap = 1e9;
            for (size_t next = k + 1; next < score.notes.size(); ++next) {
                if (score.notes[next].instrument != int(index) || score.notes[next].startStep == n.startStep)
                    continue;
                gap = double(stepToSample(m, score.notes[next].startStep) - stepToSample(m, n.startStep)) / SAMPLE_RATE;
                break;
            }
            VOICES[in.voice].render(m, int(index), n, gap, busL.data(), busR.data());
            first = std::min(first, stepToSample(m, n.startStep));
        }
        // Constant-power pan.
        double angle = (std::clamp(double(in.pan), -1.0, 1.0) + 1.0) * TWO_PI / 8.0;
        // The root of 2 makes the centre neutral: both sides get 1 there, while hard right gives 0
        // and about 1.41.
        float panL = float(std::cos(angle) * std::sqrt(2.0)), panR = float(std::sin(angle) * std::sqrt(2.0));
        float gain = in.gain;
        for (int64_t i = first; i < m.total; ++i) {
            // A gain ramp multiplies the instrument's own gain, with 1 where no ramp runs, and is
            // looked up once per block.
            if ((i - first) % CONTROL_BLOCK == 0)
                gain = float(in.gain * settingAt(m, int(index), PARAM_GAIN, i, 1.0));
            // With in.duck 0.5 and a curve value of 0.8 the instrument drops to 0.6 of its level.
            float g = gain * (1.0f - in.duck * duck[size_t(i)]);
            float l = busL[size_t(i)] * g * panL, r = busR[size_t(i)] * g * panR;
            left[size_t(i)] += l;
            right[size_t(i)] += r;
            // The sends are taken after gain, pan and ducking, so the effects dip with the kick as
            // the dry sound does.
            reverbSend[size_t(i)] += (l + r) * 0.5f * in.reverb;
            delaySend[size_t(i)] += (l + r) * 0.5f * in.delay;
        }
    }
    // Assigning an empty vector gives the memory back, which clear() need not do; these buffers
    // are as long as the song.
    busL = std::vector<float>();
    busR = std::vector<float>();
    duck = std::vector<float>();

    applyDelay(m, delaySend, left, right, reverbSend);
    applyReverb(m, reverbSend, left, right);

    // Remove any offset; the bass stays in the middle, the rest of the side signal is widened.
    double hpL = 0.0, hpR = 0.0, prevL = 0.0, prevR = 0.0, sideLow = 0.0;
    const double pole = std::exp(-TWO_PI * 22.0 / SAMPLE_RATE);
    const double sidePole = 1.0 - std::exp(-TWO_PI * 160.0 / SAMPLE_RATE);
    float peak = 0.0f;
    for (size_t i = 0; i < total; ++i) {
        double l = left[i], r = right[i];
        // A high-pass at about 22 Hz that works on the change between samples, so a constant
        // offset fades to zero.
        hpL = pole * (hpL + l - prevL);
        hpR = pole * (hpR + r - prevR);
        prevL = l;
        prevR = r;
        double mid = 0.5 * (hpL + hpR), side = 0.5 * (hpL - hpR);
        // Follows the part of the side signal below about 160 Hz. That part is halved and only the
        // rest gets SIDE_GAIN: mid 0.3 with a high side of 0.1 turns 0.4 and 0.2 into 0.5 and 0.1.
        sideLow += sidePole * (side - sideLow);
        side = (side - sideLow) * SIDE_GAIN + sideLow * 0.5;
        left[i] = float(mid + side);
        right[i] = float(mid - side);
        peak = std::max(peak, std::max(std::fabs(left[i]), std::fabs(right[i])));
    }
    if (mixPeak)
        *mixPeak = peak;
    // Silence has to stop here, as the loudness matching would answer it with an enormous scale.
    if (!(peak > 0.0f))
        return 0;
    const double fadeLength = 1.2 * SAMPLE_RATE;
    for (size_t i = 0; i < total; ++i) {
        // An S-shaped fade over the last 1.2 s: with 0.6 s left the level is 0.5, with 0.3 s left
        // about 0.16. It comes before the mastering so that the loudness is measured on the faded
        // song.
        double fade = std::min(1.0, double(total - i) / fadeLength);
        fade = fade * fade * (3.0 - 2.0 * fade);
        left[i] = float(left[i] * fade);
        right[i] = float(right[i] * fade);
    }
    masterToLoudness(left, right, interleaved);
    return 1;
}

// Failures after opening clear ok and fall through to the end, where the encoder and file are
// closed and the partial file removed. interleaved holds left and right in turn.
int encodeMp3(const std::vector<float>& interleaved, const char* path)
{
    FILE* f = std::fopen(path, "wb");
    if (!f) {
        std::fprintf(stderr, "Can't write %s\n", path);
        return 0;
    }
    lame_global_flags* lame = lame_init();
    if (!lame) {
        std::fclose(f);
        std::fprintf(stderr, "LAME failed to start for %s\n", path);
        return 0;
    }
    lame_set_in_samplerate(lame, MUSIC_SAMPLE_RATE);
    lame_set_out_samplerate(lame, MUSIC_SAMPLE_RATE);
    lame_set_num_channels(lame, 2);
    lame_set_mode(lame, JOINT_STEREO);
    lame_set_VBR(lame, vbr_off);
    lame_set_brate(lame, 192);
    lame_set_quality(lame, 3);
    lame_set_bWriteVbrTag(lame, 1); // the Info frame tells decoders the exact length
    int ok = lame_init_params(lame) >= 0;

    const int chunk = 8192;
    // LAME's stated worst case for a chunk: 1.25 times the samples plus 7200 bytes.
    std::vector<unsigned char> out(size_t(chunk) * 5 / 4 + 7200);
    size_t frames = interleaved.size() / 2;
    for (size_t at = 0; ok && at < frames; at += size_t(chunk)) {
        // Counts samples per channel, which is why the data offset is twice the position.
        int count = int(std::min(frames - at, size_t(chunk)));
        int bytes = lame_encode_buffer_interleaved_ieee_float(lame, interleaved.data() + at * 2, count, out.data(),
                                                              int(out.size()));
        ok = bytes >= 0 && std::fwrite(out.data(), 1, size_t(bytes), f) == size_t(bytes);
    }
    if (ok) {
        // The encoder holds back the last samples; without the flush the end of the song would be
        // missing.
        int bytes = lame_encode_flush(lame, out.data(), int(out.size()));
        ok = bytes >= 0 && std::fwrite(out.data(), 1, size_t(bytes), f) == size_t(bytes);
    }
    if (ok) {
        // The Info frame can be filled in only after the whole stream is known, so it is fetched
        // after the flush and written over the start of the file.
        size_t tag = lame_get_lametag_frame(lame, out.data(), out.size());
        ok = tag > 0 && tag <= out.size() && std::fseek(f, 0, SEEK_SET) == 0 &&
             std::fwrite(out.data(), 1, tag, f) == tag;
    }
    lame_close(lame);
    // Buffered data may reach the disk only here, so a failed close counts as a failed encode.
    if (std::fclose(f) != 0)
        ok = 0;
    if (!ok) {
        std::fprintf(stderr, "Encoding %s failed\n", path);
        std::remove(path);
    }
    return ok;
}

// Returns 1 only when the MP3 was written whole. A score that can't be read or gives no sound
// stops before the output file is opened, so an existing one stays as it was.
int writeMusic(const char* dataDir)
{
    std::string scorePath = contentPath("score.txt");
    Score score;
    if (!readScoreFile(scorePath.c_str(), score))
        return 0;
    std::vector<float> samples;
    if (!renderScore(score, samples, nullptr)) {
        std::fprintf(stderr, "The score %s gives no sound\n", scorePath.c_str());
        return 0;
    }
    std::string path = std::string(dataDir) + "/toune.mp3";
    return encodeMp3(samples, path.c_str());
}
