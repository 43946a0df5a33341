// RankGrams: the ranks of n-grams by the ranks of their parts, for the two
// splits that make n-grams (SplitTokens, SplitWordGrams). For the engine's
// own files only.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/internal/chunks.h"
#include "engine/wordset.h"
#include "platform/bigalloc.h"
#include "platform/parallel.h"

namespace tv {

// Ranks the n-grams words[0..count) by their first and last part: n-gram g
// has the first part words[g].key, an id below `firsts` whose order is given
// (first_at(p) is the id at position p, first_pos(x) the position of x,
// first_rank(x) its rank, not falling with the position), and a last part
// of rank last_of(g) below `lasts` (ahead(g) asks for what last_of(g)
// reads, a little before). Sets words[g] to WordRef{rank, place(g)}:
// n-grams whose parts have equal ranks share a rank, and ranks rise with
// (first rank, last rank) from 0. The runs are cut into pieces, one a
// thread, or with `in_pieces` 16 that the threads take as they come free;
// a piece's ranks count on from the number of n-grams before it, so ranks
// may skip numbers between pieces (with 16 pieces the bound is near
// `count`, not near the number of distinct n-grams). Where `counts` is not
// null (`count` zeros), counts[r] becomes the number of n-grams of rank r,
// up to WordSet::kCountMost, which stands for that many or more. Returns a
// bound of the ranks, at most `count`.
//
// A stable counting sort of the n-grams by their first part's position,
// then one pass over each run of first parts of one rank: a stamp by the
// last rank tells a new one, and only the run's distinct last ranks are
// ordered (a run of at least lasts / 512 n-grams sets them as bits and
// counts the bits below each; a few are ranked by counting the smaller
// ones, more are sorted); `threads` (1 or 2) threads share the pieces. The
// sorted n-grams' pages go back to the system as the runs are done. Cost:
// O(count + firsts + lasts) time, 4 bytes an n-gram and 8 a last rank a
// thread, plus the sorts of each run's distinct last ranks; the counts
// fall near each other, a run at a time.
template <class FirstAt, class FirstPos, class FirstRank, class LastOf, class Ahead, class Place>
uint32_t RankGrams(WordRef* words, size_t count, size_t firsts, size_t lasts, int threads, FirstAt first_at,
                   FirstPos first_pos, FirstRank first_rank, LastOf last_of, Ahead ahead, Place place,
                   uint16_t* counts = nullptr, bool in_pieces = false) {
  // How far ahead in the sorted n-grams their words, then what those lead
  // to, are asked for.
  constexpr size_t kAhead = 48, kNear = 16;
  // A run of at least lasts / kBitsRun n-grams takes the bits: clearing
  // and counting lasts / 64 words costs less than sorting its last ranks.
  // Up to kCountBelow distinct last ranks are ranked without branches.
  constexpr size_t kBitsRun = 512, kCountBelow = 32;
  constexpr int kPieces = 16;
  if (count == 0) return 0;
  const auto counted = [counts](uint32_t r) {
    if (counts != nullptr) counts[r] += counts[r] != WordSet::kCountMost;
    return r;
  };
  // fill[t][p]: where thread t puts its next n-gram of first part position p.
  std::vector<BigVector<uint32_t>> fill(threads, BigVector<uint32_t>(firsts, 0));
  RunOnThreads(threads, [&](int t) {
    uint32_t* const f = fill[t].data();
    for (size_t g = count * t / threads, to = count * (t + 1) / threads; g < to; ++g) ++f[first_pos(words[g].key)];
  });
  std::vector<uint32_t> start(firsts + 1);
  uint32_t sum = 0;
  for (size_t p = 0; p < firsts; ++p) {
    start[p] = sum;
    for (int t = 0; t < threads; ++t) {
      const uint32_t c = fill[t][p];
      fill[t][p] = sum;
      sum += c;
    }
  }
  start[firsts] = sum;
  BigVector<uint32_t> sorted(count);
  RunOnThreads(threads, [&](int t) {
    uint32_t* const f = fill[t].data();
    for (size_t g = count * t / threads, to = count * (t + 1) / threads; g < to; ++g) {
      sorted[f[first_pos(words[g].key)]++] = static_cast<uint32_t>(g);
    }
  });
  Release(fill);
  // The runs in pieces of about count / pieces n-grams, which the threads
  // take as they come free; a piece's ranks count on from the number of
  // n-grams before it.
  const int pieces = threads == 1 ? 1 : in_pieces ? kPieces : threads;
  std::vector<size_t> bound(static_cast<size_t>(pieces) + 1, firsts);  // piece c: positions [bound[c], bound[c + 1])
  bound[0] = 0;
  for (int c = 1, p = 0; c < pieces; ++c) {
    while (static_cast<size_t>(p) < firsts && start[p] < count * c / pieces) ++p;
    while (p > 0 && static_cast<size_t>(p) < firsts && first_rank(first_at(p)) == first_rank(first_at(p - 1))) ++p;
    bound[c] = static_cast<size_t>(p);
  }
  std::vector<uint32_t> ends(static_cast<size_t>(pieces), 0);  // past each piece's ranks
  BlockQueue queue(pieces);
  RunOnThreads(threads, [&](int) {
    struct Seen {
      uint32_t run;    // the run's first position + 1 where the last rank was last seen
      uint32_t local;  // its index in `found` there
    };
    BigVector<Seen> seen(lasts, Seen{0, 0});  // by last rank
    std::vector<uint64_t> found;              // the run's last ranks, then each with its index
    BigVector<uint32_t> local;                // each n-gram's index in `found`
    std::vector<uint32_t> rank_of;            // by index in `found`
    // A run of at least lasts / kBitsRun n-grams sets its last ranks as
    // bits, and counts the bits below each instead of sorting them.
    std::vector<uint64_t> bits((lasts + 63) / 64, 0);
    std::vector<uint32_t> below(bits.size());  // the bits set in the words before each
    for (int piece; queue.Take(&piece);) {
      const size_t from = bound[piece], to = bound[piece + 1];
      uint32_t next = start[from];  // the earlier pieces' ranks stay below
      size_t given_back = start[from];  // sorted[start[from], given_back) went back to the system
      const size_t last = start[to];
      for (size_t p = from; p < to;) {
        size_t q = p + 1;
        const uint32_t r = first_rank(first_at(p));
        while (q < to && first_rank(first_at(q)) == r) ++q;
        const size_t begin = start[p], end = start[q];
        const uint32_t run = static_cast<uint32_t>(p + 1);
        local.resize(end - begin);
        if ((end - begin) * kBitsRun >= lasts) {
          for (size_t i = begin; i < end; ++i) {
            if (i + kAhead < last) ahead(sorted[i + kAhead]);
            const uint32_t y = last_of(sorted[i]);
            bits[y / 64] |= uint64_t{1} << (y % 64);
            local[i - begin] = y;
          }
          uint32_t set = 0;
          for (size_t b = 0; b < bits.size(); ++b) {
            below[b] = set;
            set += static_cast<uint32_t>(__builtin_popcountll(bits[b]));
          }
          for (size_t i = begin; i < end; ++i) {
            const uint32_t g = sorted[i], y = local[i - begin];
            const uint64_t lower = bits[y / 64] & ((uint64_t{1} << (y % 64)) - 1);
            words[g] =
                WordRef{counted(next + below[y / 64] + static_cast<uint32_t>(__builtin_popcountll(lower))), place(g)};
          }
          next += set;
          std::fill(bits.begin(), bits.end(), 0);
        } else {
          found.clear();
          for (size_t i = begin; i < end; ++i) {
            if (i + kAhead < last) ahead(sorted[i + kAhead]);
            if (i + kNear < last) __builtin_prefetch(&seen[last_of(sorted[i + kNear])], 1);
            const uint32_t y = last_of(sorted[i]);
            Seen& s = seen[y];
            if (s.run != run) {
              s.run = run;
              s.local = static_cast<uint32_t>(found.size());
              found.push_back(y);
            }
            local[i - begin] = s.local;
          }
          const size_t m = found.size();
          rank_of.resize(m);
          if (m <= kCountBelow) {
            uint32_t y[kCountBelow];
            for (size_t k = 0; k < m; ++k) y[k] = static_cast<uint32_t>(found[k]);
            for (size_t k = 0; k < m; ++k) {
              uint32_t below = 0;
              for (size_t j = 0; j < m; ++j) below += y[j] < y[k];
              rank_of[k] = next + below;
            }
          } else {
            for (size_t k = 0; k < m; ++k) found[k] = found[k] << 32 | k;
            std::sort(found.begin(), found.end());
            for (size_t j = 0; j < m; ++j) rank_of[static_cast<uint32_t>(found[j])] = next + static_cast<uint32_t>(j);
          }
          next += static_cast<uint32_t>(m);
          for (size_t i = begin; i < end; ++i) {
            const uint32_t g = sorted[i];
            words[g] = WordRef{counted(rank_of[local[i - begin]]), place(g)};
          }
        }
        if (end - given_back >= (size_t{1} << 20)) {
          GiveBack(sorted.data() + given_back, sorted.data() + end);
          given_back = end;
        }
        p = q;
      }
      GiveBack(sorted.data() + given_back, sorted.data() + last);
      ends[piece] = next;
    }
  });
  return *std::max_element(ends.begin(), ends.end());
}

}  // namespace tv
