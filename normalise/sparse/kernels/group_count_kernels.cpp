/*
 * Counts the bits that rows share with a group of columns, finds which columns share any, counts
 * unions of rows, and sets rows from lists of nodes. A group is held in eights: word w of column c
 * lies at ((c / 8) * stride + w) * 8 + c % 8, so that one 512-bit load takes the same word of
 * eight columns. The counters add to the caller's counts instead of replacing them. Each task has
 * variants for different instruction sets, and the choose functions at the end pick one by the
 * processor's features.
 */
#include "normalise/sparse/kernels/group_count_kernels.h"

#include "normalise/cpu/counting_cost.h"
#include "normalise/sparse/kernels/group_count_words.h"
#include "normalise/cpu/x86_targets.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace quorvel {
namespace {

// Inlined into each scalar variant, so that it is compiled for the
// variant's instruction set: __builtin_popcountll is the popcnt
// instruction where there is one.
__attribute__((always_inline)) inline void count_group_scalar(const std::uint64_t *const *rows, std::int64_t count,
                                                               std::int64_t words, const std::uint64_t *group,
                                                               std::int64_t stride, std::int32_t *const *counts)
{
    // Adds to counts[r], so the caller must have put zeros or earlier counts there. Column 19 is
    // reached with eight = 2 and c = 3.
    for (std::int64_t r = 0; r < count; ++r) {
        const std::uint64_t *row = rows[r];
        for (std::int64_t eight = 0; eight < group_eights; ++eight) {
            const std::uint64_t *columns = group + eight * stride * 8;
            // Summed apart and added once an eight, so that counts is not read and written for
            // each word.
            std::int32_t sums[8] = {};
            for (std::int64_t w = 0; w < words; ++w)
                for (int c = 0; c < 8; ++c)
                    sums[c] += __builtin_popcountll(row[w] & columns[w * 8 + c]);
            for (int c = 0; c < 8; ++c)
                counts[r][eight * 8 + c] += sums[c];
        }
    }
}

// Ors together what each column has in common with the row. Only zero or not matters, so it can
// stop before the last word, and `counts` gains at most 1 a column, however many bits are shared.
__attribute__((always_inline)) inline std::uint64_t find_sharing_scalar(const std::uint64_t *row, std::int64_t words,
                                                                const std::uint64_t *group, std::int64_t stride,
                                                                std::int32_t *counts)
{
    std::uint64_t met[group_columns] = {};
    for (std::int64_t w0 = 0; w0 < words; w0 += words_between_checks) {
        // The last run is cut to the words left: if checks came every 8 words, 20 words would make
        // runs of 8, 8 and 4.
        const std::int64_t end = w0 + words_between_checks < words ? w0 + words_between_checks : words;
        bool all = true;
        for (std::int64_t c = 0; c < group_columns; ++c) {
            const std::uint64_t *column = group + (c / 8) * stride * 8 + c % 8;
            for (std::int64_t w = w0; w < end; ++w)
                met[c] |= row[w] & column[w * 8];
            // One column with nothing met keeps the whole group going, so a row that shares
            // nothing with some column is read to its end.
            all = all && met[c] != 0;
        }
        if (all)
            break;
    }
    // After an early stop `met` may lack the later words' bits, but it is nonzero for each column,
    // which is all that is asked of it here.
    std::uint64_t sharing = 0;
    for (std::int64_t c = 0; c < group_columns; ++c) {
        counts[c] += met[c] != 0;
        // Widened before the shift, as shifting an int by 32 or more is undefined. Columns 0 and 5
        // alone sharing give 33.
        sharing |= std::uint64_t{met[c] != 0} << c;
    }
    return sharing;
}

} // namespace

void set_row_portable(std::uint64_t *row, std::int64_t step, const std::int32_t *nodes, const std::int32_t *end)
{
    // A node's number is its bit's number, with nothing remapped.
    set_run_bits(row, step, nodes, end, [](std::int32_t node) { return node; });
}

#if defined(__x86_64__)

// Eight nodes at a time: those of the eight that fall in the current word
// (a prefix of them, the nodes increasing) have their bits shifted into
// place lane by lane, and the lanes are or-ed together once a word, when
// the word is done. A large neighbourhood has dozens of nodes a word, so
// the reduction and the store are made once for several eights, and no
// node is set one at a time.
QUORVEL_TARGET_AVX512 void set_row_wide(std::uint64_t *row, std::int64_t step, const std::int32_t *nodes,
                                        const std::int32_t *end)
{
    // A node's place in its word is its low six bits: node 200 is bit 200 & 63 = 8 of word 200 /
    // 64 = 3.
    const __m256i low = _mm256_set1_epi32(63);
    const __m512i one = _mm512_set1_epi64(1);
    // The zero-masked forms throughout: GCC takes the unmasked ones'
    // undefined lanes for uninitialised reads.
    while (nodes != end) {
        // Each turn fills one word, that of the first unread node, and takes at least that node,
        // so the loop ends. The nodes must be nonnegative and increasing: the eighth node's word
        // then settles that of the seven before it.
        const std::int32_t word = nodes[0] / 64;
        const __m512i in = _mm512_set1_epi32(word);
        __m512i lanes = _mm512_setzero_si512();
        // Whole eights in the word, the next one's place known before this
        // one's nodes are read.
        for (; end - nodes >= 8 && nodes[7] / 64 == word; nodes += 8) {
            // Widened to 64 bits a lane, because the bit shifted into place can be any of a word's
            // 64.
            const __m512i places = _mm512_maskz_cvtepi32_epi64(
                0xFF, _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(nodes)), low));
            lanes = _mm512_or_si512(lanes, _mm512_maskz_sllv_epi64(0xFF, one, places));
        }
        // The word's last nodes, fewer than eight: the prefix of the next
        // eight that lies in it.
        if (nodes != end && nodes[0] / 64 == word) {
            const std::int64_t left = end - nodes;
            // Fewer than eight nodes may be left: the masked load then reads nothing past `end`
            // and leaves those lanes zero.
            const auto present = static_cast<__mmask16>(left >= 8 ? 0xFF : (1u << left) - 1);
            const __m512i eight = _mm512_maskz_loadu_epi32(present, nodes);
            // A zeroed lane would pass for a node of word 0, so only the lanes present are
            // compared.
            const __mmask16 here =
                _mm512_mask_cmpeq_epi32_mask(present, _mm512_maskz_srli_epi32(0xFFFF, eight, 6), in);
            const __m512i places =
                _mm512_maskz_cvtepi32_epi64(0xFF, _mm512_maskz_extracti64x4_epi64(0xF, eight, 0));
            // Lanes outside `here` become zero, so the next word's nodes add no bit to this one;
            // they are loaded again on the next turn.
            lanes = _mm512_or_si512(
                lanes, _mm512_maskz_sllv_epi64(static_cast<__mmask8>(here), one,
                                               _mm512_and_si512(places, _mm512_set1_epi64(63))));
            // The trailing ones of `here` are the nodes taken: 0b0111 moves on by 3. `here` has 16
            // bits, so its 32-bit inverse is never zero, for which __builtin_ctz is undefined.
            nodes += __builtin_ctz(~static_cast<unsigned>(here)); // a prefix of the eight
        }
        // The lanes or-ed together: halves, quarters, pairs.
        lanes = _mm512_or_si512(lanes, _mm512_maskz_shuffle_i64x2(0xFF, lanes, lanes, 0x4E));
        // The step above swapped the 256-bit halves; this one swaps neighbouring 128-bit quarters,
        // and the next the two words of each quarter. The lowest word then holds the bits of all
        // eight lanes.
        lanes = _mm512_or_si512(lanes, _mm512_maskz_shuffle_i64x2(0xFF, lanes, lanes, 0xB1));
        lanes = _mm512_or_si512(lanes, _mm512_maskz_shuffle_epi32(0xFFFF, lanes, _MM_PERM_BADC));
        // Or-ed in, so bits set earlier stay, and a row meant to hold these nodes alone must start
        // as zeros. A step of 8 gives the spacing of one column within a group's eight.
        row[word * step] |=
            static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm512_maskz_extracti32x4_epi32(0xF, lanes, 0)));
    }
}

#else

// Elsewhere than on x86-64 the wide name does what set_row_portable does, so choose_row_setter
// needs no conditional code.
void set_row_wide(std::uint64_t *row, std::int64_t step, const std::int32_t *nodes, const std::int32_t *end)
{
    set_run_bits(row, step, nodes, end, [](std::int32_t node) { return node; });
}

#endif

std::int64_t count_union_portable(const std::uint64_t *rows, std::int64_t stride, const std::int32_t *members,
                                  std::int64_t count, std::int64_t w0, std::int64_t w1, std::int64_t below)
{
    return count_union_words(rows, stride, members, count, w0, w1, below);
}

// Built for popcnt, so it may be called only where the processor has that instruction, which
// choose_union_counter tests.
QUORVEL_TARGET_POPCNT std::int64_t count_union_popcnt(const std::uint64_t *rows, std::int64_t stride,
                                                      const std::int32_t *members, std::int64_t count,
                                                      std::int64_t w0, std::int64_t w1, std::int64_t below)
{
    return count_union_words(rows, stride, members, count, w0, w1, below);
}

// Eight words are one 512-bit load a member, or-ed into two sums in turn
// so that each or waits on the one two members back; the compiler made
// four 128-bit ones of them.
QUORVEL_TARGET_AVX512_POPCNT std::int64_t count_union_vector(const std::uint64_t *rows, std::int64_t stride,
                                                             const std::int32_t *members, std::int64_t count,
                                                             std::int64_t w0, std::int64_t w1, std::int64_t below)
{
#if defined(__x86_64__)
    // The path below counts all the bits of eight words, so it is taken only when `below` cuts off
    // none of them: for words 8 to 16, `below` must be at least 1024.
    if (w1 - w0 != 8 || below < w1 * 64)
        return count_union_words(rows, stride, members, count, w0, w1, below);
    __m512i even = _mm512_setzero_si512(), odd = _mm512_setzero_si512();
    std::int64_t e = 0;
    // With three members, 0 and 2 go to `even` and 1 to `odd`; the last of an odd count is taken
    // after the loop.
    for (; e + 2 <= count; e += 2) {
        even = _mm512_or_si512(even, _mm512_loadu_si512(rows + members[e] * stride + w0));
        odd = _mm512_or_si512(odd, _mm512_loadu_si512(rows + members[e + 1] * stride + w0));
    }
    if (e < count)
        even = _mm512_or_si512(even, _mm512_loadu_si512(rows + members[e] * stride + w0));
    // Counted after all the members are joined, so a node that several of them hold counts once.
    // No members give 0.
    std::uint64_t joined[8];
    _mm512_storeu_si512(joined, _mm512_or_si512(even, odd));
    std::int64_t bits = 0;
    for (const std::uint64_t word : joined)
        bits += __builtin_popcountll(word);
    return bits;
#else
    return count_union_words(rows, stride, members, count, w0, w1, below);
#endif
}

std::uint64_t find_sharing_portable(const std::uint64_t *row, std::int64_t words, const std::uint64_t *group,
                           std::int64_t stride, std::int32_t *counts)
{
    return find_sharing_scalar(row, words, group, stride, counts);
}

// The same inlined loops as the portable variant, so the mask and the counts are the same.
QUORVEL_TARGET_POPCNT std::uint64_t find_sharing_popcnt(const std::uint64_t *row, std::int64_t words,
                                               const std::uint64_t *group, std::int64_t stride,
                                               std::int32_t *counts)
{
    return find_sharing_scalar(row, words, group, stride, counts);
}

// Takes any `count`, since the scalar loops finish one row before the next; the vector variant is
// bound by rows_at_once.
void count_group_portable(const std::uint64_t *const *rows, std::int64_t count, std::int64_t words,
                          const std::uint64_t *group, std::int64_t stride, std::int32_t *const *counts)
{
    count_group_scalar(rows, count, words, group, stride, counts);
}

QUORVEL_TARGET_POPCNT void count_group_popcnt(const std::uint64_t *const *rows, std::int64_t count, std::int64_t words,
                                              const std::uint64_t *group, std::int64_t stride,
                                              std::int32_t *const *counts)
{
    count_group_scalar(rows, count, words, group, stride, counts);
}

#if defined(__x86_64__)

// Up to eight rows against one eight of columns at a time: each load of the
// columns' word meets every row's word, broadcast, and the eight's words
// (stride words of 64 bytes) stay in the first-level cache while it does.
QUORVEL_TARGET_VECTOR_POPCOUNT void count_group_vector_popcount(const std::uint64_t *const *rows, std::int64_t count,
                                                                std::int64_t words, const std::uint64_t *group,
                                                                std::int64_t stride, std::int32_t *const *counts)
{
    // Each eight of columns is a separate pass over the rows, and counts[r] needs room for the
    // whole group.
    for (std::int64_t eight = 0; eight < group_eights; ++eight) {
        const std::uint64_t *columns = group + eight * stride * 8;
        // One sum a row, so `count` must not exceed rows_at_once; with fewer rows the remaining
        // sums go unused.
        __m512i sums[rows_at_once];
        for (auto &sum : sums)
            sum = _mm512_setzero_si512();
        // For a full set of rows the inner loop's bound is a constant, which lets the compiler
        // unroll it and keep the sums in registers. The other branch makes the same sums for a
        // smaller set.
        if (count == rows_at_once) {
            for (std::int64_t w = 0; w < words; ++w) {
                const __m512i eight_columns = _mm512_loadu_si512(columns + w * 8);
                for (std::int64_t r = 0; r < rows_at_once; ++r) {
                    // The row's word is copied to all eight lanes, so that each lane counts the
                    // bits shared with one column: 0b1101 against 0b0101 adds 2.
                    const __m512i mine = _mm512_set1_epi64(static_cast<long long>(rows[r][w]));
                    sums[r] = _mm512_add_epi64(sums[r], _mm512_popcnt_epi64(_mm512_and_si512(mine, eight_columns)));
                }
            }
        } else {
            for (std::int64_t w = 0; w < words; ++w) {
                const __m512i eight_columns = _mm512_loadu_si512(columns + w * 8);
                for (std::int64_t r = 0; r < count; ++r) {
                    const __m512i mine = _mm512_set1_epi64(static_cast<long long>(rows[r][w]));
                    sums[r] = _mm512_add_epi64(sums[r], _mm512_popcnt_epi64(_mm512_and_si512(mine, eight_columns)));
                }
            }
        }
        for (std::int64_t r = 0; r < count; ++r) {
            __m256i *to = reinterpret_cast<__m256i *>(counts[r] + eight * 8);
            // A sum is at most 64 * words, so narrowing it to 32 bits loses nothing while that
            // fits in an int32.
            const __m256i counted = _mm512_maskz_cvtepi64_epi32(0xFF, sums[r]);
            _mm256_storeu_si256(to, _mm256_add_epi32(_mm256_loadu_si256(to), counted));
        }
    }
}

// Eight vector ors, checked with one mask test each between runs of words.
QUORVEL_TARGET_VECTOR_POPCOUNT std::uint64_t find_sharing_vector_popcount(const std::uint64_t *row, std::int64_t words,
                                                                 const std::uint64_t *group, std::int64_t stride,
                                                                 std::int32_t *counts)
{
    // Lane c of met[eight] gathers the bits that column eight * 8 + c shares with the row.
    __m512i met[group_eights];
    for (auto &columns : met)
        columns = _mm512_setzero_si512();
    // Stops by the same rule as find_sharing_scalar, when each column has met the row or the words
    // run out.
    for (std::int64_t w0 = 0; w0 < words; w0 += words_between_checks) {
        const std::int64_t end = w0 + words_between_checks < words ? w0 + words_between_checks : words;
        for (std::int64_t w = w0; w < end; ++w) {
            const __m512i mine = _mm512_set1_epi64(static_cast<long long>(row[w]));
            for (std::int64_t eight = 0; eight < group_eights; ++eight)
                met[eight] = _mm512_or_si512(
                    met[eight], _mm512_and_si512(mine, _mm512_loadu_si512(group + (eight * stride + w) * 8)));
        }
        // A lane still zero clears its bit, so 0xFF is left only if no column of any eight is
        // without a shared bit.
        __mmask8 all = 0xFF;
        for (std::int64_t eight = 0; eight < group_eights; ++eight)
            all &= _mm512_test_epi64_mask(met[eight], met[eight]);
        if (all == 0xFF)
            break;
    }
    // Sixteen counts at a time, each column's one added under its bit.
    const __m512i one = _mm512_set1_epi32(1);
    std::uint64_t sharing = 0;
    // Two eights fill one vector of 32-bit counts, so group_eights must be even.
    for (std::int64_t eight = 0; eight < group_eights; eight += 2) {
        // The second eight's mask becomes the high byte: at eight = 2, if only columns 16 and 25
        // share, `shared` is 0x0201.
        const auto shared = static_cast<__mmask16>(_mm512_test_epi64_mask(met[eight], met[eight]) |
                                                   _mm512_test_epi64_mask(met[eight + 1], met[eight + 1]) << 8);
        const __m512i sixteen = _mm512_loadu_si512(counts + eight * 8);
        // Lanes outside the mask are copied from `sixteen`, so columns that share nothing keep
        // their counts.
        _mm512_storeu_si512(counts + eight * 8, _mm512_mask_add_epi32(sixteen, shared, sixteen, one));
        // Bit c stands for column c, as in the scalar variant: 0x0201 at eight = 2 sets bits 16
        // and 25.
        sharing |= std::uint64_t{shared} << (eight * 8);
    }
    return sharing;
}

#else

std::uint64_t find_sharing_vector_popcount(const std::uint64_t *row, std::int64_t words, const std::uint64_t *group,
                                  std::int64_t stride, std::int32_t *counts)
{
    return find_sharing_scalar(row, words, group, stride, counts);
}

void count_group_vector_popcount(const std::uint64_t *const *rows, std::int64_t count, std::int64_t words,
                                 const std::uint64_t *group, std::int64_t stride, std::int32_t *const *counts)
{
    count_group_scalar(rows, count, words, group, stride, counts);
}

#endif

GroupCounter choose_group_counter(CpuFeatures cpu)
{
    // Asked first because processors with vector popcounts have AVX2 as well, and would otherwise
    // get the narrower variant.
    if (cpu.vector_popcount)
        return count_group_vector_popcount;
    // With neither flag set the scalar loops are left, built for popcnt where the processor has
    // it.
    if (cpu.avx2 || cpu.neon)
        return cpu.avx2 ? count_group_avx2 : count_group_neon;
    return cpu.popcount ? count_group_popcnt : count_group_portable;
}

// Tests the same features in the same order as choose_group_counter, so both choices come from the
// same instruction set.
SharingFinder choose_sharing_finder(CpuFeatures cpu)
{
    if (cpu.vector_popcount)
        return find_sharing_vector_popcount;
    if (cpu.avx2 || cpu.neon)
        return cpu.avx2 ? find_sharing_avx2 : find_sharing_neon;
    return cpu.popcount ? find_sharing_popcnt : find_sharing_portable;
}

UnionCounter choose_union_counter(CpuFeatures cpu)
{
    // This variant joins rows with 512-bit ors but counts with scalar popcnt, so it needs no
    // vector popcounts. A processor without those can get it here while choose_group_counter goes
    // on to a narrower variant.
    if (cpu.wide_vectors && cpu.popcount)
        return count_union_vector;
    if (cpu.avx2 || cpu.neon)
        return cpu.avx2 ? count_union_avx2 : count_union_neon;
    return cpu.popcount ? count_union_popcnt : count_union_portable;
}

RowSetter choose_row_setter(CpuFeatures cpu)
{
    // Setting bits counts nothing, so wide vectors are the only feature asked for.
    return cpu.wide_vectors ? set_row_wide : set_row_portable;
}

double group_word_cost(CpuFeatures cpu)
{
    // A row's word is met with the same word of each of the group's columns, so word_cost is taken
    // once a column.
    return word_cost(cpu) * static_cast<double>(group_columns);
}

} // namespace quorvel
