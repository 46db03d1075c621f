// The fast road's code. PlainDecimal.cpp includes it once for each build, in
// the build's namespace (EachBuild.inl, Dispatch.hpp), where
// GEOID_BUILD_LEVEL is the build's level of x86-64; what it needs it has
// included before. Everything here has internal linkage, so that each build
// keeps its own code: nothing compiled for AVX2 can be linked into the
// baseline.

static_assert(std::endian::native == std::endian::little, "the digit words are read little-endian");

namespace {

// ---- digits ----------------------------------------------------------------
// A word holds eight characters, the first in the lowest byte.

GEOID_INLINE std::uint64_t Load8(const char* p)
{
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

constexpr std::uint64_t AsciiZeros = 0x3030303030303030;

// Bit counts and the double of a bit pattern, as builtins rather than
// <bit>'s templates: this code is built twice, for different instruction
// sets, and a template left out of line in one build could be linked into
// the other.
// (The project builds with GCC and Clang only: the formatter needs their
// unsigned __int128.)
GEOID_INLINE int LeadingZeros(std::uint64_t x)  // x != 0
{
    return __builtin_clzll(x);
}

GEOID_INLINE int TrailingOnes(std::uint32_t x)
{
    return ~x == 0 ? 32 : __builtin_ctz(~x);
}

GEOID_INLINE double DoubleFromBits(std::uint64_t bits)
{
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

constexpr std::uint64_t Pow10[20] = {
    1ULL, 10ULL, 100ULL, 1000ULL, 10000ULL, 100000ULL, 1000000ULL, 10000000ULL, 100000000ULL,
    1000000000ULL, 10000000000ULL, 100000000000ULL, 1000000000000ULL, 10000000000000ULL,
    100000000000000ULL, 1000000000000000ULL, 10000000000000000ULL, 100000000000000000ULL,
    1000000000000000000ULL, 10000000000000000000ULL};

// ---- w · 10^-k to a double ------------------------------------------------

struct U128 {
    std::uint64_t high;
    std::uint64_t low;
};

GEOID_INLINE U128 Multiply(std::uint64_t a, std::uint64_t b)
{
    __extension__ using Wide = unsigned __int128;
    const Wide p = static_cast<Wide>(a) * b;
    return {static_cast<std::uint64_t>(p >> 64), static_cast<std::uint64_t>(p)};
}

// 5^-k as a 128-bit significand, k = 0..19: 2^127 for k = 0, and otherwise
// ⌊2^(z+127) / 5^k⌋ + 1 with z the bit length of 5^k, a value in
// (2^127, 2^128) just above 5^-k scaled. This is the table of the
// Eisel-Lemire algorithm (Lemire, "Number parsing at a gigabyte per second",
// 2021), computed here by long division rather than written out.
struct PowersOfFiveTable {
    U128 entry[20];
    constexpr const U128& operator[](std::size_t k) const { return entry[k]; }
};
constexpr PowersOfFiveTable ReciprocalPowersOfFive = [] {
    PowersOfFiveTable table{};
    table.entry[0] = {1ULL << 63, 0};
    std::uint64_t five = 1;
    for (int k = 1; k < 20; ++k) {
        five *= 5;
        const int z = 64 - std::countl_zero(five);
        std::uint64_t remainder = 0;
        U128 q{0, 0};
        for (int bit = z + 127; bit >= 0; --bit) {  // the dividend 2^(z+127), bit by bit
            remainder = remainder * 2 + (bit == z + 127 ? 1 : 0);
            const std::uint64_t out = remainder >= five ? 1 : 0;
            remainder -= out * five;
            q.high = (q.high << 1) | (q.low >> 63);
            q.low = (q.low << 1) | out;
        }
        q.low += 1;
        q.high += q.low == 0 ? 1 : 0;
        table.entry[k] = q;
    }
    return table;
}();

// The bits of w · 10^q for w > 0 and -19 <= q <= 0: the Eisel-Lemire
// algorithm. The 64 x 128-bit product of w (normalised) with 5^q has the 54 bits of the
// result and a rounding bit at its top; for -27 <= q <= 55 the product is
// always precise enough to round right. A product exactly half-way is only
// possible for -4 <= q <= 23 (w · 5^q then an integer or a short binary
// fraction), where ties go to even.
GEOID_INLINE std::uint64_t EiselLemire(std::uint64_t w, int q)
{
    const U128 power = ReciprocalPowersOfFive[static_cast<std::size_t>(-q)];
    const int lz = LeadingZeros(w);
    w <<= lz;
    U128 product = Multiply(w, power.high);
    constexpr std::uint64_t PrecisionMask = ~0ULL >> 55;  // bits below 52 + 3
    if ((product.high & PrecisionMask) == PrecisionMask) {
        const U128 second = Multiply(w, power.low);
        product.low += second.high;
        product.high += product.low < second.high ? 1 : 0;
    }
    const int upper = static_cast<int>(product.high >> 63);
    std::uint64_t mantissa = product.high >> (upper + 9);
    // ⌊q · log2(10)⌋ + 63 (217706 / 2^16 = log2(10) to this precision),
    // biased by 1023.
    int power2 = ((217706 * q) >> 16) + 63 + upper - lz + 1023;
    if (product.low <= 1 && q >= -4 && (mantissa & 3) == 1 && (mantissa << (upper + 9)) == product.high) {
        mantissa &= ~1ULL;  // exactly half-way: round to even, not up
    }
    mantissa += mantissa & 1;
    mantissa >>= 1;
    if (mantissa >= (1ULL << 53)) {
        mantissa = 1ULL << 52;
        ++power2;
    }
    mantissa &= ~(1ULL << 52);
    return mantissa | (static_cast<std::uint64_t>(power2) << 52);
}

// Skips at most 8 white space characters; nullptr when there are more.
GEOID_INLINE const char* SkipBlanks(const char* p)
{
    for (int i = 0; i < 8; ++i, ++p) {
        if (!IsBlank(*p)) {
            return p;
        }
    }
    return IsBlank(*p) ? nullptr : p;
}

// w · 10^-k correctly rounded to a double (round half to even), negated when
// negative: 0 <= k <= 19. The sign goes into the bits: as a branch it would
// be mispredicted on every other number.
GEOID_INLINE double ToDouble(std::uint64_t w, int k, bool negative)
{
    const std::uint64_t sign = static_cast<std::uint64_t>(negative) << 63;
    return DoubleFromBits((w == 0 ? 0 : EiselLemire(w, -k)) | sign);
}

}  // namespace

#if defined(__SSE2__)

namespace {

// 32 zero bytes, then 32 bytes 0xFF: the 32 bytes at Ramp + n are 32 - n
// zeros, then n times 0xFF.
alignas(64) constexpr unsigned char Ramp[64] = {
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

GEOID_INLINE __m128i Load16(const void* p)
{
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}

// DigitMask(p): bit i set when p[i] is an ASCII digit, i = 0..31.
// ValueBefore(end, n): the value, modulo 2^64, of the last n (<= 32)
// characters before end, each digit counting as itself and any other
// character as a digit 0. The 32 bytes are weighted pairwise (10, 1), the
// pairs (100, 1), the quads (10^4, 1): four 8-digit octets, combined in 64
// bits.
#if GEOID_BUILD_LEVEL >= 3
// With AVX2 (x86-64-v3 and later) the 32 characters fill one register.

GEOID_INLINE std::uint32_t DigitMask(const char* p)
{
    const __m256i v = _mm256_sub_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), _mm256_set1_epi8('0'));
    const __m256i digit = _mm256_cmpeq_epi8(_mm256_min_epu8(v, _mm256_set1_epi8(9)), v);
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(digit));
}

// The pairs come straight from the bytes (pmaddubsw). Octets 0 and 1 come
// out of the lower 128-bit half, 2 and 3 out of the upper one.
GEOID_INLINE std::uint64_t ValueBefore(const char* end, int n)
{
    __m256i v = _mm256_sub_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(end - 32)), _mm256_set1_epi8('0'));
    const __m256i digit = _mm256_cmpeq_epi8(_mm256_min_epu8(v, _mm256_set1_epi8(9)), v);
    const __m256i last = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Ramp + n));
    v = _mm256_and_si256(v, _mm256_and_si256(digit, last));
    const __m256i pairs = _mm256_maddubs_epi16(v, _mm256_set1_epi16(0x010A));
    const __m256i quads = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00010064));
    // Per half: q0 q1 q2 q3 q0 q1 q2 q3 as 16-bit lanes (each below 10^4).
    const __m256i octets = _mm256_madd_epi16(_mm256_packus_epi32(quads, quads), _mm256_set1_epi32(0x00012710));
    // 64-bit lanes (o0, o1), (o2, o3) in the halves' low quarters become
    // o0·10^8 + o1 and o2·10^8 + o3: 16 digits each.
    const __m256i sixteens = _mm256_add_epi64(_mm256_mul_epu32(octets, _mm256_set1_epi64x(100000000)),
                                              _mm256_srli_epi64(octets, 32));
    const auto top = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm256_castsi256_si128(sixteens)));
    const auto bottom = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm256_extracti128_si256(sixteens, 1)));
    return top * 10000000000000000ULL + bottom;
}

#else
// With SSE2 they take two.

GEOID_INLINE std::uint32_t DigitMask(const char* p)
{
    const __m128i zero = _mm_set1_epi8('0');
    const __m128i nine = _mm_set1_epi8(9);
    const __m128i a = _mm_sub_epi8(Load16(p), zero);
    const __m128i b = _mm_sub_epi8(Load16(p + 16), zero);
    const auto low = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(a, nine), a)));
    const auto high = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(b, nine), b)));
    return low | high << 16;
}

// The bytes are widened to 16-bit lanes before the pairs are weighted.
GEOID_INLINE std::uint64_t ValueBefore(const char* end, int n)
{
    const __m128i zero = _mm_set1_epi8('0');
    const __m128i nine = _mm_set1_epi8(9);
    __m128i a = _mm_sub_epi8(Load16(end - 32), zero);
    __m128i b = _mm_sub_epi8(Load16(end - 16), zero);
    a = _mm_and_si128(a, _mm_and_si128(_mm_cmpeq_epi8(_mm_min_epu8(a, nine), a), Load16(Ramp + n)));
    b = _mm_and_si128(b, _mm_and_si128(_mm_cmpeq_epi8(_mm_min_epu8(b, nine), b), Load16(Ramp + n + 16)));
    const __m128i none = _mm_setzero_si128();
    const __m128i tens = _mm_set1_epi32(0x0001000A);
    const __m128i hundreds = _mm_set1_epi32(0x00010064);
    const __m128i tenThousands = _mm_set1_epi32(0x00012710);
    const __m128i pairsA = _mm_packs_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(a, none), tens),
                                           _mm_madd_epi16(_mm_unpackhi_epi8(a, none), tens));
    const __m128i pairsB = _mm_packs_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(b, none), tens),
                                           _mm_madd_epi16(_mm_unpackhi_epi8(b, none), tens));
    const __m128i quads = _mm_packs_epi32(_mm_madd_epi16(pairsA, hundreds), _mm_madd_epi16(pairsB, hundreds));
    const __m128i octets = _mm_madd_epi16(quads, tenThousands);
    const auto first = static_cast<std::uint64_t>(_mm_cvtsi128_si64(octets));
    const auto second = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(octets, octets)));
    const std::uint64_t top = (first & 0xFFFFFFFF) * 100000000 + (first >> 32);
    const std::uint64_t bottom = (second & 0xFFFFFFFF) * 100000000 + (second >> 32);
    return top * 10000000000000000ULL + bottom;
}

#endif

// The value of the n (<= 8) digits just before end: the word that ends there,
// the characters before them masked off, each digit counting as itself.
GEOID_INLINE std::uint64_t DigitsBefore(const char* end, int n)
{
    static constexpr std::uint64_t Keep[9] = {0,
                                       0xFF00000000000000,
                                       0xFFFF000000000000,
                                       0xFFFFFF0000000000,
                                       0xFFFFFFFF00000000,
                                       0xFFFFFFFFFF000000,
                                       0xFFFFFFFFFFFF0000,
                                       0xFFFFFFFFFFFFFF00,
                                       0xFFFFFFFFFFFFFFFF};
    std::uint64_t d = (Load8(end - 8) ^ AsciiZeros) & Keep[n];
    d = d * 10 + (d >> 8);
    d = ((d & 0x000000FF000000FF) * (100 + (1000000ULL << 32)) +
         ((d >> 16) & 0x000000FF000000FF) * (1 + (10000ULL << 32))) >>
        32;
    return d & 0xFFFFFFFF;
}

// The number is the text T = I '.' F (or I alone) of n characters, with il
// integer and fl fraction digits. Reading the point as a digit 0 gives
// Vz = I·10^(fl+1) + F, so the digits are W = I·10^fl + F = Vz − 9·I·10^fl.
// Vz may pass 2^64, but the sums wrap modulo 2^64 and W itself is below
// 10^19, so W comes out exact.
GEOID_INLINE const char* ScanDecimal(const char* p, double& value)
{
    const bool negative = *p == '-';
    p += negative ? 1 : 0;
    const std::uint32_t digits = DigitMask(p);
    const int integerDigits = TrailingOnes(digits);
    if (integerDigits > 8) {
        return nullptr;
    }
    const bool hasPoint = p[integerDigits] == '.';
    const int fractionDigits = hasPoint ? TrailingOnes(digits >> (integerDigits + 1)) : 0;
    const int n = integerDigits + (hasPoint ? 1 : 0) + fractionDigits;
    const char* end = p + n;
    std::uint64_t integer;
    if (integerDigits == 1) [[likely]] {  // radians: a single integer digit
        integer = static_cast<std::uint64_t>(p[0] - '0');
    } else {
        integer = DigitsBefore(p + integerDigits, integerDigits);
    }
    // 1 to 19 digits, or up to 19 fraction digits after a zero integer part.
    const int digitCount = integerDigits + fractionDigits;
    const bool plain = (static_cast<unsigned>(digitCount - 1) < 19 ||
                        (integer == 0 && fractionDigits <= 19 && digitCount > 0)) &&
                       (*end | 0x20) != 'e';
    if (!plain) {
        return nullptr;
    }
    const std::uint64_t vz = ValueBefore(end, n);
    const std::uint64_t w = hasPoint ? vz - 9 * integer * Pow10[fractionDigits] : vz;
    value = ToDouble(w, fractionDigits, negative);
    return end;
}

}  // namespace

#else

namespace {

const char* ScanDecimal(const char*, double&)
{
    return nullptr;  // the general reader takes every line
}

}  // namespace

#endif

namespace {

GEOID_INLINE const char* ScanLine(const char* p, double& lat, double& lon)
{
    p = SkipBlanks(p);
    if (p == nullptr || (p = ScanDecimal(p, lat)) == nullptr || (p = SkipBlanks(p)) == nullptr) {
        return nullptr;
    }
    return ScanDecimal(p, lon);
}

GEOID_INLINE std::size_t ScanLines(PlainLines& lines)
{
    const char* p = lines.p;
    double a = lines.lastLat;
    double b = lines.lastLon;
    std::size_t taken = 0;
    while (taken < lines.room && p <= lines.last) {
        double nextA;
        double nextB;
        const char* q = ScanLine(p, nextA, nextB);
        if (q == nullptr) {
            break;
        }
        const auto* lf = *q == '\n' ? q
                                    : static_cast<const char*>(
                                          std::memchr(q, '\n', static_cast<std::size_t>(lines.stop - q)));
        if (lf == nullptr) {
            break;
        }
        a = nextA;
        b = nextB;
        lines.lat[taken] = DegreesFromRadians(a);
        lines.lon[taken] = DegreesFromRadians(b);
        ++taken;
        p = lf + 1;
    }
    lines.p = p;
    lines.lastLat = a;
    lines.lastLon = b;
    return taken;
}

// This build's functions, out of line (each with its callees inlined), for
// the chooser's code, which is the baseline's: a call, never inlined there.
[[gnu::noinline]] std::size_t ScanLinesOutOfLine(PlainLines& lines)
{
    return ScanLines(lines);
}
[[gnu::noinline]] const char* ScanDecimalOutOfLine(const char* p, double& value)
{
    return ScanDecimal(p, value);
}
[[gnu::noinline]] const char* ScanLineOutOfLine(const char* p, double& lat, double& lon)
{
    return ScanLine(p, lat, lon);
}

}  // namespace
