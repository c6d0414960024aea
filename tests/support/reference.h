// Comparison of the embedded frame buffer with a reference PNG under
// tests/data/<folder>/<name>.png, each channel within tol (alpha ignored).
// With QS_UPDATE_REFERENCES set, the PNG is rewritten from the frame instead.
#pragma once

void Test_ExpectEfbMatchesReference(const char* folder, const char* name, int tol);
