/*
 * Opens the model a command computes with and remembers which files it reads. OpenCommandModel
 * settles the list of grids, reports a missing installed default, opens the model and then records
 * the identity of each grid file. IsGridFile answers from that record, so it is of use once the
 * opening has succeeded.
 */
#include "common/GridLookup.hpp"

#include "io/GridCopy.hpp"
#include "io/InstalledGrid.hpp"

#include <cstring>
#include <filesystem>
#include <system_error>

namespace geoidcalc::detail {

bool CommandModel::IsGridFile(const FileIdentity& file) const
{
    for (const FileIdentity& grid : files) {
        if (file.Same(grid)) {
            return true;
        }
    }
    return false;
}

bool OpenCommandModel(const std::string& given, Method method, const std::string& installedDefault,
                      CommandModel& opened, std::string& message)
{
    const char* from = nullptr;
    const std::string list = ChosenGridPath("--grid", given, installedDefault, from);
    const bool installed = std::strcmp(from, "--grid") != 0 && std::strcmp(from, GridVariable) != 0;
    std::error_code ec;
    // With an error code, exists reports a failure instead of throwing; a place that cannot be
    // examined counts as missing.
    if (installed && (list.empty() || !std::filesystem::exists(list, ec))) {
        // The library's message for no grid at all, with the places looked at.
        std::vector<unsigned char> none;
        std::string path;
        GridCopyFailure failure;
        ReadChosenGrid("--grid", given, installedDefault, none, path, failure);
        message = failure.reason;
        return false;
    }
    const std::string share = installedDefault.empty() ? std::string()
                                                       : std::filesystem::path(installedDefault).parent_path().string();
    ModelFailure failure;
    opened.model = Model::Open(list, method, share, failure);
    if (opened.model == nullptr) {
        // An empty failure message is shown as lack of memory, so the user still reads a reason.
        message = (failure.message.empty() ? list + ": out of memory" : failure.message) + " (the grid from " + from +
                  ")";
        return false;
    }
    // Cleared first, so that a reused CommandModel keeps no grid of an earlier one.
    opened.files.clear();
    for (std::size_t i = 0; i < opened.model->GridCount(); ++i) {
        opened.files.push_back(IdentityOfPath(opened.model->GridAt(i).Info().path));
    }
    return true;
}

std::string MethodUsage(std::string_view word)
{
    return "--method takes " + std::string(MethodName(Method::Biquadratic)) + " or " + MethodName(Method::Bilinear) +
           ", not '" + std::string(word) + "'";
}

}  // namespace geoidcalc::detail
