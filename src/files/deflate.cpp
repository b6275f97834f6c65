/*
 * Turns raw bytes into a zlib stream in two passes. The first finds repeats and leaves a list of
 * tokens; the second counts the tokens' symbols, makes Huffman codes from the counts and writes
 * the same tokens with them. The whole token list must therefore exist before a bit of the block
 * is written, and both passes must map a token to the same symbols. The bits gather in one
 * BitWriter, which is flushed to a whole byte before the checksum is added behind it.
 */
#include "deflate.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <queue>

namespace pc {

namespace {

constexpr int kWindow = 32768;
constexpr int kMinMatch = 3;
constexpr int kMaxMatch = 258;
constexpr int kChainDepth = 48;  // candidates looked at for each match: plenty for pictures
constexpr int kHashBits = 15;

constexpr int kLiteralCodes = 286;  // literals, the end of the block, lengths
constexpr int kDistanceCodes = 30;
constexpr int kEndOfBlock = 256;

constexpr std::array<int, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                             31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<int, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                              2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<int, 30> kDistanceBase = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                               33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                               1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<int, 30> kDistanceExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which the code lengths' own code lengths are written.
constexpr std::array<int, 19> kCodeLengthOrder = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// One LZ77 token: a literal byte (distance 0) or a match of `length` bytes `distance` back.
struct Token {
    std::uint16_t length;  // the byte itself for a literal
    std::uint16_t distance;
};

// The index of the last base not above `value`, which must be at least the first base. Length 12
// lies between the bases 11 and 13 and gives index 8; 258 has an entry of its own, index 28, with
// no extra bits.
template <std::size_t N>
int code_for(const std::array<int, N>& base, int value)
{
    return static_cast<int>(std::upper_bound(base.begin(), base.end(), value) - base.begin()) - 1;
}

std::uint32_t hash3(const std::uint8_t* p)
{
    const std::uint32_t v = std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
    // The product wraps at 32 bits and its top 15 bits are kept, so the result always fits the
    // table of chain heads. Different triples can share a hash.
    return (v * 2654435761u) >> (32 - kHashBits);
}

// Greedy LZ77 through hash chains: the longest match among the last kChainDepth places
// with the same three bytes, the nearest of equally long ones.
std::vector<Token> tokens_of(const std::vector<std::uint8_t>& raw)
{
    const int size = static_cast<int>(raw.size());
    // `head` holds the latest position for each hash, `previous` the position before it with the
    // same hash; -1 ends a chain. Positions are ints, so the input must be shorter than 2^31
    // bytes.
    std::vector<int> head(1 << kHashBits, -1), previous(raw.size(), -1);
    std::vector<Token> tokens;
    auto insert = [&](int at) {
        // The last two positions have no three bytes to hash and stay out of the chains.
        if (at + kMinMatch > size) return;
        const std::uint32_t h = hash3(&raw[at]);
        previous[at] = head[h];
        head[h] = at;
    };
    for (int at = 0; at < size;) {
        int best_length = 0, best_distance = 0;
        if (at + kMinMatch <= size) {
            const int longest = std::min(kMaxMatch, size - at);
            int depth = kChainDepth;
            // Positions fall along a chain, so the first one beyond the window ends the search. A
            // place that merely shares the hash uses up depth too, but its match is shorter than
            // three bytes and is dropped below.
            for (int from = head[hash3(&raw[at])]; from >= 0 && at - from <= kWindow && depth-- > 0; from = previous[from]) {
                // The compared bytes may run past `at` itself: in "aaaaa" the match at 1 has
                // distance 1 and length 4. An inflater copies byte by byte, so such an overlap
                // repeats the run.
                int length = 0;
                while (length < longest && raw[from + length] == raw[at + length]) ++length;
                // Strictly longer, so that of equal matches the nearest stays, whose distance
                // needs no more extra bits.
                if (length > best_length) {
                    best_length = length;
                    best_distance = at - from;
                    if (length == longest) break;
                }
            }
        }
        if (best_length >= kMinMatch) {
            tokens.push_back({static_cast<std::uint16_t>(best_length), static_cast<std::uint16_t>(best_distance)});
            // Every position the match covers enters the chains, so that later matches can start
            // inside it.
            for (int n = 0; n < best_length; ++n) insert(at + n);
            at += best_length;
        } else {
            tokens.push_back({raw[at], 0});
            insert(at);
            ++at;
        }
    }
    return tokens;
}

// Huffman code lengths for `counts`, none longer than `limit`: a plain Huffman tree, the
// counts flattened (halved, at least 1) until it fits. At least two symbols get a code, as
// inflaters want a complete code.
std::vector<int> code_lengths(std::vector<long> counts, int limit)
{
    int used = 0;
    for (long c : counts) used += c > 0;
    // Unused symbols from the front are given a count of 1. Without any match, distances 0 and 1
    // each get a code of one bit that no token uses.
    for (std::size_t i = 0; used < 2 && i < counts.size(); ++i)
        if (counts[i] == 0) counts[i] = 1, ++used;
    for (;;) {
        struct Node {
            long weight;
            int index;
            // Reversed for the queue, which then yields the lightest node first. Ties go to the
            // lower index, so the result depends on the counts alone, and leaves come before
            // joined nodes, which keeps the tree shallow.
            bool operator>(const Node& other) const
            {
                return weight != other.weight ? weight > other.weight : index > other.index;
            }
        };
        // Leaves and joined nodes share one numbering; -1 marks a node without a parent, in the
        // end only the root.
        std::vector<int> parent;
        std::priority_queue<Node, std::vector<Node>, std::greater<>> queue;
        std::vector<int> leaf_node(counts.size(), -1);
        for (std::size_t i = 0; i < counts.size(); ++i)
            if (counts[i] > 0) {
                leaf_node[i] = static_cast<int>(parent.size());
                parent.push_back(-1);
                queue.push({counts[i], leaf_node[i]});
            }
        while (queue.size() > 1) {
            const Node a = queue.top();
            queue.pop();
            const Node b = queue.top();
            queue.pop();
            const int joined = static_cast<int>(parent.size());
            parent.push_back(-1);
            parent[a.index] = parent[b.index] = joined;
            queue.push({a.weight + b.weight, joined});
        }
        std::vector<int> lengths(counts.size(), 0);
        int longest = 0;
        for (std::size_t i = 0; i < counts.size(); ++i) {
            if (leaf_node[i] < 0) continue;
            // A symbol's code is as long as its path to the root.
            for (int node = leaf_node[i]; parent[node] >= 0; node = parent[node]) ++lengths[i];
            longest = std::max(longest, lengths[i]);
        }
        if (longest <= limit) return lengths;
        // Halving evens out the weights. The loop ends because at worst all counts become 1, and
        // the balanced tree then is at most 9 deep for 286 symbols and 5 deep for 19, within the
        // limits of 15 and 7 used here.
        for (long& c : counts)
            if (c > 0) c = std::max(1L, c / 2);
    }
}

// The canonical codes of `lengths`, bit-reversed as deflate sends them (first bit lowest).
std::vector<std::uint16_t> canonical_codes(const std::vector<int>& lengths)
{
    std::array<int, 16> count{};
    for (int l : lengths) ++count[l];
    // Unused symbols have length 0 and must not shift the first code of the real lengths.
    count[0] = 0;
    std::array<int, 16> next{};
    for (int bits = 1, code = 0; bits < 16; ++bits) {
        // The first code of each length follows the last shorter one, with a zero bit added.
        // Lengths {2, 1, 2} give the codes 10, 0 and 11, which are stored reversed as 1, 0 and 3.
        code = (code + count[bits - 1]) << 1;
        next[bits] = code;
    }
    std::vector<std::uint16_t> codes(lengths.size(), 0);
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        const int l = lengths[i];
        if (l == 0) continue;
        int code = next[l]++, reversed = 0;
        for (int b = 0; b < l; ++b) reversed = reversed << 1 | ((code >> b) & 1);
        codes[i] = static_cast<std::uint16_t>(reversed);
    }
    return codes;
}

// Packs values into bytes from the lowest bit up. Between calls fewer than eight bits wait in
// `bits_`, so a value of up to 32 bits fits above them.
class BitWriter {
public:
    std::vector<std::uint8_t> bytes;

    // `value` must have no bits set above `count`, or they would mix with what is put next. A
    // count of 0 with the value 0 adds nothing, as for symbols without extra bits.
    void put(std::uint32_t value, int count)
    {
        bits_ |= static_cast<std::uint64_t>(value) << filled_;
        filled_ += count;
        while (filled_ >= 8) {
            bytes.push_back(static_cast<std::uint8_t>(bits_));
            bits_ >>= 8;
            filled_ -= 8;
        }
    }
    // Pads the last byte with zero bits. Bytes may be appended to `bytes` directly only after
    // this.
    void flush()
    {
        if (filled_ > 0) bytes.push_back(static_cast<std::uint8_t>(bits_));
        bits_ = 0;
        filled_ = 0;
    }

private:
    std::uint64_t bits_ = 0;
    int filled_ = 0;
};

// The literal/length and distance code lengths, one run after the other, as the code-length
// alphabet's symbols: 0..15 a length, 16 the last length again 3..6 times, 17 and 18 zeros
// 3..10 and 11..138 times. Each symbol with its extra bits' value.
struct RunSymbol {
    int symbol, extra;
};
std::vector<RunSymbol> run_symbols(const std::vector<int>& lengths)
{
    std::vector<RunSymbol> out;
    for (std::size_t i = 0; i < lengths.size();) {
        const int l = lengths[i];
        std::size_t run = 1;
        while (i + run < lengths.size() && lengths[i + run] == l) ++run;
        i += run;
        if (l == 0) {
            // A run of 145 zeros becomes 18 with extra 127 (138 zeros), then 17 with extra 4 (the
            // other 7).
            for (; run >= 11; run -= std::min<std::size_t>(run, 138))
                out.push_back({18, static_cast<int>(std::min<std::size_t>(run, 138) - 11)});
            if (run >= 3) out.push_back({17, static_cast<int>(run - 3)}), run = 0;
            for (; run > 0; --run) out.push_back({0, 0});
            continue;
        }
        // Symbol 16 repeats the length before it, so the length itself goes first. Eight 9s become
        // 9, then 16 with extra 3 (six more), then a plain 9.
        out.push_back({l, 0});
        --run;
        for (; run >= 3; run -= std::min<std::size_t>(run, 6))
            out.push_back({16, static_cast<int>(std::min<std::size_t>(run, 6) - 3)});
        for (; run > 0; --run) out.push_back({l, 0});
    }
    return out;
}

void write_block(const std::vector<Token>& tokens, BitWriter& out)
{
    std::vector<long> literal_counts(kLiteralCodes, 0), distance_counts(kDistanceCodes, 0);
    for (const Token& t : tokens) {
        if (t.distance == 0) {
            ++literal_counts[t.length];
            continue;
        }
        ++literal_counts[257 + code_for(kLengthBase, t.length)];
        ++distance_counts[code_for(kDistanceBase, t.distance)];
    }
    // The end of the block is written once and needs a code, even for empty input.
    ++literal_counts[kEndOfBlock];
    const std::vector<int> literal_lengths = code_lengths(literal_counts, 15);
    const std::vector<int> distance_lengths = code_lengths(distance_counts, 15);

    int literals = kLiteralCodes, distances = kDistanceCodes;
    while (literals > 257 && literal_lengths[literals - 1] == 0) --literals;
    while (distances > 1 && distance_lengths[distances - 1] == 0) --distances;
    // Both sets form one sequence, so a run may cross from the literal lengths into the distance
    // lengths.
    std::vector<int> all(literal_lengths.begin(), literal_lengths.begin() + literals);
    all.insert(all.end(), distance_lengths.begin(), distance_lengths.begin() + distances);
    const std::vector<RunSymbol> runs = run_symbols(all);
    std::vector<long> run_counts(19, 0);
    for (const RunSymbol& r : runs) ++run_counts[r.symbol];
    // The limit is 7 because these lengths are sent in three bits each.
    const std::vector<int> run_lengths = code_lengths(run_counts, 7);
    int sent = 19;
    while (sent > 4 && run_lengths[kCodeLengthOrder[sent - 1]] == 0) --sent;

    out.put(1, 1);  // BFINAL: the only block
    out.put(2, 2);  // BTYPE 10: dynamic Huffman codes
    out.put(literals - 257, 5);
    out.put(distances - 1, 5);
    out.put(sent - 4, 4);
    for (int i = 0; i < sent; ++i) out.put(run_lengths[kCodeLengthOrder[i]], 3);
    const auto run_codes = canonical_codes(run_lengths);
    for (const RunSymbol& r : runs) {
        out.put(run_codes[r.symbol], run_lengths[r.symbol]);
        if (r.symbol == 16) out.put(r.extra, 2);
        if (r.symbol == 17) out.put(r.extra, 3);
        if (r.symbol == 18) out.put(r.extra, 7);
    }

    const auto literal_codes = canonical_codes(literal_lengths);
    const auto distance_codes = canonical_codes(distance_lengths);
    for (const Token& t : tokens) {
        if (t.distance == 0) {
            out.put(literal_codes[t.length], literal_lengths[t.length]);
            continue;
        }
        // A match of length 20 at distance 100 is sent as symbol 269 (base 19) with 1 in two extra
        // bits, then distance code 13 (base 97) with 3 in five extra bits.
        const int lc = code_for(kLengthBase, t.length);
        out.put(literal_codes[257 + lc], literal_lengths[257 + lc]);
        out.put(t.length - kLengthBase[lc], kLengthExtra[lc]);
        const int dc = code_for(kDistanceBase, t.distance);
        out.put(distance_codes[dc], distance_lengths[dc]);
        out.put(t.distance - kDistanceBase[dc], kDistanceExtra[dc]);
    }
    out.put(literal_codes[kEndOfBlock], literal_lengths[kEndOfBlock]);
}

}  // namespace

// Eight zero bytes at a time where there are eight: the pictures' rows are mostly black, and
// a byte-by-byte sum had been a sixth of an encoding.
std::uint32_t adler32(const std::uint8_t* data, std::size_t size)
{
    constexpr std::uint64_t kBase = 65521;
    constexpr std::size_t kBlock = 1 << 20;  // sums of 8 ... 255 a byte stay far within 64 bits
    std::uint64_t a = 1, b = 0;
    for (std::size_t start = 0; start < size; start += kBlock) {
        const std::size_t end = std::min(size, start + kBlock);
        std::size_t n = start;
        for (; n + 8 <= end; n += 8) {
            std::uint64_t word;
            std::memcpy(&word, data + n, sizeof word);
            if (word == 0) {
                // Zero bytes leave `a` as it is, and each adds it once to `b`.
                b += 8 * a;
                continue;
            }
            // `a` takes the byte first, then `b` takes the new `a`; the order is part of the
            // checksum.
            for (int k = 0; k < 8; ++k) b += a += data[n + k];
        }
        for (; n < end; ++n) b += a += data[n];
        a %= kBase;
        b %= kBase;
    }
    return static_cast<std::uint32_t>(b << 16 | a);
}

std::vector<std::uint8_t> zlib_compressed(const std::vector<std::uint8_t>& raw)
{
    BitWriter out;
    out.put(0x78, 8);  // deflate, 32 KB window
    out.put(0xDA, 8);  // no preset dictionary, best compression; 0x78DA is a multiple of 31
    write_block(tokens_of(raw), out);
    out.flush();
    // The checksum covers the uncompressed bytes and goes out highest byte first, unlike the bits
    // before it.
    const std::uint32_t check = adler32(raw.data(), raw.size());
    for (int shift = 24; shift >= 0; shift -= 8) out.bytes.push_back(static_cast<std::uint8_t>(check >> shift));
    return std::move(out.bytes);
}

}  // namespace pc
