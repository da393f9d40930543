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

// What reloadAssetFile did: rows that named the file, and those of them that kept what they
// had because the file did not load (the loader has logged why).
struct AssetReloadResult {
    int rows;
    int failed;
};

// Reloads in place every row of the kinds in mask (0 for all) whose spec names file (a name
// relative to the data directory, either part of a spec). A shader row's new program takes
// the old one's place in the row and in every mesh of the table; a mesh row keeps its pose,
// texture slots and program and runs the descriptor's processMesh; a texture row replaces
// its texture. The old GL objects are deleted only once the new ones are in.
AssetReloadResult reloadAssetFile(const char* file, int mask);
// 1 when some row of the current table reads that file (a name relative to the data directory).
int assetTableReads(const char* file);
