// Recorded keys written into the choreography source in the form its compiler reads: key
// lines "ROW VALUE INTERPOLATION" below "track NAME". A key replaces the value of that track's
// key line on its row wherever the file has one; otherwise it joins the block of recorded
// keys at the end of the file, in row order. Text only: no file is touched here.
#pragma once

#include <string>

// The comment line that opens the recorded block.
#define RECORDED_BLOCK_MARKER "# Camera keys recorded in the player (Enter in tweak mode)."

struct RecordedKey {
    const char* track;
    int row;
    float value;       // as keyValueText writes it
    int interpolation; // a SyncInterpolation
};

// A value as the choreography holds it: at most four decimals, no trailing zeros, "0" for
// minus zero. Locale-independent.
std::string keyValueText(float value);
// The value the compiler reads back from that text (through double, as it parses).
float keyValueAsRead(float value);

// The choreography text with the keys recorded.
std::string recordChoreographyKeys(const std::string& text, const RecordedKey* keys, int count);
