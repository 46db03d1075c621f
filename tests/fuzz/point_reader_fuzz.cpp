// The point file parser on arbitrary bytes. Invariants: one point per line
// (LFs before the first Ctrl-Z, plus a last line without LF; none for UTF-16,
// and a UTF-8 mark at the start not counted), coordinates
// finite or infinite but never NaN, and the same points wherever the bytes
// are cut into blocks. And the fast line reader, wherever it takes a line,
// agrees with the general one.

#include "io/PlainDecimal.hpp"
#include "io/PointReader.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Parsed {
    PointArray lat, lon;
    std::int32_t count = 0;
};

void Parse(const char* data, std::size_t size, std::size_t block, Parsed& out)
{
    PointFileParser parser(out.lat, out.lon, out.count, INT32_MAX);
    for (std::size_t at = 0; at < size; at += block) {
        parser.Feed(data + at, block < size - at ? block : size - at);
    }
    parser.Finish();
}

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

bool SameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

const std::vector<PlainReader> readers = PlainReaders();

// Every line start: each build of the fast road declines, or gives
// ParsePointLine's values and end for the line.
void CheckPlainLines(const char* data, std::size_t size)
{
    std::string padded(PlainLineBehind, '9');
    padded.append(data, size);
    padded.append(PlainLineReach + 64, '\0');
    const char* text = padded.data() + PlainLineBehind;
    for (std::size_t start = 0; start < size;) {
        const void* lf = std::memchr(text + start, '\n', size - start);
        const std::size_t lineEnd = lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - text) : size;
        double refLat = 1.0;
        double refLon = 2.0;
        const char* refEnd = ParsePointLine(text + start, text + lineEnd, refLat, refLon);
        double firstLat = 1.0;
        double firstLon = 2.0;
        const bool taken = readers[0].scanLine(text + start, firstLat, firstLon) != nullptr;
        for (const PlainReader& reader : readers) {
            double lat = 1.0;
            double lon = 2.0;
            const char* end = reader.scanLine(text + start, lat, lon);
            Check((end != nullptr) == taken, "the builds of the fast road take the same lines");
            if (end != nullptr) {
                Check(end == refEnd, "fast line end");
                Check(SameBits(lat, refLat) && SameBits(lon, refLon), "fast line values");
            }
        }
        start = lineEnd + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    const auto* data = reinterpret_cast<const char*>(bytes);
    Parsed whole;
    Parse(data, size, size == 0 ? 1 : size, whole);

    // A UTF-8 mark at the start is skipped; a UTF-16 mark means no point.
    const bool utf16 = size >= 2 && (std::memcmp(data, "\xFF\xFE", 2) == 0 || std::memcmp(data, "\xFE\xFF", 2) == 0);
    const std::size_t start = size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    const void* z = std::memchr(data + start, 0x1A, size - start);
    const std::size_t end = z != nullptr ? static_cast<std::size_t>(static_cast<const char*>(z) - data) : size;
    std::size_t lines = 0;
    for (std::size_t i = start; i < end; ++i) {
        lines += data[i] == '\n';
    }
    if (end > start && data[end - 1] != '\n') {
        ++lines;
    }
    if (utf16) {
        lines = 0;
    }
    Check(static_cast<std::size_t>(whole.count) == lines, "one point per line");
    Check(whole.lat.Size() == lines && whole.lon.Size() == lines, "arrays hold the count");
    for (std::size_t i = 0; i < lines; ++i) {
        Check(!std::isnan(whole.lat[i]) && !std::isnan(whole.lon[i]), "no NaN");
    }

    // Cut into blocks of a size taken from the data.
    const std::size_t block = size == 0 ? 1 : 1 + bytes[0] % 13;
    Parsed cut;
    Parse(data, size, block, cut);
    Check(cut.count == whole.count, "same count in blocks");
    for (std::size_t i = 0; i < lines; ++i) {
        Check(SameBits(cut.lat[i], whole.lat[i]) && SameBits(cut.lon[i], whole.lon[i]), "same points in blocks");
    }
    CheckPlainLines(data, size);
    return 0;
}
