// Opening a model: the method's name, the list of grids as PROJ writes it,
// and each grid found by its name and opened by its format.

#include "model/GridNames.hpp"
#include "model/Model.hpp"
#include "model/ModelFormats.hpp"

#include <new>
#include <utility>

namespace geoidcalc::detail {

namespace {

// Both views cover whole string literals, so data() ends in a null character and MethodName can
// hand it out as a C string that lives as long as the program.
constexpr std::string_view BiquadraticName = "biquadratic";
constexpr std::string_view BilinearName = "bilinear";

// The constant false lets a bool function refuse in one return statement; Model::Open ignores it
// and returns null itself.
bool Refuse(ModelFailure& failure, ModelError error, std::string message)
{
    failure.error = error;
    failure.message = std::move(message);
    return false;
}

// "a, b, c" for the places looked at.
std::string Joined(const std::vector<std::string>& places)
{
    std::string text;
    for (const std::string& place : places) {
        text += (text.empty() ? "" : ", ") + place;
    }
    return text;
}

std::string NotFoundText(const GridEntry& entry, const std::vector<std::string>& looked)
{
    // When the name itself was the one place looked at, listing it would only say it twice.
    if (looked.size() == 1 && looked[0] == entry.name) {
        return entry.name + ": no such file";
    }
    return entry.name + ": no such file; looked for " + Joined(looked);
}

}  // namespace

// The match is exact, case included; on false the caller's method keeps its earlier value.
bool ParseMethod(std::string_view word, Method& method)
{
    if (word == BiquadraticName) {
        method = Method::Biquadratic;
        return true;
    }
    if (word == BilinearName) {
        method = Method::Bilinear;
        return true;
    }
    return false;
}

const char* MethodName(Method method)
{
    return method == Method::Bilinear ? BilinearName.data() : BiquadraticName.data();
}

// Entries keep the list's order: "a,@b" gives a, required, then b, optional. After a refusal the
// vector still holds the entries read before the faulty one, so its content counts only when this
// returns true.
bool SplitGridList(std::string_view list, std::vector<GridEntry>& entries, ModelFailure& failure)
{
    entries.clear();
    if (list.empty()) {
        return Refuse(failure, ModelError::BadArgument, "no grid given: the list of grids is empty");
    }
    std::size_t at = 0;
    // The index starts at 1 and serves only the message. The loop ends through its returns: a
    // trailing comma, as in "a,", leaves at equal to the list's size, which substr still accepts,
    // and the empty name is refused as grid 2.
    for (std::size_t index = 1;; ++index) {
        std::size_t end = list.find(',', at);
        if (end == std::string_view::npos) {
            end = list.size();
        }
        GridEntry entry;
        std::string_view name = list.substr(at, end - at);
        // One '@' is taken off, no more: "@@x" looks for a file named "@x", and a lone "@" is
        // refused below as having no name.
        if (!name.empty() && name.front() == '@') {
            entry.optional = true;
            name.remove_prefix(1);
        }
        if (name.empty()) {
            std::string message(1, '"');
            message.append(list).append("\": grid ").append(std::to_string(index)).append(" of the list has no name");
            return Refuse(failure, ModelError::BadArgument, std::move(message));
        }
        entry.name = name;
        entries.push_back(std::move(entry));
        if (end == list.size()) {
            return true;
        }
        at = end + 1;
    }
}

std::unique_ptr<const Model> Model::Open(const std::vector<GridEntry>& entries, Method method,
                                         const std::string& projectShare, ModelFailure& failure)
{
    // The try covers the search, the opening and the building of the model, so running out of
    // memory comes back as a failure code; the grids opened so far are released by their
    // unique_ptrs.
    try {
        if (entries.empty()) {
            Refuse(failure, ModelError::BadArgument, "no grid given: the list of grids is empty");
            return nullptr;
        }
        std::vector<std::unique_ptr<const ModelGrid>> grids;
        std::string missing;  // the optional grids left out, for a list of nothing else
        std::vector<std::string> looked;
        for (const GridEntry& entry : entries) {
            const std::string path = FindGridFile(entry.name, projectShare, looked);
            if (path.empty()) {
                if (!entry.optional) {
                    Refuse(failure, ModelError::NotFound, NotFoundText(entry, looked));
                    return nullptr;
                }
                // Kept aside, not yet a failure: this text is used only if no other entry yields a
                // grid.
                missing += (missing.empty() ? "" : "; ") + NotFoundText(entry, looked);
                continue;
            }
            // Being optional excuses only an absent file. One that is found but cannot be opened
            // fails the whole list, with the failure OpenModelGrid has set.
            std::unique_ptr<const ModelGrid> grid = OpenModelGrid(path, failure);
            if (grid == nullptr) {
                return nullptr;
            }
            grids.push_back(std::move(grid));
        }
        // Reached with no grids only when every entry was optional and absent, since a required
        // one would have returned above.
        if (grids.empty()) {
            Refuse(failure, ModelError::NotFound, "no grid of the list is there (all are optional): " + missing);
            return nullptr;
        }
        return std::make_unique<const Model>(std::move(grids), method);
    } catch (const std::bad_alloc&) {
        failure.error = ModelError::OutOfMemory;
        // Clearing the message needs no memory, where composing one could throw again inside the
        // handler; callers have to go by the error code here.
        failure.message.clear();
        return nullptr;
    }
}

std::unique_ptr<const Model> Model::Open(std::string_view list, Method method, const std::string& projectShare,
                                         ModelFailure& failure)
{
    // Splitting the list allocates too, and happens outside the other overload's try, so this one
    // needs its own.
    try {
        std::vector<GridEntry> entries;
        if (!SplitGridList(list, entries, failure)) {
            return nullptr;
        }
        return Open(entries, method, projectShare, failure);
    } catch (const std::bad_alloc&) {
        failure.error = ModelError::OutOfMemory;
        failure.message.clear();
        return nullptr;
    }
}

}  // namespace geoidcalc::detail
