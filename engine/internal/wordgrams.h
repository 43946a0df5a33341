// SplitWordGrams: the n-grams of the plain words, placed as the words are.
// For the engine's own files only.
#pragma once

#include <optional>

#include "engine/store.h"
#include "engine/wordset.h"

namespace tv {

// Returns the n-grams (n = 2 or 3) of the plain words of the loaded
// phrases of `store`, whose lines must be packed, as SplitTokens gives them
// under the default tokens and keys: SplitWords' words, each n-gram placed
// at its first word's offset with the key of its parts' ranks (RankGrams),
// its text n words one space apart in the phrase or, where more spaces
// stand between them, its words joined by one (WordSet::gram_words).
// Returns nothing when a word has a byte below the space (whose first part
// must then be ranked as followed by a space: SplitTokens does). The
// store does not
// change. Throws Error("Too many words...") past kMaxWords n-grams.
// Cost: SplitWords' plus O(words), on two threads for big files; memory
// SplitWords' plus 8 bytes an n-gram while they are ranked (12 for
// triples).
std::optional<WordSet> SplitWordGrams(const TPhraseStore& store, int n);

}  // namespace tv
