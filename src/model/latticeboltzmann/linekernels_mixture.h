#pragma once

#include "lattice.h"
#include "linekernels.h"
#include "multi/componentfield.h"
#include "multi/mccell.h"
#include "multi/mixturelayout.h"
#include "vector3i.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

// The collision and streaming of a line of attached two-component mixtures
// (a row in 2D, a column of z in 3D). Component 0's populations are line.cur
// and line.next, component 1's line.scalarCur and line.scalarNext (the
// grid's mixture stores, same layout). For every site flagged Kernel each
// component's density is formed as a component cell forms it, and the
// mixture's own collision (MCCell::collide: the interaction force read from
// the grid's component field, the body forces, the common velocity) gives
// the values, which are pushed at fixed offsets: to the neighbour's entry,
// into the site's own opposite entry for a plain wall that sends them back,
// or dropped outside the box. No neighbour cell is read. With constants
// given (two components, no body force) the collision of a tile runs
// direction by direction in the kernel of the instruction set
// (collideMixtureLine); otherwise each site collides through
// MCCell::collide, for which neighbourRow(s, scratch) gives the site's
// neighbours (for the forces) and positionOf(k) its position.
//
// The push here serves the colour-gradient cells too, which live in the
// same stores. Everything in the unnamed namespace is compiled into every
// instruction set's kernels with internal linkage, so no build's code is
// shared with another's.
namespace LineKernels {

// What the collision of a tile of two-component mixtures reads besides the
// populations: the relaxation times, the interaction strengths (between the
// components, and of each with the walls), the solid density of porous
// mixtures and the component field holding every site's densities; the
// layout whose state arrays hold each site's common velocity and take the
// shifts and forces of its collision.
struct MixtureConstants
{
    double tau[MixtureLayout::Components];
    double g;
    double gads[MixtureLayout::Components];
    double solidDensity;
    const ComponentField *field;
    MixtureLayout *layout;
};

// Collides and pushes the sites flagged Kernel in a line of attached
// two-component mixtures with the given constants.
using MixtureFunction = void (*)(const Line &line, const std::uint32_t *flags, int q, const MixtureConstants &c);
// The kernel of each instruction set (defined beside its Set).
extern const MixtureFunction baselineSetMixture, avx2SetMixture, avx512SetMixture;

// Of the kernels built for each instruction set, the one of a vector level,
// as kernels(level) chooses the set.
template <typename Function>
inline Function kernelOfLevel(int level, Function baseline, Function avx2, Function avx512)
{
    const Set &set = kernels(level);
    return &set == &avx512Set ? avx512 : &set == &avx2Set ? avx2 : baseline;
}

inline MixtureFunction mixtureKernel(int level)
{
    return kernelOfLevel(level, baselineSetMixture, avx2SetMixture, avx512SetMixture);
}

// Sites per tile of the kernels on the mixture stores.
constexpr int StoreTile = 32;

namespace {

// a where every bit of mask is set, c where none is: both are formed and one
// is kept bit for bit, which the compiler vectorises where a branch between
// floating-point results would stop it.
[[gnu::always_inline]] inline double chooseBits(std::uint64_t mask, double a, double c)
{
    std::uint64_t ia, ic;
    std::memcpy(&ia, &a, sizeof ia);
    std::memcpy(&ic, &c, sizeof ic);
    const std::uint64_t bits = (ia & mask) | (ic & ~mask);
    double out;
    std::memcpy(&out, &bits, sizeof out);
    return out;
}

constexpr std::uint64_t AllBits = ~std::uint64_t(0);

// The density of n sites of model q as a component cell forms it
// (Lattice::moments: the sum of the active directions in order), from the
// values of direction i of site k at f[i * stride + k].
inline void componentDensity(const double *f, std::size_t stride, int n, int q, double *__restrict density)
{
    for (int k = 0; k < n; ++k)
        density[k] = 0.0;
    for (int i = 0; i < q; ++i) {
        if (Lattice::tables.w[q][i] <= Lattice::ActiveWeight)
            continue;
        const double *__restrict v = f + std::size_t(i) * stride;
        for (int k = 0; k < n; ++k)
            density[k] += v[k];
    }
}

// What the push of a tile does with a value whose neighbour is missing (a
// closed box edge): drop it, or drop it after the mixtures' warning.
enum class MissingNeighbour { Drop, Warn };

// The push of both stores' values of the n sites of a line's tile from its
// site t0 (out[j][i * StoreTile + k]: store j, direction i, site k of the
// tile) for the sites whose flag has kernel: to the neighbour's entry, back
// into the site's own opposite entry at a plain wall (the direction's bit in
// the flag), or nowhere without a neighbour. The sites whose neighbour lies
// along the line without wrapping are written at a fixed offset under a
// mask, which the compiler vectorises; no two stores meet, so their order
// does not matter.
template <MissingNeighbour Missing>
inline void pushStoreTile(const Line &line, const std::uint32_t *__restrict flag, std::uint32_t kernel, int t0, int n,
                          int q, const double (*out)[Lattice::MaxQ * StoreTile])
{
    const std::size_t stride = line.stride;
    for (int i = 0; i < q; ++i) {
        const std::uint32_t bit = 1u << i;
        const double *__restrict first = out[0] + i * StoreTile;
        const double *__restrict second = out[1] + i * StoreTile;
        const int along = line.along[i];
        const int lo = t0 + along < 0 ? 1 : 0;
        const int hi = t0 + n - 1 + along >= line.length ? n - 1 : n;
        if (line.outside & bit) {
            for (int k = 0; k < n && Missing == MissingNeighbour::Warn; ++k)
                if ((flag[k] & (kernel | bit)) == kernel) {
                    MCCell::warnMissingNeighbour(i);
                    break;
                }
        } else {
            const std::ptrdiff_t at = std::ptrdiff_t(std::size_t(i) * stride + line.targetBase[i]) +
                                      std::ptrdiff_t(t0) + std::ptrdiff_t(along);
            double *__restrict nextFirst = line.next + at;
            double *__restrict nextSecond = line.scalarNext + at;
            for (int k = lo; k < hi; ++k)
                if ((flag[k] & (kernel | bit)) == kernel) {
                    nextFirst[k] = first[k];
                    nextSecond[k] = second[k];
                }
            // At most one end site (along is -1, 0 or 1).
            if (lo > 0 || hi < n) {
                const int k = lo > 0 ? 0 : n - 1;
                if ((flag[k] & (kernel | bit)) == kernel) {
                    const std::ptrdiff_t target = lineNeighbour(line, i, t0 + k);
                    if (target >= 0) {
                        line.next[std::size_t(i) * stride + std::size_t(target)] = first[k];
                        line.scalarNext[std::size_t(i) * stride + std::size_t(target)] = second[k];
                    } else if (Missing == MissingNeighbour::Warn) {
                        MCCell::warnMissingNeighbour(i);
                    }
                }
            }
        }
        const std::size_t own = std::size_t(Lattice::tables.opp[q][i]) * stride + line.base + std::size_t(t0);
        double *__restrict ownFirst = line.next + own;
        double *__restrict ownSecond = line.scalarNext + own;
        for (int k = 0; k < n; ++k)
            if ((flag[k] & (kernel | bit)) == (kernel | bit)) {
                ownFirst[k] = first[k];
                ownSecond[k] = second[k];
            }
    }
}

// The interaction sums of a tile: per component, the other component's
// neighbour densities weighed along the directions (where the component
// interacts at the site); the walls' adhesion weighed alike.
struct MixtureSums
{
    double ix[MixtureLayout::Components][StoreTile], iy[MixtureLayout::Components][StoreTile],
        iz[MixtureLayout::Components][StoreTile], ax[StoreTile], ay[StoreTile], az[StoreTile];
    std::uint64_t interacts[MixtureLayout::Components][StoreTile];
};

// The terms of direction (w, e) of the sites lo to hi of a tile, site k's
// neighbour at site offset + k of the component field. A term a site does
// not take adds an exact zero, which leaves its sum as it is (a sum started
// at zero never is -0).
[[gnu::always_inline]] inline void addMixtureNeighbours(MixtureSums &sums, int lo, int hi, std::ptrdiff_t offset,
                                                        double w, double ex, double ey, double ez,
                                                        const ComponentField &field, double solidDensity)
{
    const double *__restrict d0 = field.densities(0) + offset;
    const double *__restrict d1 = field.densities(1) + offset;
    const std::uint8_t *__restrict kinds = field.kindsBySite() + offset;
    const std::uint64_t *__restrict interacts0 = sums.interacts[0], *__restrict interacts1 = sums.interacts[1];
    double *__restrict ix0 = sums.ix[0], *__restrict iy0 = sums.iy[0], *__restrict iz0 = sums.iz[0];
    double *__restrict ix1 = sums.ix[1], *__restrict iy1 = sums.iy[1], *__restrict iz1 = sums.iz[1];
    double *__restrict ax = sums.ax, *__restrict ay = sums.ay, *__restrict az = sums.az;
    for (int k = lo; k < hi; ++k) {
        // The kind's tests as masks of the doubles' width, which the
        // compiler vectorises where a byte's would not.
        const std::uint64_t kind = kinds[k];
        const std::uint64_t porous = std::uint64_t(0) - std::uint64_t(kind == ComponentField::PorousMixture);
        const std::uint64_t adhesive = porous | (std::uint64_t(0) - std::uint64_t(kind == ComponentField::Wall));
        const double solid = chooseBits(porous, solidDensity, 1.0);
        const double scale = solid > 0.0 ? solid : 1.0;
        // Only a porous neighbour's densities are scaled (a quotient by 1
        // would give the same bits at the price of a division).
        const double a = chooseBits(porous, d0[k] / scale, d0[k]), b = chooseBits(porous, d1[k] / scale, d1[k]);
        const double f0 = chooseBits(interacts0[k], w * (0.0 + b), 0.0);
        const double f1 = chooseBits(interacts1[k], w * (0.0 + a), 0.0);
        ix0[k] += ex * f0;
        iy0[k] += ey * f0;
        iz0[k] += ez * f0;
        ix1[k] += ex * f1;
        iy1[k] += ey * f1;
        iz1[k] += ez * f1;
        const double fa = chooseBits(adhesive, solid * w, 0.0);
        ax[k] += ex * fa;
        ay[k] += ey * fa;
        az[k] += ez * fa;
    }
}

// Takes the values of the kernel's sites (kernel[k] all bits) into to; the
// others' entries are written back as they are.
[[gnu::always_inline]] inline void keepKernelSites(double *__restrict to, const double *__restrict values,
                                                   const std::uint64_t *__restrict kernel, int n)
{
    for (int k = 0; k < n; ++k)
        to[k] = chooseBits(kernel[k], values[k], to[k]);
}

// The collision of the sites flagged Kernel among the n sites of a line's
// tile from its site t0, direction by direction, into out[j][i * StoreTile +
// k], for two components with no body force, each component's densities
// given: the operations of MCCell::collide with the interaction of
// MultiComponent::fieldForces, site after site in the same order, so the
// values are the same bits. The neighbours' densities are read from the
// component field at the sites lineNeighbour gives (none outside a closed
// box). The layout's state arrays keep the shifts and forces of each
// site's collision, as collide leaves them. The other sites are formed too
// and neither kept nor pushed.
inline void collideMixtureTile(const Line &line, const std::uint32_t *__restrict flag, int t0, int n, int q,
                               const double (*density)[StoreTile], const MixtureConstants &c,
                               double (*out)[Lattice::MaxQ * StoreTile])
{
    constexpr int N = MixtureLayout::Components;
    const std::size_t first = line.base + std::size_t(t0);
    const ComponentField &field = *c.field;
    // The interaction weighs by each site's own densities in the field.
    double own[N][StoreTile];
    MixtureSums sums;
    const bool strong = std::abs(c.g) > 0.001;
    for (int j = 0; j < N; ++j) {
        const double *__restrict d = field.densities(j) + first;
        for (int k = 0; k < n; ++k) {
            own[j][k] = d[k];
            sums.interacts[j][k] = d[k] > 0.001 && strong ? AllBits : 0;
            sums.ix[j][k] = sums.iy[j][k] = sums.iz[j][k] = 0.0;
        }
    }
    for (int k = 0; k < n; ++k)
        sums.ax[k] = sums.ay[k] = sums.az[k] = 0.0;
    for (int i = 1; i < q; ++i) {
        const double w = Lattice::tables.w[q][i];
        const int *e = Lattice::tables.e[q][i];
        const double ex = e[0], ey = e[1], ez = e[2];
        if (line.outside & (1u << i))
            continue;
        // The sites whose neighbour lies along the line without wrapping
        // read it at a fixed offset; at most one end site (along is -1, 0
        // or 1) asks lineNeighbour.
        const int along = line.along[i];
        const int lo = t0 + along < 0 ? 1 : 0;
        const int hi = t0 + n - 1 + along >= line.length ? n - 1 : n;
        const std::ptrdiff_t at = std::ptrdiff_t(line.targetBase[i]) + t0 + along;
        addMixtureNeighbours(sums, lo, hi, at, w, ex, ey, ez, field, c.solidDensity);
        if (lo > 0 || hi < n) {
            const int k = lo > 0 ? 0 : n - 1;
            const std::ptrdiff_t t = lineNeighbour(line, i, t0 + k);
            if (t >= 0)
                addMixtureNeighbours(sums, k, k + 1, t - k, w, ex, ey, ez, field, c.solidDensity);
        }
    }
    // Per site and component: the velocity of the equilibrium and its
    // square; the shift and force kept for the kernel's sites.
    MixtureLayout &layout = *c.layout;
    const double *__restrict cx = layout.state(MixtureLayout::Common) + first;
    const double *__restrict cy = layout.state(MixtureLayout::Common + 1) + first;
    const double *__restrict cz = layout.state(MixtureLayout::Common + 2) + first;
    // The kernel's sites as masks of the doubles' width.
    std::uint64_t kernel[StoreTile];
    for (int k = 0; k < n; ++k)
        kernel[k] = std::uint64_t(0) - std::uint64_t(std::uint64_t(flag[k] & MixtureLayout::Kernel) != 0);
    double vx[N][StoreTile], vy[N][StoreTile], vz[N][StoreTile], uu[N][StoreTile];
    for (int j = 0; j < N; ++j) {
        // Shift and force (x, y, z), then tau.
        double kept[7][StoreTile];
        const double tau = c.tau[j], g = c.g, gads = c.gads[j];
        const double *__restrict ix = sums.ix[j], *__restrict iy = sums.iy[j], *__restrict iz = sums.iz[j];
        const double *__restrict ax = sums.ax, *__restrict ay = sums.ay, *__restrict az = sums.az;
        const double *__restrict rho = density[j], *__restrict m = own[j];
        for (int k = 0; k < n; ++k) {
            const double r = rho[k];
            const double mg = -m[k] * g, ma = -m[k] * gads;
            const double bx = ix[k] * mg + ax[k] * ma;
            const double by = iy[k] * mg + ay[k] * ma;
            const double bz = iz[k] * mg + az[k] * ma;
            const std::uint64_t massive = r > 0.001 ? AllBits : 0;
            const double s = tau / r;
            const double sx = chooseBits(massive, bx * s, 0.0), sy = chooseBits(massive, by * s, 0.0),
                         sz = chooseBits(massive, bz * s, 0.0);
            kept[0][k] = sx;
            kept[1][k] = sy;
            kept[2][k] = sz;
            kept[3][k] = chooseBits(massive, bx, 0.0);
            kept[4][k] = chooseBits(massive, by, 0.0);
            kept[5][k] = chooseBits(massive, bz, 0.0);
            kept[6][k] = tau;
            const double x = cx[k] + sx, y = cy[k] + sy, z = cz[k] + sz;
            vx[j][k] = x;
            vy[j][k] = y;
            vz[j][k] = z;
            uu[j][k] = x * x + y * y + z * z;
        }
        const int entries[7] = {MixtureLayout::Shift + 3 * j,     MixtureLayout::Shift + 3 * j + 1,
                                MixtureLayout::Shift + 3 * j + 2, MixtureLayout::Force + 3 * j,
                                MixtureLayout::Force + 3 * j + 1, MixtureLayout::Force + 3 * j + 2,
                                MixtureLayout::Tau + j};
        for (int entry = 0; entry < 7; ++entry)
            keepKernelSites(layout.state(entries[entry]) + first, kept[entry], kernel, n);
    }
    for (int i = 0; i < q; ++i) {
        const double w = Lattice::tables.w[q][i];
        const int *e = Lattice::tables.e[q][i];
        const double e0 = e[0], e1 = e[1], e2 = e[2];
        const std::uint64_t active = w > 1e-100 ? AllBits : 0;
        for (int j = 0; j < N; ++j) {
            const double *__restrict f = (j == 0 ? line.cur : line.scalarCur) + std::size_t(i) * line.stride + first;
            double *__restrict o = out[j] + i * StoreTile;
            const double tau = c.tau[j], keep = 1.0 - 1.0 / tau;
            const double *__restrict x = vx[j], *__restrict y = vy[j], *__restrict z = vz[j], *__restrict u2 = uu[j],
                                     *__restrict rho = density[j];
            for (int k = 0; k < n; ++k) {
                const double s = e0 * x[k] + e1 * y[k] + e2 * z[k];
                const double feq = chooseBits(active, w * rho[k] * (1.0 + 3.0 * s + 4.5 * s * s - 1.5 * u2[k]), 0.0);
                o[k] = f[k] * keep + feq / tau;
            }
        }
    }
}

// The per-site density of both components of n sites of a line's tile
// from its site t0.
inline void mixtureDensities(const Line &line, int t0, int n, int q, double (*density)[StoreTile])
{
    const std::size_t first = line.base + std::size_t(t0);
    componentDensity(line.cur + first, line.stride, n, q, density[0]);
    componentDensity(line.scalarCur + first, line.stride, n, q, density[1]);
}

// Whether any of the n flags has kernel.
inline bool anyFlagged(const std::uint32_t *flag, int n, std::uint32_t kernel)
{
    std::uint32_t all = 0;
    for (int k = 0; k < n; ++k)
        all |= flag[k];
    return all & kernel;
}

inline void collideMixtureLine(const Line &line, const std::uint32_t *flags, int q, const MixtureConstants &c)
{
    constexpr int N = MixtureLayout::Components;
    double density[N][StoreTile];
    double out[N][Lattice::MaxQ * StoreTile];
    for (int t0 = 0; t0 < line.length; t0 += StoreTile) {
        const int n = line.length - t0 < StoreTile ? line.length - t0 : StoreTile;
        const std::uint32_t *flag = flags + line.base + std::size_t(t0);
        if (!anyFlagged(flag, n, MixtureLayout::Kernel))
            continue;
        mixtureDensities(line, t0, n, q, density);
        collideMixtureTile(line, flag, t0, n, q, density, c, out);
        pushStoreTile<MissingNeighbour::Warn>(line, flag, MixtureLayout::Kernel, t0, n, q, out);
    }
}

// The same for any mixtures (body forces, a third component in the field),
// each site through MCCell::collide.
template <typename Grid, typename Row, typename Position>
inline void collideMixtures(const Line &line, const std::uint32_t *flags, BaseCell *const *cells, Grid *grid,
                            double params[], Row neighbourRow, Position positionOf)
{
    constexpr int N = MixtureLayout::Components;
    const int q = grid->getParameters()->getModel();
    double density[N][StoreTile];
    double out[N][Lattice::MaxQ * StoreTile];
    for (int t0 = 0; t0 < line.length; t0 += StoreTile) {
        const int n = line.length - t0 < StoreTile ? line.length - t0 : StoreTile;
        const std::uint32_t *flag = flags + line.base + std::size_t(t0);
        if (!anyFlagged(flag, n, MixtureLayout::Kernel))
            continue;
        mixtureDensities(line, t0, n, q, density);
        for (int k = 0; k < n; ++k) {
            if (!(flag[k] & MixtureLayout::Kernel))
                continue;
            const std::size_t s = line.base + std::size_t(t0 + k);
            double current[N * Lattice::MaxQ];
            for (int i = 0; i < q; ++i) {
                current[i] = line.cur[std::size_t(i) * line.stride + s];
                current[q + i] = line.scalarCur[std::size_t(i) * line.stride + s];
            }
            const double *values[N] = {current, current + q};
            const double densities[N] = {density[0][k], density[1][k]};
            double result[N * Lattice::MaxQ];
            BaseCell *scratch[Lattice::MaxQ];
            static_cast<MCCell *>(cells[s])->collide(params, neighbourRow(s, scratch), grid, positionOf(t0 + k), values,
                                                     densities, result);
            for (int j = 0; j < N; ++j)
                for (int i = 0; i < q; ++i)
                    out[j][i * StoreTile + k] = result[j * q + i];
        }
        pushStoreTile<MissingNeighbour::Warn>(line, flag, MixtureLayout::Kernel, t0, n, q, out);
    }
}

} // namespace

// What a mixture forms from its components' values after a commit: per
// component, the density (as a component cell forms it) and the first
// moment sum_i e_i f_i (summed in the order of the directions, as
// MCCell::recomputeCommonVelocity sums it); and, from the values before the
// commit too, the change sum_i |next - current| of which computeDeltaP
// takes the mean (formMixtureMoments forms them).
struct MixtureMoments
{
    static constexpr int N = MixtureLayout::Components;
    double density[N][StoreTile];
    double mx[N][StoreTile], my[N][StoreTile], mz[N][StoreTile];
    double change[N][StoreTile];

    // The commit statistics of the n sites formed with the values before,
    // as an attached mixture's computeDeltaP and its density after the
    // commit give them: the mean over the components of their mean change,
    // and the mean of their densities.
    void statistics(int n, int q, double *deltaP, double *total) const
    {
        for (int k = 0; k < n; ++k) {
            double c = 0.0, r = 0.0;
            for (int j = 0; j < N; ++j) {
                c += change[j][k] / q;
                r += density[j][k];
            }
            deltaP[k] = c / N;
            total[k] = r / N;
        }
    }
};

namespace {

// The moments of the n sites from first (at most StoreTile) of the arrays,
// direction i of site s at arrays[j][i * stride + s]; with the values
// before given (same layout), the change too.
inline void formMixtureMoments(MixtureMoments &m, const double *const arrays[], std::size_t stride, std::size_t first,
                               int n, int q, const double *const before[] = nullptr)
{
    for (int j = 0; j < MixtureLayout::Components; ++j) {
        componentDensity(arrays[j] + first, stride, n, q, m.density[j]);
        double *__restrict mx = m.mx[j], *__restrict my = m.my[j], *__restrict mz = m.mz[j],
                           *__restrict change = m.change[j];
        for (int k = 0; k < n; ++k)
            mx[k] = my[k] = mz[k] = change[k] = 0.0;
        for (int i = 0; i < q; ++i) {
            const int *e = Lattice::tables.e[q][i];
            const double ex = e[0], ey = e[1], ez = e[2];
            const double *__restrict f = arrays[j] + std::size_t(i) * stride + first;
            if (before) {
                const double *__restrict b = before[j] + std::size_t(i) * stride + first;
                for (int k = 0; k < n; ++k)
                    change[k] += std::abs(f[k] - b[k]);
            }
            for (int k = 0; k < n; ++k) {
                mx[k] += ex * f[k];
                my[k] += ey * f[k];
                mz[k] += ez * f[k];
            }
        }
    }
}

} // namespace

} // namespace LineKernels
