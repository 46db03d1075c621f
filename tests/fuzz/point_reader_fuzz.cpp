// Every road through a point file on arbitrary bytes against the plain
// reference reader (tests/ReferencePointReader.hpp), bit for bit: the file
// parser fed whole and in blocks, ParsePointLine on each line, and each
// build's fast scanLine wherever it takes a line. Also: one point per line
// (LFs before the first Ctrl-Z, plus a last line without LF; none for a
// refused file, and a UTF-8 mark at the start not counted), and
// coordinates finite or infinite but never NaN.

#include "../ReferencePointReader.hpp"

#include "io/PlainDecimal.hpp"
#include "io/PointReader.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace geoidcalc::detail {

namespace {

struct Parsed {
    PointArray lat, lon;
    std::int32_t count = 0;
    std::string failure;
};

void Parse(const char* data, std::size_t size, std::size_t block, Parsed& out)
{
    PointFileParser parser(out.lat, out.lon, out.count, INT32_MAX);
    for (std::size_t at = 0; at < size; at += block) {
        parser.Feed(data + at, block < size - at ? block : size - at);
    }
    parser.Finish();
    out.failure = parser.Failure();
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

void CheckPoints(const reference::FileResult& ref, const Parsed& p, const char* road)
{
    if (ref.refused != !p.failure.empty() || p.count < 0 || static_cast<std::size_t>(p.count) != ref.points.size() ||
        p.lat.Size() != ref.points.size() || p.lon.Size() != ref.points.size()) {
        std::fprintf(stderr, "%s: %d points, failure \"%s\"; the reference: %zu points%s\n", road, p.count,
                     p.failure.c_str(), ref.points.size(), ref.refused ? ", refused" : "");
        Check(false, "the parser's points are the reference's");
    }
    for (std::size_t i = 0; i < ref.points.size(); ++i) {
        if (!SameBits(p.lat[i], ref.points[i].first) || !SameBits(p.lon[i], ref.points[i].second)) {
            std::fprintf(stderr, "%s: point %zu is %a, %a; the reference's %a, %a\n", road, i, p.lat[i], p.lon[i],
                         ref.points[i].first, ref.points[i].second);
            Check(false, "the parser's points are the reference's");
        }
    }
}

const std::vector<PlainReader> readers = PlainReaders();

// Each line alone, in a buffer of exactly its size, through ParsePointLine,
// from the cells the reference holds before it.
void CheckLines(const char* data, const reference::FileResult& ref)
{
    double lat = 0.0;
    double lon = 0.0;
    for (const auto& [first, last] : ref.lines) {
        const std::string_view line(data + first, last - first);
        double refLat = lat;
        double refLon = lon;
        const reference::LineResult expected = reference::ReadLine(line, refLat, refLon);
        const std::unique_ptr<char[]> copy(new char[line.size()]);
        if (!line.empty()) {
            std::memcpy(copy.get(), line.data(), line.size());
        }
        int converted = -1;
        const char* end = ParsePointLine(copy.get(), copy.get() + line.size(), lat, lon, &converted);
        Check(converted == expected.converted, "ParsePointLine converts the reference's fields");
        Check(SameBits(lat, refLat) && SameBits(lon, refLon), "ParsePointLine gives the reference's values");
        Check(expected.converted < 2 || end == copy.get() + expected.end, "ParsePointLine ends where the reference does");
        lat = refLat;
        lon = refLon;
    }
}

// Each build of the fast road at each line start, the lines where they lie
// in the data read: it declines, or the reference reads both numbers and
// the build gives their values and end.
void CheckPlainLines(const char* data, const reference::FileResult& ref)
{
    if (ref.refused) {
        return;
    }
    std::string padded(PlainLineBehind, '9');
    padded.append(data + ref.begin, ref.end - ref.begin);
    padded.append(PlainLineReach + 64, '\0');
    const char* text = padded.data() + PlainLineBehind;
    for (const auto& [first, last] : ref.lines) {
        double refLat = 1.0;
        double refLon = 2.0;
        const reference::LineResult expected =
            reference::ReadLine(std::string_view(data + first, last - first), refLat, refLon);
        const char* start = text + (first - ref.begin);
        for (const PlainReader& reader : readers) {
            double lat = 1.0;
            double lon = 2.0;
            const char* end = reader.scanLine(start, lat, lon);
            if (end == nullptr) {
                continue;
            }
            Check(expected.converted == 2, "the fast road takes only lines of two numbers");
            Check(end == start + expected.end, "fast line end");
            Check(SameBits(lat, refLat) && SameBits(lon, refLon), "fast line values");
        }
    }
}

}  // namespace

}  // namespace geoidcalc::detail

using namespace geoidcalc::detail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    const auto* data = reinterpret_cast<const char*>(bytes);
    const reference::FileResult ref = reference::ReadFile(std::string_view(data, size));

    Parsed whole;
    Parse(data, size, size == 0 ? 1 : size, whole);
    CheckPoints(ref, whole, "whole");

    // One point per line, counted here without the reference's lines.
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
    if (ref.refused) {
        lines = 0;
    }
    Check(static_cast<std::size_t>(whole.count) == lines, "one point per line");
    for (std::size_t i = 0; i < lines; ++i) {
        Check(!std::isnan(whole.lat[i]) && !std::isnan(whole.lon[i]), "no NaN");
    }

    // Cut into blocks of a size taken from the data.
    const std::size_t block = size == 0 ? 1 : 1 + bytes[0] % 13;
    Parsed cut;
    Parse(data, size, block, cut);
    CheckPoints(ref, cut, "in blocks");

    CheckLines(data, ref);
    CheckPlainLines(data, ref);
    return 0;
}
