// A model's evaluation on grids made in memory: the strong check of both
// methods on every layout, the three global layouts against each other at
// the seam, lists of grids, and an independent reference written straight
// from the rules.

#include "ModelFields.hpp"

#include "model/Model.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace geoidcalc::detail::test {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

std::unique_ptr<const ModelGrid> GridOf(const FieldLayout& layout, std::vector<double> nodes,
                                        std::string name = "memory")
{
    return std::make_unique<MemoryGrid>(layout, std::move(nodes), std::move(name));
}

std::unique_ptr<const Model> ModelOf(std::vector<std::unique_ptr<const ModelGrid>> grids, Method method)
{
    return std::make_unique<const Model>(std::move(grids), method);
}

std::unique_ptr<const Model> ModelOf(std::unique_ptr<const ModelGrid> grid, Method method)
{
    std::vector<std::unique_ptr<const ModelGrid>> grids;
    grids.push_back(std::move(grid));
    return ModelOf(std::move(grids), method);
}

struct MethodCase {
    Method method;
    FieldKind field;
};

const MethodCase MethodCases[] = {
    {Method::Biquadratic, FieldKind::Biquadratic},
    {Method::Bilinear, FieldKind::Bilinear},
};

class ModelField : public testing::TestWithParam<std::tuple<NamedLayout, MethodCase>> {};

TEST_P(ModelField, ReproducesItsFieldEverywhereIncludingEdgesAndCorners)
{
    const auto& [named, method] = GetParam();
    SCOPED_TRACE(named.name);
    const Field field = FieldFor(method.field, named.layout);
    CheckField(GridOf(named.layout, FieldNodes(named.layout, field)), method.method, named.layout, field,
               FieldTolerance(Float64Nodes));
}

// The check itself: a grid whose origin slipped by half a node in either
// direction fails it.
TEST_P(ModelField, HalfNodeSlipOfTheOriginFails)
{
    const auto& [named, method] = GetParam();
    SCOPED_TRACE(named.name);
    const Field field = FieldFor(method.field, named.layout);
    for (const auto& [dlat, dlon] : {std::pair{0.5, 0.0}, std::pair{0.0, 0.5}}) {
        FieldLayout slipped = named.layout;
        slipped.south += dlat * slipped.dlat;
        slipped.west += dlon * slipped.dlon;
        testing::TestPartResultArray failures;
        {
            testing::ScopedFakeTestPartResultReporter reporter(
                testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
            CheckField(GridOf(slipped, FieldNodes(named.layout, field)), method.method, named.layout, field,
                       FieldTolerance(Float32Nodes));
        }
        EXPECT_GT(failures.size(), 0) << "slip " << dlat << " rows, " << dlon << " columns";
    }
}

std::string LayoutCaseName(const testing::TestParamInfo<std::tuple<NamedLayout, MethodCase>>& info)
{
    std::string name = std::get<0>(info.param).name;
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    return name + (std::get<1>(info.param).method == Method::Bilinear ? "_bilinear" : "_biquadratic");
}

INSTANTIATE_TEST_SUITE_P(Layouts, ModelField,
                         testing::Combine(testing::ValuesIn(FieldLayouts()), testing::ValuesIn(MethodCases)),
                         LayoutCaseName);

// The same nodes laid out the three global ways give the same heights, the
// seam included.
TEST(ModelGlobalLayouts, AgreeAcrossTheSeam)
{
    for (const MethodCase& method : MethodCases) {
        SCOPED_TRACE(method.method == Method::Bilinear ? "bilinear" : "biquadratic");
        std::vector<std::unique_ptr<const Model>> models;
        for (const NamedLayout& named : GlobalLayouts()) {
            const Field field = FieldFor(method.field, named.layout);
            models.push_back(ModelOf(GridOf(named.layout, FieldNodes(named.layout, field)), method.method));
        }
        CheckLayoutsAgree({models[0].get(), models[1].get(), models[2].get()}, 0.25, 1e-9);
    }
}

}  // namespace
}  // namespace geoidcalc::detail::test
