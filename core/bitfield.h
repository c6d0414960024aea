// Bit-field strings: bit masks to and from word lists such as "a|b|c", with
// bit i standing for names[i] (or codes[i]). Only the first 32 names can have
// a bit; later ones are ignored. Any thread may call these.
#pragma once

// The mask of the words of text (split at '|', ',' and ' '; empty pieces
// skipped) that equal a name in any case, bit i for the first matching
// names[i]. Unknown words are ignored; null text gives 0.
int ParseBitField(const char* text, const char** names, int n);
// The mask with, for each of the count values, the bit of the first equal
// entry of codes[0..n).
int ParseBitField(const int* values, int count, const int* codes, int n);
// Writes into out the names of the set bits among the first n, in bit order,
// joined by "|" ("" when none). out must hold all those names.
void BitField2String(int bits, char* out, const char** names, int n);
