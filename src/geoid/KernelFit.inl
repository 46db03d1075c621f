// The kernel's sums for one window or for L windows side by side. Kernel.cpp
// includes this once for each build, in the build's namespace
// (EachBuild.inl, Dispatch.hpp); what it includes it has included before.
// Everything here has internal linkage, so that each build keeps its own
// code: the linker must never take the AVX2 code for the baseline's.

namespace {

// Calls f(std::integral_constant<int, 0>) ... f(<N - 1>): loops whose index
// is a constant, so that zero terms are dropped when the code is compiled.
template <int N, class F>
inline void Unroll(F&& f)
{
    [&]<int... I>(std::integer_sequence<int, I...>) {
        (f(std::integral_constant<int, I>{}), ...);
    }(std::make_integer_sequence<int, N>{});
}

// The kernel for L windows side by side. projected[i] = Σ_j Aᵀ[i][j]·s[j]
// and coeffs[i] = Σ_j (AᵀA)⁻¹[i][j]·projected[j] run j outside and i inside,
// so the sums advance together while each keeps its order of additions.
// Aᵀ[i][j] is read as A[j][i], and (AᵀA)⁻¹[i][j] as [j][i]: it is symmetric
// to the bit (its upper triangle is a copy of the lower).
template <int L>
void Fit(const KernelMatrix design, const KernelMatrix normalInv, const double (&s)[StencilSize][L],
         const double (&x)[L], const double (&y)[L], double (&p)[TermCount][L], double (&c)[TermCount][L],
         double (&result)[L])
{
    for (int i = 0; i < TermCount; ++i) {
        for (int l = 0; l < L; ++l) {
            p[i][l] = 0.0;
            c[i][l] = 0.0;
        }
    }
    if constexpr (L == 1) {
        // One window: the products as written, which keeps the chain short.
        Unroll<StencilSize>([&](auto j) {
            Unroll<TermCount>([&](auto i) {
                if constexpr (DesignNonZero(j, i)) {
                    p[i][0] += design[j][i] * s[j][0];
                }
            });
        });
    } else {
        // Many windows: with the spacings powers of two, every A[j][i] is
        // ±c_i, c_i a power of two, and Σ_j A[j][i]·s[j] = c_i · Σ_j ±s[j] to
        // the bit: scaling by a power of two is exact and commutes with each
        // rounding (no sum here comes near the subnormal range). The signs
        // are DesignSign's, c_i is |A[0][i]|; KernelTest proves A so. Here p
        // holds the sums Σ_j ±s[j] only; the scaling moves into the next
        // stage, (AᵀA)⁻¹[j][i]·(c_j·P_j) being (c_j·(AᵀA)⁻¹[j][i])·P_j, both
        // scalings exact.
        Unroll<StencilSize>([&](auto j) {
            Unroll<TermCount>([&](auto i) {
                if constexpr (DesignSign(j, i) > 0) {
                    for (int l = 0; l < L; ++l) {
                        p[i][l] += s[j][l];
                    }
                } else if constexpr (DesignSign(j, i) < 0) {
                    for (int l = 0; l < L; ++l) {
                        p[i][l] -= s[j][l];
                    }
                }
            });
        });
    }
    Unroll<TermCount>([&](auto j) {
        Unroll<TermCount>([&](auto i) {
            if constexpr (NormalInvNonZero(j, i)) {
                const double n = L == 1 ? normalInv[j][i] : normalInv[j][i] * std::fabs(design[0][j]);
                for (int l = 0; l < L; ++l) {
                    c[i][l] += n * p[j][l];
                }
            }
        });
    });
    for (int l = 0; l < L; ++l) {
        result[l] = KernelPolynomial(&c[0][l], L, x[l], y[l]);
    }
}

// The lanes kernel, as each build runs it.
inline void FitLanes(const KernelMatrix design, const KernelMatrix normalInv, const KernelLaneSamples& samples,
                     const KernelLaneValues& x, const KernelLaneValues& y, KernelLaneValues& result)
{
    double p[TermCount][KernelLanes];
    double c[TermCount][KernelLanes];
    Fit(design, normalInv, samples, x, y, p, c, result);
}

}  // namespace
