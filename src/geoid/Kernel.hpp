#pragma once
// Biquadratic least-squares fit on a 3 x 3 window of grid nodes.
//
// Window coordinates are offsets in degrees from the window's centre node:
// x in latitude (positive north), y in longitude (positive east). With
// spacings a (latitude) and b (longitude) the nodes, that is the rows of the
// design matrix and the order of the samples, are
//
//            y = -b   y = 0   y = +b
//   x = +a      0       1       2        (north row)
//   x =  0      3       4       5
//   x = -a      6       7       8        (south row)
//
// and the basis functions, the columns of the design matrix and the order of
// the coefficients, are
//
//   j      0      1     2     3    4    5    6   7   8
//   f_j  x²y²   xy²   x²y    y²   x²   xy    y   x   1
//
// With nine nodes and nine terms the fit interpolates the nine samples.
// The inverse normal matrix (AᵀA)⁻¹ depends only on the spacings and is
// prepared once; a point then costs Aᵀ·samples (81 multiply-adds),
// (AᵀA)⁻¹·that (81) and the dot product with the basis vector (9): 171.
//
// Every sum runs in the order written here, in 64-bit floating point, without
// fused multiply-adds, so that every platform gets the same doubles.

#include "geoid/GridGeometry.hpp"

inline constexpr int StencilSize = 9;  // nodes of the window
inline constexpr int TermCount = 9;    // basis functions
inline constexpr double PivotTolerance = 1e-10;

using KernelMatrix = double[StencilSize][TermCount];

// What depends only on the window's shape, prepared once.
struct Kernel {
    KernelMatrix design;     // A
    KernelMatrix designT;    // Aᵀ
    KernelMatrix normalInv;  // (AᵀA)⁻¹
};

// Builds A, Aᵀ, AᵀA and inverts it, in this order, into kernel.
void PrepareKernel(const GridGeometry& geometry, Kernel& kernel);
// The kernel of the 0.25-degree grid, built on first use (thread-safe) and
// never changed afterwards.
const Kernel& GridKernel();

// A: row k from node k's x, y (columns as above).
void BuildDesignMatrix(const GridGeometry& geometry, KernelMatrix design);
// Aᵀ.
void TransposeDesignMatrix(const KernelMatrix design, KernelMatrix designT);
// AᵀA, each entry summed over k = 0..8 onto zero.
void FormNormalMatrix(const KernelMatrix designT, const KernelMatrix design, KernelMatrix normal);
// Replaces the symmetric positive-definite n by its inverse, in place, by
// Cholesky factorisation; only the lower triangle is read.
void InvertNormalMatrix(KernelMatrix n);

// The fitted polynomial at (x, y): projected = Aᵀ·samples,
// coeffs = (AᵀA)⁻¹·projected, result = Σ coeffs_i · f_i(x, y).
// Takes A itself (its rows are the columns of Aᵀ, read in the order that
// lets the nine sums run side by side). Overwrites projected and coeffs.
double EvaluateKernel(const KernelMatrix design, const KernelMatrix normalInv,
                      const double samples[StencilSize], double projected[TermCount],
                      double coeffs[TermCount], double x, double y);
