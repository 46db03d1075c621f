#pragma once
// The geoid model of a geoidheight command: the grids of --grid, else those
// that GEOIDCALC_GRID lists, else the installed default, with --method.

#include "common/FileIdentity.hpp"

#include "model/Model.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace geoidcalc::detail {

struct CommandModel {
    std::unique_ptr<const Model> model;
    // Every grid file of the model, so that no output is written over one.
    std::vector<FileIdentity> files;

    bool IsGridFile(const FileIdentity& file) const;
};

// Opens the model (Model::Open) of the list given (--grid; empty when not
// given), else of GEOIDCALC_GRID, else installedDefault (empty when its
// place is unknown), whose folder is also the project's share folder for
// bare names. false with a message naming the grid and where its list came
// from, or the places looked at when there was no grid at all.
bool OpenCommandModel(const std::string& given, Method method, const std::string& installedDefault,
                      CommandModel& opened, std::string& message);

// The usage error of a --method word that is no method.
std::string MethodUsage(std::string_view word);

}  // namespace geoidcalc::detail
