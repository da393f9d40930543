// The pieces of the production that the content generator writes, each a set of files in the
// data directory; every function returns 1 on success.
#pragma once

int writeSky(const char* dataDir);        // sky_ball.bof, ennis.tga, ennis.jpg
int writeBalls(const char* dataDir);      // balls.bof, test_col.tga, test_gma.tga
int writeCity(const char* dataDir);       // thecity.bof, thecity_col.tga
int writeTv(const char* dataDir);         // tv.baf, tv_col.tga, tv_gma.tga
int writeFigures(const char* dataDir);    // the dancers, Bigman2 and its cage, their maps
int writeCommonMaps(const char* dataDir); // no_nrm.jpg, pure_matte.jpg
int writePictures(const char* dataDir);   // vemixLogo.jpg, bounce.jpg, credits.jpg, placeholder.jpg
