// ResponseCurve_Eval: a piecewise-linear lookup in a table of rows
// {key, value[width]} with ascending keys. Pure; any thread.
#pragma once

// Writes width values for x into out: the first row's values at or below the
// first key, the last row's at or above the last key, otherwise the blend of
// the two rows around x. Nothing when rows or width is not positive.
void ResponseCurve_Eval(int rows, const float* table, int width, float x, float* out);
