/*
 * Recognises ISG geoid grids, which are text with a header of keys and values, and reads them
 * whole into memory. OpenIsgGrid finds the header's two marker lines, gathers the fields between
 * them, and turns extent, spacing and counts into a RawLayout. It then works out whether the
 * extent runs through the outer nodes or bounds cells, and moves the origin to the first node in
 * the latter case. The values after the header are read last, since their number comes from the
 * checked layout. Each refusal sets the failure and returns null.
 */
#include "model/IsgGrid.hpp"

#include "formats/NgaText.hpp"
#include "model/RawLayout.hpp"
#include "model/TextGrid.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>
#include <vector>

namespace geoidcalc::detail {

namespace {

constexpr std::string_view BeginOfHead = "begin_of_head";
constexpr std::string_view EndOfHead = "end_of_head";

// '\r' counts as blank, so the values of a file with CRLF line ends come out of Trimmed without
// it.
bool Blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view Trimmed(std::string_view s)
{
    while (!s.empty() && Blank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && Blank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// Only A to Z are changed, whatever the locale; other bytes, such as those of a UTF-8 character,
// pass through unchanged.
std::string Lower(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return out;
}

// Where the first line from `from` on that starts with word (after blanks)
// begins; npos when none does.
std::size_t LineStarting(std::string_view text, std::size_t from, std::string_view word)
{
    std::size_t at = from;
    while (at < text.size()) {
        std::size_t p = at;
        while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) {
            ++p;
        }
        // Only the start of the line has to match, and case counts: "begin_of_head =====" is
        // found. The result is where the line begins, before its blanks. A word longer than the
        // rest of the text simply fails to match.
        if (text.substr(p, word.size()) == word) {
            return at;
        }
        const std::size_t lf = text.find('\n', at);
        if (lf == std::string_view::npos) {
            break;
        }
        at = lf + 1;
    }
    return std::string_view::npos;
}

// The whole of s as one number of type T (an optional '+' first).
template <class T>
bool WholeNumber(std::string_view s, T& value)
{
    // std::from_chars takes no leading '+', so it is removed here.
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
    }
    const auto result = std::from_chars(s.data(), s.data() + s.size(), value);
    // Text left over after the number makes it fail, so "12x" is refused, as is a number out of
    // T's range.
    return result.ec == std::errc() && result.ptr == s.data() + s.size() && !s.empty();
}

// Degrees written as [-]D°M'S" (seconds may have decimals; blanks allowed
// between the parts), the degree sign in UTF-8 or Latin-1.
bool DmsDegrees(std::string_view s, double& degrees)
{
    // The sign is taken off first and applied to the sum at the end. Otherwise -0°30'0" would lose
    // it, as the whole degrees are 0; this way it gives -0.5.
    const bool negative = !s.empty() && s.front() == '-';
    if (negative || (!s.empty() && s.front() == '+')) {
        s.remove_prefix(1);
    }
    // Reads the number before sign and cuts both off s, so the calls must follow the order of the
    // parts: degrees, minutes, seconds.
    const auto part = [&](std::string_view sign, double& value, bool fraction) {
        const std::size_t at = s.find(sign);
        if (at == std::string_view::npos) {
            return false;
        }
        const std::string_view digits = Trimmed(s.substr(0, at));
        s = Trimmed(s.substr(at + sign.size()));
        // WholeNumber would accept a sign here, but only the one in front of the whole angle is
        // allowed.
        if (digits.empty() || digits.front() == '-' || digits.front() == '+') {
            return false;
        }
        if (fraction) {
            return WholeNumber(digits, value);
        }
        long long whole = 0;
        if (!WholeNumber(digits, whole)) {
            return false;
        }
        value = static_cast<double>(whole);
        return true;
    };
    double d = 0.0;
    double m = 0.0;
    double sec = 0.0;
    // The UTF-8 form has to be looked for first: its second byte is the Latin-1 sign, and a search
    // for that alone would leave the first byte among the digits.
    const bool utf8 = s.find("\xC2\xB0") != std::string_view::npos;
    // All three parts must be present and nothing may follow them, so 45°30' is refused. Minutes
    // and seconds must be below 60.
    if (!part(utf8 ? "\xC2\xB0" : "\xB0", d, false) || !part("'", m, false) || !part("\"", sec, true) ||
        !s.empty() || !(m < 60.0) || !(sec >= 0.0 && sec < 60.0)) {
        return false;
    }
    // For 45°30'36" this is 45 + 0.5 + 0.01 = 45.51.
    degrees = d + m / 60.0 + sec / 3600.0;
    if (negative) {
        degrees = -degrees;
    }
    return true;
}

// The value is a view into the file's text, so a Field must not outlive the string that text was
// read into.
struct Field {
    std::string key;  // lower case
    std::string_view value;
};

// How a run of nodes lies on its extent.
enum class Registration { Nodes, Cells, Neither };

// Compares the number of steps in the extent with the number of nodes. For 0 .. 10 in steps of 1
// there are 10 steps: 11 nodes lie on the extent (Nodes), 10 nodes are the centres of cells
// (Cells), and another count fits neither.
Registration RegistrationOf(double lo, double hi, double delta, std::int64_t count)
{
    const double q = (hi - lo) / delta;
    // Written as a negation so that NaN is refused too, before llround has to turn q into an
    // integer.
    if (!(q < 2.0 * double(MaxRawSide))) {
        return Registration::Neither;
    }
    const std::int64_t intervals = std::llround(q);
    if (intervals == count - 1 && SpacingOf(lo, hi, delta, intervals) != 0.0) {
        return Registration::Nodes;
    }
    if (intervals == count && SpacingOf(lo, hi, delta, intervals) != 0.0) {
        return Registration::Cells;
    }
    return Registration::Neither;
}

}  // namespace

bool ClaimsIsgGrid(const unsigned char* head, std::size_t headSize, std::uint64_t fileSize)
{
    const std::string_view text(reinterpret_cast<const char*>(head), headSize);
    // The marker line alone is enough, wherever it stands in the head.
    if (LineStarting(text, 0, BeginOfHead) != std::string_view::npos) {
        return true;
    }
    // The cast matters where char is signed: the byte of a Latin-1 degree sign would be negative
    // there and fail the comparison.
    const bool textOnly = std::all_of(text.begin(), text.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b >= 0x20 || c == '\t' || c == '\r' || c == '\n';
    });
    // Claims long text without the marker too, unless RecogniseNgaText knows it. OpenIsgGrid then
    // refuses such a file with a message about the absent header.
    return textOnly && fileSize > headSize && !RecogniseNgaText(head, headSize);
}

std::unique_ptr<const ModelGrid> OpenIsgGrid(const std::string& path, ModelFailure& failure)
{
    const auto refuse = [&](const std::string& reason) { return RefuseGrid(failure, path, "ISG", reason); };
    std::string bytes;
    if (!ReadTextFile(path, bytes, failure)) {
        return nullptr;
    }
    const std::string_view text(bytes);
    const std::size_t begin = LineStarting(text, 0, BeginOfHead);
    if (begin == std::string_view::npos) {
        failure.error = ModelError::Unsupported;
        failure.message = path + ": not a geoid grid of a known format: text without an ISG header (" +
                          std::string(BeginOfHead) + ")";
        return nullptr;
    }
    const std::size_t headStart = text.find('\n', begin);
    // When the text stops on the begin_of_head line, headStart is npos and is passed on as end, so
    // that case is reported as truncated as well.
    const std::size_t end = headStart == std::string_view::npos ? headStart : LineStarting(text, headStart + 1, EndOfHead);
    if (end == std::string_view::npos) {
        return refuse("truncated: no end_of_head line");
    }
    const std::size_t endLine = text.find('\n', end);
    // An end_of_head line without a line end closes the file, which leaves no text for the values.
    const std::size_t dataStart = endLine == std::string_view::npos ? text.size() : endLine + 1;

    // The header's lines, "key : value" or "key = value".
    std::vector<Field> fields;
    for (std::size_t at = headStart + 1; at < end;) {
        std::size_t lf = text.find('\n', at);
        lf = lf > end ? end : lf;
        const std::string_view line = text.substr(at, lf - at);
        at = lf + 1;
        // Whichever of the two signs comes first separates; a later one belongs to the value.
        // Lines with neither are skipped.
        const std::size_t separator = line.find_first_of(":=");
        if (separator == std::string_view::npos) {
            continue;
        }
        std::string key = Lower(Trimmed(line.substr(0, separator)));
        // Keys are compared in lower case, so "Lat Min" and "lat min" count as the same key. A
        // repeated key is refused even when both values agree.
        for (const Field& f : fields) {
            if (f.key == key) {
                return refuse("\"" + key + "\" given twice");
            }
        }
        fields.push_back({std::move(key), Trimmed(line.substr(separator + 1))});
    }
    // A field's value; empty when absent or "---" (not stated).
    const auto value = [&](std::string_view key) {
        for (const Field& f : fields) {
            if (f.key == key) {
                return f.value == "---" ? std::string_view() : f.value;
            }
        }
        return std::string_view();
    };
    // A textual field that, when stated, must be one of the words read here.
    const auto expect = [&](std::string_view key, std::initializer_list<std::string_view> words,
                            std::string& fault) {
        // Blanks and case do not count: "N-to-S, W-to-E" is compared as "n-to-s,w-to-e". A field
        // that is absent or "---" passes, and the grid is then read as if it had stated the
        // accepted meaning.
        const std::string_view v = value(key);
        std::string squeezed;
        for (const char c : Lower(v)) {
            if (c != ' ' && c != '\t') {
                squeezed += c;
            }
        }
        if (v.empty() || std::find(words.begin(), words.end(), squeezed) != words.end()) {
            return true;
        }
        fault = std::string(key) + " \"" + std::string(v) + "\": not one of ";
        for (const std::string_view word : words) {
            fault += std::string(word) + (word == *(words.end() - 1) ? "" : ", ");
        }
        return false;
    };
    std::string fault;
    if (!expect("data format", {"grid"}, fault) || !expect("data ordering", {"n-to-s,w-to-e"}, fault) ||
        !expect("coord type", {"geodetic"}, fault) || !expect("coord units", {"deg", "dms"}, fault) ||
        !expect("data units", {"meters", "metres", "m"}, fault) || !expect("units", {"meters", "metres", "m"}, fault)) {
        return refuse(fault);
    }
    const std::string_view version = value("isg format");
    double versionNumber = 0.0;
    // A header that states no version is accepted. The comparisons are exact, as the text 1.01
    // parses to the same double as the constant.
    if (!version.empty() && (!WholeNumber(version, versionNumber) ||
                             (versionNumber != 1.0 && versionNumber != 1.01 && versionNumber != 2.0))) {
        return refuse("ISG format " + std::string(version) + ": only 1.0, 1.01 and 2.0 are read");
    }
    const bool dms = Lower(value("coord units")) == "dms";

    double angle[6];
    const char* const angleKeys[6] = {"lat min", "lat max", "lon min", "lon max", "delta lat", "delta lon"};
    for (int i = 0; i < 6; ++i) {
        const std::string_view v = value(angleKeys[i]);
        if (v.empty()) {
            return refuse("no \"" + std::string(angleKeys[i]) + "\" in the header");
        }
        // The finite check is needed because std::from_chars reads "inf" and "nan" as numbers.
        if (!(dms ? DmsDegrees(v, angle[i]) : WholeNumber(v, angle[i])) || !std::isfinite(angle[i])) {
            return refuse(std::string(angleKeys[i]) + " \"" + std::string(v) + "\": not " +
                          (dms ? "degrees as D\xC2\xB0M'S\"" : "a number of degrees"));
        }
    }
    // The spacings come first, because each bound is snapped with the spacing of its own axis.
    const double dlat = SnappedSpacing(angle[4]);
    const double dlon = SnappedSpacing(angle[5]);
    const double latMin = SnappedBound(angle[0], dlat), latMax = SnappedBound(angle[1], dlat);
    const double lonMin = SnappedBound(angle[2], dlon), lonMax = SnappedBound(angle[3], dlon);
    std::int64_t count[2];
    const char* const countKeys[2] = {"nrows", "ncols"};
    for (int i = 0; i < 2; ++i) {
        const std::string_view v = value(countKeys[i]);
        if (v.empty()) {
            return refuse("no \"" + std::string(countKeys[i]) + "\" in the header");
        }
        if (!WholeNumber(v, count[i])) {
            return refuse(std::string(countKeys[i]) + " \"" + std::string(v) + "\": not a whole number");
        }
    }
    const std::string_view noDataText = value("nodata");
    // Without a nodata field this stays 0.0, and ReadTextValues is told below that no marker was
    // stated.
    double noData = 0.0;
    if (!noDataText.empty() && !WholeNumber(noDataText, noData)) {
        return refuse("nodata \"" + std::string(noDataText) + "\": not a number");
    }

    // South and west are provisional here: they are the extent's edges, which are the first nodes
    // only if the extent runs through nodes.
    RawLayout layout;
    layout.south = latMin;
    layout.west = lonMin;
    layout.dlat = dlat;
    layout.dlon = dlon;
    layout.rows = count[0];
    layout.cols = count[1];
    // An extent over the 180° meridian has to be written with growing longitudes: 170 .. 190
    // passes here, 170 .. -170 does not.
    if (!(latMax > latMin) || !(lonMax > lonMin)) {
        return refuse("extent " + ShortNumber(latMin) + " .. " + ShortNumber(latMax) + " x " + ShortNumber(lonMin) +
                      " .. " + ShortNumber(lonMax) + ": not from south to north and west to east");
    }
    if (!(latMin >= -90.0 && latMax <= 90.0)) {
        return refuse("latitudes " + ShortNumber(latMin) + " .. " + ShortNumber(latMax) + ": beyond the poles");
    }
    // The layout is checked here before RegistrationOf divides by its spacings, and once more
    // below after its spacings and origin have been replaced.
    if (const std::string f = RawLayoutFault(layout); !f.empty()) {
        return refuse(f);
    }
    const Registration byLat = RegistrationOf(latMin, latMax, layout.dlat, layout.rows);
    const Registration byLon = RegistrationOf(lonMin, lonMax, layout.dlon, layout.cols);
    const auto mismatch = [&](const char* axis, double lo, double hi, double delta, std::int64_t n) {
        return refuse(std::string(axis) + " " + ShortNumber(lo) + " .. " + ShortNumber(hi) + " in steps of " +
                      ShortNumber(delta) + ": neither " + std::to_string(n - 1) + " steps (nodes on the extent) nor " +
                      std::to_string(n) + " (cells)");
    };
    if (byLat == Registration::Neither) {
        return mismatch("lat", latMin, latMax, layout.dlat, layout.rows);
    }
    if (byLon == Registration::Neither) {
        return mismatch("lon", lonMin, lonMax, layout.dlon, layout.cols);
    }
    // One layout has a single pixelIsArea flag, so both axes must lie on their extents in the same
    // way.
    if (byLat != byLon) {
        return refuse(std::string("the latitudes' extent ") + (byLat == Registration::Cells ? "bounds cells" : "runs through nodes") +
                      ", the longitudes' does not");
    }
    const bool cells = byLat == Registration::Cells;
    // The extent holds one step fewer than there are nodes when it runs through them, and as many
    // steps as nodes when it bounds cells.
    const std::int64_t shift = cells ? 0 : 1;
    layout.dlat = SpacingOf(latMin, latMax, layout.dlat, layout.rows - shift);
    layout.dlon = SpacingOf(lonMin, lonMax, layout.dlon, layout.cols - shift);
    if (cells) {
        // The first node is the centre of the first cell: a southern edge of 40 with a spacing of
        // 0.5 puts it at 40.25. The spacing must already be the recomputed one.
        layout.south = SnappedBound(latMin + layout.dlat / 2, layout.dlat);
        layout.west = SnappedBound(lonMin + layout.dlon / 2, layout.dlon);
    }
    if (const std::string f = RawLayoutFault(layout); !f.empty()) {
        return refuse(f);
    }

    // Starts after the end_of_head line, so that no number of the header is taken for a node.
    TextNumbers numbers(text.data() + dataStart, text.data() + text.size());
    std::vector<double> values;
    if (const std::string f = ReadTextValues(numbers, text.size() - dataStart, layout.rows * layout.cols,
                                             !noDataText.empty(), noData, values);
        !f.empty()) {
        return refuse(f);
    }
    ModelGridInfo info = LayoutInfo(path, version.empty() ? "ISG" : "ISG " + std::string(version), layout);
    // The layout now holds node positions in both cases, so this flag is what still tells that the
    // file's extent bounded cells.
    info.pixelIsArea = cells;
    info.nodeType = "decimal text, read as float64";
    // This and the model's name are copied into strings, as the views point into bytes, which ends
    // with this function.
    info.noData = std::string(noDataText);
    info.model = std::string(value("model name"));
    return std::make_unique<TextGrid>(std::move(info), std::move(values));
}

}  // namespace geoidcalc::detail
