// The asset table walk: loadAssets loads the table's rows (assets/asset_row.h) in order,
// reporting its progress, and runs the descriptor's processing step; unloadAssets releases
// them and runs its release step.
#pragma once

#include "assets/asset_row.h"

// Called after each selected row with the share of the whole table walked so far (skipped
// rows count too); start-up sets it to show the progress bar. Null: nothing is shown.
extern void (*assetProgress)(float fraction);

void loadAssets(int mask);
void unloadAssets(int mask);
void reloadAssets(int mask);
