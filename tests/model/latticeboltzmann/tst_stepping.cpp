#include "gridtest_helper.h"

#include "model/latticeboltzmann/basecell.h"
#include "model/latticeboltzmann/grid.h"
#include "model/latticeboltzmann/nullcell.h"
#include "model/latticeboltzmann/deposition/depositioncell.h"
#include "model/latticeboltzmann/heat/passivescalar.h"
#include "model/latticeboltzmann/heat/thermalwall.h"
#include "model/latticeboltzmann/multi/mccell.h"
#include "model/latticeboltzmann/multi/rkcell.h"
#include "model/latticeboltzmann/porous/porouscell.h"
#include "model/latticeboltzmann/porous/shallowcell.h"
#include "model/latticeboltzmann/plainsite.h"
#include "model/latticeboltzmann/sccell.h"
#include "model/latticeboltzmann/simulationparameters.h"
#include "model/latticeboltzmann/tracers/passivescalarcell.h"
#include "model/latticeboltzmann/tracers/scalartracersettings.h"
#include "model/latticeboltzmann/wallcell.h"

#include <QXmlStreamWriter>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

using namespace GridTest;

namespace {

struct CountingListener : Listener
{
    QList<int> codes;
    void notify(int code) override { codes.append(code); }
};

// A box bounded by a one-site border of the given kind, filled with fluid of
// random density in [0.9, 1.1].
void buildRandomBox(Grid &grid, int n, bool nullBorder)
{
    prepare(grid, 9, n, n, 1, 0.8, false);
    SimulationParameters *p = grid.getParameters();
    p->setMinP0(0.9);
    p->setMaxP0(1.1);
    p->random().setSeed(11);
    grid.randomiseDensities();
    for (int i = 0; i < n; ++i) {
        for (auto [x, y] : {std::pair{i, 0}, std::pair{i, n - 1}, std::pair{0, i}, std::pair{n - 1, i}}) {
            if (nullBorder)
                grid.setCell(x, y, 0, new NullCell);
            else
                grid.setCell(x, y, 0, new WallCell);
        }
    }
}

// A domain with scattered walls (none when wallPercent is 0) and a
// non-uniform flow; periodic, or a closed box whose fluid touches every face.
void buildMixedDomain(Grid &grid, int q, int nx, int ny, int nz, bool periodic = true, int wallPercent = 15)
{
    prepare(grid, q, nx, ny, nz, 0.7, periodic);
    grid.getParameters()->random().setSeed(5);
    grid.randomWalls(wallPercent);
    for (int y = 0; y < ny; ++y)
        for (int x = 0; x < nx; ++x)
            for (int z = 0; z < nz; ++z) {
                BaseCell *c = grid.getCell(x, y, z);
                if (c->isFluid())
                    setEquilibrium(c, Vector3d(0.03 * std::sin(0.3 * y), 0.02 * std::cos(0.2 * x), nz > 1 ? 0.01 : 0.0),
                                   1.0 + 0.01 * std::sin(0.1 * (x + y + z)));
            }
}

bool bitwiseEqual(const std::vector<double> &a, const std::vector<double> &b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

} // namespace

class TestStepping : public QObject
{
    Q_OBJECT

private slots:
    void taylorGreenViscosity_data()
    {
        QTest::addColumn<int>("q");
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("iterations");
        QTest::newRow("D2Q9 64x64") << 9 << 64 << 1 << 1000;
        QTest::newRow("D3Q19 32x32x4") << 19 << 32 << 4 << 300;
    }

    // The kinetic energy of a decaying Taylor-Green vortex falls as
    // exp(-2 nu (kx^2 + ky^2) t); the fitted viscosity must match (tau - 0.5) / 3.
    void taylorGreenViscosity()
    {
        QFETCH(int, q);
        QFETCH(int, n);
        QFETCH(int, length);
        QFETCH(int, iterations);
        const double tau = 0.8, u0 = 0.01, k = 2.0 * M_PI / n;
        Grid grid;
        prepare(grid, q, n, n, length, tau, true);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                for (int z = 0; z < length; ++z)
                    setEquilibrium(
                        grid.getCell(x, y, z),
                        Vector3d(-u0 * std::cos(k * x) * std::sin(k * y), u0 * std::sin(k * x) * std::cos(k * y), 0),
                        1.0);
        std::vector<double> t, logE;
        const int settle = iterations / 10;
        for (int it = 0; it <= iterations; ++it) {
            if (it >= settle && it % 10 == 0) {
                t.push_back(it);
                logE.push_back(std::log(kineticEnergy(grid)));
            }
            QVERIFY(stepFinite(grid, 1));
        }
        const double rate = -slope(t, logE);
        const double nu = rate / (2.0 * 2.0 * k * k);
        const double expected = (tau - 0.5) / 3.0;
        qInfo("Taylor-Green Q%d: fitted nu %.6f, expected %.6f, error %.3f %%", q, nu, expected,
              100.0 * std::abs(nu - expected) / expected);
        QVERIFY(std::abs(nu - expected) / expected < 0.02);
    }

    // Bounce-back walls keep every population in the box: the mass is constant
    // while random density fluctuations relax to rest.
    void closedBoxKeepsMassAndRelaxes()
    {
        Grid grid;
        buildRandomBox(grid, 32, false);
        const double initial = totalMass(grid);
        double maxSpeedEarly = 0.0;
        for (int it = 0; it < 1000; ++it) {
            QVERIFY(stepFinite(grid, 1));
            if (it == 5)
                for (int y = 1; y < 31; ++y)
                    for (int x = 1; x < 31; ++x)
                        maxSpeedEarly = std::max(maxSpeedEarly, grid.getCell(x, y, 0)->getVelocity(0).length());
        }
        const double drift = std::abs(totalMass(grid) - initial) / initial;
        double maxSpeed = 0.0, minRho = 10, maxRho = 0;
        for (int y = 1; y < 31; ++y)
            for (int x = 1; x < 31; ++x) {
                BaseCell *c = grid.getCell(x, y, 0);
                maxSpeed = std::max(maxSpeed, c->getVelocity(0).length());
                minRho = std::min(minRho, c->getP(0));
                maxRho = std::max(maxRho, c->getP(0));
            }
        qInfo("closed box: relative mass drift %.3g, max speed %.3g (early %.3g), density spread %.3g", drift, maxSpeed,
              maxSpeedEarly, maxRho - minRho);
        QVERIFY(drift < 1e-12);
        QVERIFY(maxSpeed < 0.05 * maxSpeedEarly);
        QVERIFY(maxRho - minRho < 0.01);
        QCOMPARE(grid.getStatistics().fluidCells, 30 * 30);
        QVERIFY(std::abs(grid.getStatistics().totalP - totalMass(grid)) < 1e-9);
    }

    // Populations streamed into a null cell are lost. The border sites see
    // no population coming back and keep recycling their own stale incoming
    // values, so the loss is slow but far beyond rounding.
    void nullBorderLosesMass()
    {
        Grid grid;
        buildRandomBox(grid, 32, true);
        const double initial = totalMass(grid);
        grid.step(100);
        qInfo("null border: mass %.6f of %.6f after 100 iterations", totalMass(grid), initial);
        QVERIFY(initial - totalMass(grid) > 1e-4 * initial);
    }

    // The per-step statistics against sums formed here from the cells: the
    // mean change over the fluid cells (walls, a large share of the sites,
    // do not count) and the total density.
    void statisticsMatchIndependentSums_data()
    {
        QTest::addColumn<int>("q");
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("fast");
        QTest::addColumn<bool>("multicore");
        for (bool fast : {true, false})
            for (bool multicore : {false, true}) {
                const QByteArray name = QByteArray(fast ? "fast" : "per-site") + (multicore ? " parallel" : " serial");
                QTest::newRow(("D2Q9 " + name).constData()) << 9 << 1 << fast << multicore;
                QTest::newRow(("D3Q19 " + name).constData()) << 19 << 5 << fast << multicore;
            }
    }
    void statisticsMatchIndependentSums()
    {
        QFETCH(int, q);
        QFETCH(int, length);
        QFETCH(bool, fast);
        QFETCH(bool, multicore);
        Grid grid;
        buildMixedDomain(grid, q, 16, 12, length, false, 40);
        grid.setFastPath(fast);
        grid.getParameters()->setMulticore(multicore);
        int fluid = 0, sites = 0;
        grid.forEachCell([&](BaseCell *c, int, int, int) {
            fluid += c->isFluid();
            ++sites;
        });
        QVERIFY(fluid < 0.75 * sites && fluid > 0.4 * sites);
        QCOMPARE(grid.getStatistics().fluidCells, fluid);
        for (int n = 0; n < 3; ++n) {
            std::vector<double> before;
            grid.forEachCell([&](BaseCell *c, int, int, int) {
                for (int i = 0; i < q; ++i)
                    before.push_back(c->isFluid() ? c->getF(i, 0) : 0.0);
            });
            QCOMPARE(grid.step(1), 1);
            double change = 0.0, mass = 0.0;
            std::size_t k = 0;
            grid.forEachCell([&](BaseCell *c, int, int, int) {
                double sum = 0.0;
                for (int i = 0; i < q; ++i, ++k)
                    if (c->isFluid()) {
                        sum += std::abs(c->getF(i, 0) - before[k]);
                        mass += c->getF(i, 0);
                    }
                change += sum / q;
            });
            const SimulationStats &s = grid.getStatistics();
            QVERIFY2(std::abs(s.deltaP / (change / fluid) - 1.0) < 1e-12,
                     qPrintable(QString("%1 against %2").arg(s.deltaP).arg(change / fluid)));
            QVERIFY2(std::abs(s.totalP / mass - 1.0) < 1e-12,
                     qPrintable(QString("%1 against %2").arg(s.totalP).arg(mass)));
        }
    }

    // Parallel rows, serial rows, the devirtualised and the generic path all
    // give bitwise the same distributions and statistics.
    void pathsAgreeBitwise_data()
    {
        QTest::addColumn<int>("q");
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("option");
        QTest::newRow("D2Q9") << 9 << 1 << "";
        QTest::newRow("D2Q9 smagorinsky") << 9 << 1 << "smagorinsky";
        QTest::newRow("D2Q9 entropic") << 9 << 1 << "entropic";
        QTest::newRow("D2Q9 first order") << 9 << 1 << "order1";
        // An outlet column keeps the separate phases (phase 1 has work).
        QTest::newRow("D2Q9 outlet") << 9 << 1 << "outlet";
        QTest::newRow("D3Q15") << 15 << 6 << "";
        QTest::newRow("D3Q19") << 19 << 6 << "";
        QTest::newRow("D3Q27") << 27 << 6 << "";
        // Inlets, an outlet, moving, drag, partial-slip and null walls and a
        // pinned cell among the plain fluid and walls.
        QTest::newRow("D2Q9 mixed") << 9 << 1 << "mixed";
        QTest::newRow("D3Q15 mixed") << 15 << 6 << "mixed";
        QTest::newRow("D3Q19 mixed") << 19 << 6 << "mixed";
        QTest::newRow("D3Q27 mixed") << 27 << 6 << "mixed";
        QTest::newRow("D3Q19 mixed smagorinsky") << 19 << 6 << "mixed smagorinsky";
        // Closed boxes: what a site at a face streams out of the box is
        // lost on every path, with walls among the fluid and without.
        for (int q : {9, 15, 19, 27}) {
            const int length = q == 9 ? 1 : 6;
            const QByteArray name = "D" + QByteArray(q == 9 ? "2" : "3") + "Q" + QByteArray::number(q) + " closed";
            QTest::newRow(name.constData()) << q << length << "closed";
            QTest::newRow((name + ", fluid only").constData()) << q << length << "closed fluid";
            QTest::newRow((name + " mixed").constData()) << q << length << "closed mixed";
        }
        QTest::newRow("D3Q19 flat closed") << 19 << 1 << "closed fluid";
        QTest::newRow("D3Q19 flat periodic") << 19 << 1 << "fluid";
        QTest::newRow("D2Q9 closed smagorinsky") << 9 << 1 << "closed smagorinsky";
        QTest::newRow("D3Q19 closed smagorinsky") << 19 << 6 << "closed smagorinsky";
        // Gravity, the one body force, folded into the line kernels.
        for (int q : {9, 15, 19, 27}) {
            const int length = q == 9 ? 1 : 6;
            const QByteArray name = "D" + QByteArray(q == 9 ? "2" : "3") + "Q" + QByteArray::number(q) + " gravity";
            QTest::newRow(name.constData()) << q << length << "gravity fluid";
            QTest::newRow((name + " closed mixed").constData()) << q << length << "closed mixed gravity";
        }
        QTest::newRow("D2Q9 gravity walls") << 9 << 1 << "gravity";
        QTest::newRow("D2Q9 gravity closed") << 9 << 1 << "closed gravity fluid";
        // A porous box inside the fluid (solid fractions varying from site
        // to site, one of them zero), on its own and under gravity.
        for (int q : {9, 15, 19, 27}) {
            const int length = q == 9 ? 1 : 6;
            const QByteArray name = "D" + QByteArray(q == 9 ? "2" : "3") + "Q" + QByteArray::number(q) + " porous";
            QTest::newRow(name.constData()) << q << length << "porous fluid";
            QTest::newRow((name + " closed walls gravity").constData()) << q << length << "closed porous gravity";
        }
        QTest::newRow("D2Q9 porous mixed") << 9 << 1 << "mixed porous";
        QTest::newRow("D3Q19 porous closed") << 19 << 6 << "closed porous fluid";
        QTest::newRow("D3Q19 porous closed mixed gravity") << 19 << 6 << "closed mixed porous gravity";
        QTest::newRow("D2Q9 porous smagorinsky") << 9 << 1 << "porous smagorinsky";
        QTest::newRow("D2Q9 gravity mixed") << 9 << 1 << "mixed gravity";
        QTest::newRow("D2Q9 gravity smagorinsky") << 9 << 1 << "gravity smagorinsky";
        QTest::newRow("D3Q19 gravity and multiphase") << 19 << 6 << "gravity multiphase";
        // The pseudopotential force read from the grid's psi field: with
        // wall adhesion among walls, in a closed box with inlets and other
        // boundaries, around a porous box, and with gravity before or after it.
        for (int q : {9, 15, 19, 27}) {
            const int length = q == 9 ? 1 : 6;
            const QByteArray name = "D" + QByteArray(q == 9 ? "2" : "3") + "Q" + QByteArray::number(q) + " multiphase";
            QTest::newRow(name.constData()) << q << length << "multiphase fluid";
            QTest::newRow((name + " walls").constData()) << q << length << "multiphase";
            QTest::newRow((name + " closed mixed").constData()) << q << length << "closed mixed multiphase";
            QTest::newRow((name + " porous").constData()) << q << length << "porous multiphase";
        }
        QTest::newRow("D2Q9 multiphase closed, fluid only") << 9 << 1 << "closed fluid multiphase";
        QTest::newRow("D3Q19 multiphase without adhesion") << 19 << 6 << "multiphase noads";
        QTest::newRow("D3Q19 multiphase porous closed") << 19 << 6 << "closed porous multiphase";
        QTest::newRow("D2Q9 multiphase then gravity") << 9 << 1 << "multiphase mpfirst gravity";
        QTest::newRow("D3Q27 multiphase then gravity, closed mixed") << 27 << 6 << "closed mixed multiphase mpfirst gravity";
        QTest::newRow("D3Q19 flat multiphase") << 19 << 1 << "multiphase";
        QTest::newRow("D2Q9 multiphase smagorinsky") << 9 << 1 << "multiphase smagorinsky";
        // A negative rho0 lets psi grow without bound: the terms along zero
        // components of e_i are then formed as the per-site force forms them.
        QTest::newRow("D2Q9 multiphase, negative rho0") << 9 << 1 << "multiphase negative";
        QTest::newRow("D3Q19 multiphase, negative rho0") << 19 << 6 << "closed mixed multiphase negative";
        // Shallow water in the grid's populations: a block of it inside
        // plain fluid among walls, with a dry site; the whole box; closed
        // boxes (values leaving at the faces); among inlets and other
        // boundaries; and without bed friction.
        QTest::newRow("D2Q9 shallow") << 9 << 1 << "shallow";
        QTest::newRow("D2Q9 shallow everywhere") << 9 << 1 << "shallow everywhere fluid";
        QTest::newRow("D2Q9 shallow closed") << 9 << 1 << "closed shallow";
        QTest::newRow("D2Q9 shallow closed everywhere") << 9 << 1 << "closed shallow everywhere fluid";
        QTest::newRow("D2Q9 shallow mixed") << 9 << 1 << "mixed shallow";
        QTest::newRow("D2Q9 shallow without friction") << 9 << 1 << "shallow everywhere nofriction";
        // Heat cells, their scalar in the grid's second array set, with
        // buoyancy: among walls, in closed boxes, with thermal walls inside
        // and among other boundaries.
        for (int q : {9, 15, 19}) {
            const int length = q == 9 ? 1 : 6;
            const QByteArray name = "D" + QByteArray(q == 9 ? "2" : "3") + "Q" + QByteArray::number(q) + " heat";
            if (q != 15) {
                QTest::newRow(name.constData()) << q << length << "heat";
                QTest::newRow((name + " fluid only").constData()) << q << length << "heat fluid";
            }
            QTest::newRow((name + " closed, thermal walls").constData()) << q << length << "closed heat thermal";
        }
        QTest::newRow("D2Q9 heat closed, fluid only") << 9 << 1 << "closed heat fluid";
        QTest::newRow("D2Q9 heat, thermal walls") << 9 << 1 << "heat thermal";
        QTest::newRow("D3Q19 heat, thermal walls") << 19 << 6 << "heat thermal";
        QTest::newRow("D2Q9 heat mixed, thermal walls") << 9 << 1 << "mixed heat thermal";
        // Deposition cells, their values in the grid's scalar set, settling
        // on deposition walls: among plain walls, alone, in closed boxes and
        // among other boundaries.
        QTest::newRow("D2Q9 deposition") << 9 << 1 << "deposition";
        QTest::newRow("D2Q9 deposition fluid only") << 9 << 1 << "deposition fluid";
        QTest::newRow("D2Q9 deposition closed") << 9 << 1 << "closed deposition";
        QTest::newRow("D2Q9 deposition closed, fluid only") << 9 << 1 << "closed deposition fluid";
        QTest::newRow("D2Q9 deposition mixed") << 9 << 1 << "mixed deposition";
        // Two Shan-Chen components, their interaction read from the grid's
        // component field with wall adhesion: among walls, alone, in closed
        // boxes, among inlets and other boundaries, as a region inside plain
        // fluid and under gravity. D3Q27 keeps every site on its own path.
        for (int q : {9, 15, 19, 27}) {
            const int length = q == 9 ? 1 : 6;
            const QByteArray name = "D" + QByteArray(q == 9 ? "2" : "3") + "Q" + QByteArray::number(q) + " two components";
            QTest::newRow(name.constData()) << q << length << "mixture";
            QTest::newRow((name + " closed mixed").constData()) << q << length << "closed mixed mixture";
        }
        QTest::newRow("D2Q9 two components fluid only") << 9 << 1 << "mixture fluid";
        QTest::newRow("D2Q9 two components closed, fluid only") << 9 << 1 << "closed mixture fluid";
        QTest::newRow("D2Q9 two components mixed") << 9 << 1 << "mixed mixture";
        QTest::newRow("D2Q9 two components inside plain fluid") << 9 << 1 << "mixture region";
        QTest::newRow("D3Q19 two components inside plain fluid, closed") << 19 << 6 << "closed mixture region";
        QTest::newRow("D2Q9 two components gravity") << 9 << 1 << "mixture gravity";
        // A block of mixtures whose components are porous medium, which
        // their neighbours weigh by the solid fraction.
        QTest::newRow("D2Q9 two components, porous components") << 9 << 1 << "mixture pores";
        QTest::newRow("D3Q19 two components, porous components, closed") << 19 << 6 << "closed mixture pores";
        QTest::newRow("D3Q19 flat two components") << 19 << 1 << "mixture fluid";
        // Lines longer than a tile of the mixture kernel: the tiles' end
        // sites read and push across the tile boundary.
        QTest::newRow("D2Q9 two components, rows of three tiles") << 9 << 1 << "wide mixture";
        QTest::newRow("D2Q9 two components, rows of three tiles, closed mixed") << 9 << 1 << "wide closed mixed mixture";
        QTest::newRow("D3Q19 two components, lines of two tiles, closed mixed") << 19 << 40 << "closed mixed mixture";
        // Colour-gradient cells, their red and blue values in the grid's
        // mixture stores and their phase in its phase field: among walls,
        // alone, in closed boxes, among inlets and other boundaries, and as
        // a region inside plain fluid. D3Q27 keeps every site on its own path.
        for (int q : {9, 15, 19, 27}) {
            const int length = q == 9 ? 1 : 6;
            const QByteArray name = "D" + QByteArray(q == 9 ? "2" : "3") + "Q" + QByteArray::number(q) + " colour gradient";
            QTest::newRow(name.constData()) << q << length << "gradient";
            QTest::newRow((name + " closed mixed").constData()) << q << length << "closed mixed gradient";
        }
        QTest::newRow("D2Q9 colour gradient fluid only") << 9 << 1 << "gradient fluid";
        QTest::newRow("D2Q9 colour gradient closed, fluid only") << 9 << 1 << "closed gradient fluid";
        QTest::newRow("D2Q9 colour gradient inside plain fluid") << 9 << 1 << "gradient region";
        QTest::newRow("D3Q19 colour gradient inside plain fluid, closed") << 19 << 6 << "closed gradient region";
        QTest::newRow("D3Q19 flat colour gradient") << 19 << 1 << "gradient fluid";
        // Lines longer than a tile of the colour kernel: the tiles' end
        // sites, and the wrap and the box's faces at the line's ends.
        QTest::newRow("D3Q19 colour gradient, lines of two tiles") << 19 << 40 << "gradient";
        QTest::newRow("D3Q19 colour gradient, lines of two tiles, closed mixed") << 19 << 40 << "closed mixed gradient";
        QTest::newRow("D2Q9 colour gradient, rows of three tiles") << 9 << 1 << "wide gradient";
        QTest::newRow("D2Q9 colour gradient, rows of three tiles, closed mixed") << 9 << 1 << "wide closed mixed gradient";
        // Coloured scalars over plain fluid, their colours in the grid's
        // scalar set and their fluid in the populations, with a source:
        // among wrapped walls, alone, in closed boxes, among inlets, an
        // outlet and other boundaries, and two colours. D3Q27 keeps the
        // per-site path.
        for (int q : {9, 15, 19, 27}) {
            const int length = q == 9 ? 1 : 6;
            const QByteArray name = "D" + QByteArray(q == 9 ? "2" : "3") + "Q" + QByteArray::number(q) + " colour";
            QTest::newRow(name.constData()) << q << length << "colour";
            QTest::newRow((name + " closed mixed").constData()) << q << length << "closed mixed colour";
        }
        QTest::newRow("D2Q9 colour fluid only") << 9 << 1 << "colour fluid";
        QTest::newRow("D2Q9 colour closed") << 9 << 1 << "closed colour";
        QTest::newRow("D2Q9 colour closed, fluid only") << 9 << 1 << "closed colour fluid";
        QTest::newRow("D2Q9 colour mixed") << 9 << 1 << "mixed colour";
        QTest::newRow("D2Q9 two colours") << 9 << 1 << "colour two";
        // Single-precision populations: the plain kernels read and write
        // shifted floats, the per-site path the same through the cells, on
        // periodic and closed boxes, among walls and other boundaries, under
        // gravity, around a porous box; the pseudopotential force and the
        // Smagorinsky option stay on the per-site path.
        for (int q : {9, 15, 19, 27}) {
            const int length = q == 9 ? 1 : 6;
            const QByteArray name = "D" + QByteArray(q == 9 ? "2" : "3") + "Q" + QByteArray::number(q) + " single";
            QTest::newRow(name.constData()) << q << length << "single fluid";
            QTest::newRow((name + " walls").constData()) << q << length << "single";
            QTest::newRow((name + " closed").constData()) << q << length << "closed single fluid";
            QTest::newRow((name + " closed mixed").constData()) << q << length << "closed mixed single";
        }
        QTest::newRow("D2Q9 single gravity closed mixed") << 9 << 1 << "closed mixed gravity single";
        QTest::newRow("D3Q19 single gravity") << 19 << 6 << "gravity fluid single";
        QTest::newRow("D2Q9 single porous gravity closed") << 9 << 1 << "closed porous gravity single";
        QTest::newRow("D3Q19 single porous closed") << 19 << 6 << "closed porous fluid single";
        QTest::newRow("D2Q9 single multiphase") << 9 << 1 << "multiphase single";
        QTest::newRow("D3Q19 single smagorinsky closed") << 19 << 6 << "closed smagorinsky single";
        QTest::newRow("D3Q19 flat single closed") << 19 << 1 << "closed fluid single";
        QTest::newRow("D3Q19 two colours closed, fluid only") << 19 << 6 << "closed colour two fluid";
    }
    void pathsAgreeBitwise()
    {
        QFETCH(int, q);
        QFETCH(int, length);
        QFETCH(QString, option);
        struct Run
        {
            bool multicore, fast;
            int vectorLevel;
            std::vector<double> f = {}, cellDeltaP = {}, reported = {};
            double deltaP = 0, totalP = 0, deposit = 0;
            QByteArray document = {};
        };
        // Generic and fast paths, serial and parallel, and the line kernels
        // of every instruction set (levels the processor lacks fall back to
        // the best it has).
        Run runs[] = {{false, false, 0, {}, {}, {}}, {true, false, 0, {}, {}, {}}, {false, true, 1, {}, {}, {}},
                      {false, true, 2, {}, {}, {}},  {false, true, 3, {}, {}, {}}, {true, true, 0, {}, {}, {}}};
        const bool mixed = option.contains("mixed");
        const bool closed = option.contains("closed");
        for (Run &run : runs) {
            Grid grid;
            // Wide boxes have rows of more than one tile of the kernels.
            const int nx = option.contains("wide") ? 72 : 24;
            buildMixedDomain(grid, q, nx, 20, length, !closed, option.contains("fluid") ? 0 : 15);
            if (closed) {
                // The fluid must reach every face for the comparison to see the edges.
                int faces[6] = {};
                grid.forEachCell([&](BaseCell *c, int x, int y, int z) {
                    if (!c->isFluid())
                        return;
                    faces[0] += x == 0;
                    faces[1] += x == nx - 1;
                    faces[2] += y == 0;
                    faces[3] += y == 19;
                    faces[4] += z == 0;
                    faces[5] += z == length - 1;
                });
                QVERIFY(*std::min_element(faces, faces + 6) > 0);
            }
            SimulationParameters *p = grid.getParameters();
            if (mixed) {
                grid.fillRegion("s", 1, 1, 3, 8, 0, length - 1);
                grid.fillRegion("o", 22, 22, 3, 8, 0, length - 1);
                grid.fillRegion("v", 8, 14, 12, 12, 0, length - 1);
                grid.fillRegion("d", 16, 17, 15, 16, 0, 0);
                if (q == 9)
                    grid.fillRegion("k", 4, 6, 17, 17, 0, 0);
                grid.setCell(5, 15, 0, new NullCell);
                grid.fillRegion("x", 12, 12, 5, 5, 0, 0);
                static_cast<SCCell *>(grid.materialise(12, 5, 0))->setFixedDensity(1.02);
            }
            const bool mixture = option.contains("mixture");
            const bool gradient = option.contains("gradient");
            int mixtures = 0;
            if (mixture || gradient) {
                // The fluid (all of it, or a region) becomes two components,
                // or a red and a blue fluid, whose densities and velocities
                // vary from site to site.
                p->setEpsilon(1, 0.9);
                p->setMulticomponentValues(2, 0.6, 0.08, -0.05, gradient ? 2 : 1);
                p->setRkAmplitude(0.01);
                p->setRkBeta(0.7);
                const bool region = option.contains("region");
                std::vector<Vector3i> sites;
                grid.forEachCell([&](BaseCell *c, int x, int y, int z) {
                    const bool inside = !region || (x >= 5 && x <= 18 && y >= 4 && y <= 15);
                    if (inside && PlainSite::isPlainFluid(c) &&
                        static_cast<SCCell *>(grid.materialise(x, y, z))->getFixedDensity() == 0.0)
                        sites.emplace_back(x, y, z);
                });
                const bool pores = option.contains("pores");
                PorousCell porous(1.0, *p);
                for (const Vector3i &at : sites) {
                    const bool inBlock = pores && at.x >= 6 && at.x <= 12 && at.y >= 2 && at.y <= 8;
                    BaseCell *cell = gradient  ? static_cast<BaseCell *>(new RKCell(*p))
                                     : inBlock ? new MCCell(*p, &porous)
                                               : new MCCell(*p);
                    const double s = std::sin(0.4 * at.x + 0.3 * at.y + 0.5 * at.z);
                    const Vector3d u(0.02 * std::cos(0.3 * at.y), 0.03 * std::sin(0.2 * at.x), length > 1 ? 0.01 : 0.0);
                    double values[2 * 27];
                    for (int i = 0; i < q; ++i) {
                        values[i] = Lattice::equilibrium(u, 0.6 + 0.35 * s, q, i);
                        values[q + i] = Lattice::equilibrium(u * -0.5, 0.6 - 0.35 * s, q, i);
                    }
                    cell->setF(values);
                    grid.setCell(at.x, at.y, at.z, cell);
                }
                mixtures = int(sites.size());
                QVERIFY(mixtures > (region ? 60 : 100));
                if (pores) {
                    p->setPorousSolidDensityValue(0.3);
                    grid.setPorousSolidDensities(0.3, 0.2);
                    QVERIFY(static_cast<MCCell *>(grid.getCell(8, 4, 0))->porousComponent(0));
                }
            }
            if (option.contains("smagorinsky"))
                p->setSmagorinsky(0.1);
            if (option == "entropic")
                p->setEntropic(true);
            if (option == "order1")
                p->setVelocityOrder(1);
            if (option == "outlet")
                grid.fillRegion("o", 23, 23, 0, 19, 0, 0);
            // The force list's order is the order in which forces are added.
            const bool multiphaseFirst = option.contains("mpfirst");
            auto multiphase = [&] {
                if (option.contains("multiphase"))
                    p->setMultiphase(-0.5, 1.0, option.contains("negative") ? -0.2 : 1.0,
                                     option.contains("noads") ? 0.0 : 0.1);
            };
            if (multiphaseFirst)
                multiphase();
            if (option.contains("gravity")) {
                p->setDensity1(1.3);
                p->setGravity(2e-4);
            }
            if (!multiphaseFirst)
                multiphase();
            if (option.contains("porous")) {
                // Along a face of the box, so closed boxes test the porous
                // exchange where values leave the box.
                p->setPorousSolidDensityValue(0.3);
                grid.fillRegion("*", 6, 15, 0, 9, 0, length - 1);
                grid.setPorousSolidDensities(0.3, 0.2);
                static_cast<PorousCell *>(grid.getCell(9, 4, 0))->setSolidDensity(0.0);
            }
            if (option.contains("heat")) {
                p->setEpsilon(1, 0.9);
                p->setPassiveScalarGravity(2e-3);
                p->setThermal(0, 1.3);
                p->setThermal(1, 0.6);
                p->setMulticomponent(2, 0.0, 0.0, 0.0, 4);
                if (option.contains("thermal")) {
                    grid.fillRegion("t", 3, 8, 10, 10, 0, length - 1);
                    static_cast<ThermalWall *>(grid.getCell(3, 10, 0))->setIndex(1);
                }
                int cells = 0;
                grid.forEachCell([&](BaseCell *c, int x, int y, int z) {
                    if (typeid(*c) != typeid(PassiveScalar))
                        return;
                    ++cells;
                    double values[2 * 27];
                    const Vector3d u(0.03 * std::sin(0.3 * y), 0.02 * std::cos(0.2 * x), length > 1 ? 0.01 : 0.0);
                    for (int i = 0; i < q; ++i) {
                        values[i] = Lattice::equilibrium(u, 1.0 + 0.01 * std::sin(0.1 * (x + y + z)), q, i);
                        values[q + i] = Lattice::weight(q, i) * (0.8 + 0.3 * std::sin(0.5 * x + 0.2 * y + z));
                    }
                    c->setF(values);
                });
                QVERIFY(cells > 100);
            }
            if (option.contains("deposition")) {
                p->setEpsilon(1, 0.9);
                p->setDepositionRate(0.05);
                p->setMulticomponent(2, 0.0, 0.0, 0.0, 5);
                // Along the upper face, so closed boxes see it at the edge.
                grid.fillRegion("e", 3, 8, 19, 19, 0, 0);
                grid.fillRegion("e", 15, 15, 4, 9, 0, 0);
                int cells = 0;
                grid.forEachCell([&](BaseCell *c, int x, int y, int) {
                    if (typeid(*c) != typeid(DepositionCell))
                        return;
                    ++cells;
                    c->reset(0.0, 0.5 + 0.3 * std::sin(0.5 * x + 0.2 * y));
                });
                QVERIFY(cells > 100);
            }
            if (option.contains("shallow")) {
                p->setShallowG(0.5);
                p->setShallowNB(option.contains("nofriction") ? 0.0 : 0.1);
                // Along the lower face, so closed boxes see it leave the box.
                const bool all = option.contains("everywhere");
                const int x0 = all ? 0 : 14, x1 = all ? 23 : 21, y0 = 0, y1 = all ? 19 : 11;
                grid.fillRegion("h", x0, x1, y0, y1, 0, 0);
                for (int y = y0; y <= y1; ++y)
                    for (int x = x0; x <= x1; ++x)
                        if (auto *c = dynamic_cast<ShallowCell *>(grid.getCell(x, y, 0))) {
                            double f[9];
                            ShallowCell::equilibrium(1.0 + 0.05 * std::sin(0.4 * x + 0.3 * y),
                                                     Vector3d(0.04 * std::cos(0.3 * y), 0.03 * std::sin(0.2 * x), 0),
                                                     0.5, f);
                            if (x == 16 && y == 5)
                                std::fill(f, f + 9, 0.0);
                            c->setF(f);
                        }
            }
            const bool colour = option.contains("colour");
            if (colour) {
                ScalarTracerSettings *tracers = grid.getScalarTracers();
                tracers->setEpsilon(0.9);
                tracers->setInitialConcentration(0.2);
                // Boxes as id, x, y and z ranges.
                QVERIFY(tracers->addSource(ScalarSource{1, 3, 4, 5, 9, 0, length - 1}, 1));
                if (option.contains("two"))
                    QVERIFY(tracers->addSource(ScalarSource{2, 17, 17, 12, 14, 0, length - 1}, 1));
                // Colours that vary from site to site, and move with the fluid.
                const int colours = tracers->colourCount();
                int wrapped = 0;
                grid.forEachCell([&](BaseCell *c, int x, int y, int z) {
                    if (typeid(*c) != typeid(PassiveScalarCell) || !c->isFluid())
                        return;
                    ++wrapped;
                    double values[3 * 27];
                    for (int i = 0; i < q; ++i)
                        values[i] = c->getF(i, 0);
                    for (int k = 0; k < colours; ++k)
                        for (int i = 0; i < q; ++i)
                            values[q + k * q + i] =
                                Lattice::weight(q, i) * (0.4 + 0.3 * std::sin(0.5 * x + 0.2 * y + z + k));
                    c->setF(values);
                });
                QVERIFY(wrapped > 100);
            }
            const bool single = option.contains("single");
            p->setSinglePopulations(single);
            p->setMulticore(run.multicore);
            grid.setFastPath(run.fast);
            grid.setVectorLevel(run.vectorLevel);
            // In two calls: the second starts from what the first left.
            grid.step(60);
            grid.step(40);
            if (single) {
                // The plain fluid lives in the floats, and on the fast path
                // most of it steps in the kernels (all of it when plain).
                QVERIFY(grid.getPopulations().single && !grid.getPopulations().cur);
                int plain = 0, inKernel = 0;
                grid.forEachCell([&](BaseCell *c, int x, int y, int z) {
                    // A handle is attached fluid by nature.
                    if (!PlainSite::isPlainFluid(c) ||
                        (typeid(*c) == typeid(SCCell) && !static_cast<SCCell *>(c)->isAttached()))
                        return;
                    ++plain;
                    inKernel += grid.kernelSite(grid.siteIndex(x, y, z));
                });
                QVERIFY(plain > 100);
                if (run.fast && !option.contains("multiphase") && !option.contains("smagorinsky"))
                    QVERIFY2(inKernel > plain / 2, qPrintable(QString("%1 of %2").arg(inKernel).arg(plain)));
            }
            // Plain domains take the single sweep; the outlet forces the phases apart.
            // Under heat, plain walls have phase-1 work (the scalar at the wall).
            // Deposition cells reflect from their deposits after the commit.
            // Walls in colour wrappers step on their own path, as before.
            const bool heatWalls = (option.contains("heat") || colour) && !option.contains("fluid");
            QCOMPARE(grid.fusesPhases(),
                     run.fast && option != "outlet" && !mixed && !heatWalls && !option.contains("deposition") &&
                         !mixture && !gradient);
            // The pseudopotential force under plain BGK runs in the kernels
            // (all three shift fields in use), so the comparison covers them.
            // (Not with single-precision populations, where it stays the cells' own.)
            if (option.contains("multiphase") && !option.contains("smagorinsky"))
                QCOMPARE(grid.getPopulations().fieldShiftsXZ, run.fast && !single);
            const bool deposition = option.contains("deposition");
            if (run.fast && (option.contains("shallow") || option.contains("heat") || deposition)) {
                // Most shallow-water, heat or deposition sites step in the
                // kernels (deposition sites beside walls do not).
                const std::type_info &kind = option.contains("heat") ? typeid(PassiveScalar)
                                             : deposition           ? typeid(DepositionCell)
                                                                    : typeid(ShallowCell);
                int water = 0, inKernel = 0;
                grid.forEachCell([&](BaseCell *c, int x, int y, int z) {
                    if (typeid(*c) != kind)
                        return;
                    ++water;
                    inKernel += grid.kernelSite(grid.siteIndex(x, y, z));
                });
                QVERIFY(inKernel > (deposition && !option.contains("fluid") ? water / 6 : water / 2));
                // The heat sites beside the thermal walls step in the kernels
                // as well (the wall's value imposed on the scalar they return).
                if (option.contains("thermal")) {
                    int beside = 0, besideInKernel = 0;
                    for (int x = 3; x <= 8; ++x)
                        for (int y : {9, 11})
                            if (typeid(*grid.getCell(x, y, 0)) == typeid(PassiveScalar)) {
                                ++beside;
                                besideInKernel += grid.kernelSite(grid.siteIndex(x, y, 0));
                            }
                    QVERIFY(beside > 0);
                    QVERIFY2(besideInKernel > beside / 2, qPrintable(QString("%1 of %2").arg(besideInKernel).arg(beside)));
                }
            }
            if (mixture) {
                // The interaction of most mixtures came from the component
                // field on the fast path (of none on D3Q27, or on the
                // per-site path).
                // Most of them collided in the mixtures' line kernel, their
                // components in the grid's stores (on either path; porous
                // components keep their own arrays).
                int inField = 0, inKernel = 0, attached = 0;
                grid.forEachCell([&](BaseCell *, int x, int y, int z) {
                    const int s = grid.siteIndex(x, y, z);
                    inField += grid.componentFieldSite(s);
                    inKernel += grid.mixtureKernelSite(s);
                    attached += grid.mixtureAttachedAt(s);
                });
                QVERIFY2(attached > mixtures / 2, qPrintable(QString("%1 of %2").arg(attached).arg(mixtures)));
                if (run.fast && q != 27) {
                    QVERIFY2(inField > mixtures / 3, qPrintable(QString("%1 of %2").arg(inField).arg(mixtures)));
                    QVERIFY2(inKernel > mixtures / 3, qPrintable(QString("%1 of %2").arg(inKernel).arg(mixtures)));
                } else {
                    QCOMPARE(inField, 0);
                    QCOMPARE(inKernel, 0);
                }
            }
            if (gradient) {
                // Most colour-gradient cells collided in the colour line
                // kernel, their values in the grid's stores (on either path).
                int inKernel = 0, attached = 0;
                grid.forEachCell([&](BaseCell *, int x, int y, int z) {
                    const int s = grid.siteIndex(x, y, z);
                    inKernel += grid.colourGradientKernelSite(s);
                    attached += grid.colourGradientAttachedAt(s);
                });
                QCOMPARE(attached, mixtures);
                if (run.fast && q != 27)
                    QVERIFY2(inKernel > mixtures / 3, qPrintable(QString("%1 of %2").arg(inKernel).arg(mixtures)));
                else
                    QCOMPARE(inKernel, 0);
            }
            if (run.fast && colour && q != 27) {
                // Most colour sites step in the kernels, fluid and colours.
                int wrapped = 0, inKernel = 0;
                grid.forEachCell([&](BaseCell *c, int x, int y, int z) {
                    if (typeid(*c) != typeid(PassiveScalarCell) || !c->isFluid())
                        return;
                    ++wrapped;
                    inKernel += grid.kernelSite(grid.siteIndex(x, y, z));
                });
                QVERIFY(inKernel > wrapped / 2);
            }
            run.f = snapshot(grid);
            // What the cells answer: their change, velocity (with half the
            // force shift), equilibrium and force.
            grid.forEachCell([&](BaseCell *c, int x, int y, int z) {
                run.cellDeltaP.push_back(c->getDeltaP());
                const Vector3d v = c->getVelocity(0), force = c->getForce(0);
                run.reported.insert(run.reported.end(), {v.x, v.y, v.z, force.x, force.y, force.z});
                // A handle ends when its site takes the cell it stands for.
                if (PlainSite::isPlainFluid(c)) {
                    c = grid.materialise(x, y, z);
                    run.reported.push_back(static_cast<SCCell *>(c)->equilibrium(q - 1, 0.7, nullptr, &grid));
                }
                // The second component, the mixture's and the second
                // component's velocities and forces; a colour-gradient
                // cell's blue values and colour densities.
                if (typeid(*c) == typeid(RKCell)) {
                    for (int i = 0; i < q; ++i)
                        run.reported.insert(run.reported.end(), {c->getF(i, 1), c->getNextF(i, 1)});
                    run.reported.insert(run.reported.end(), {c->getP(0), c->getP(1), c->getP(-1)});
                }
                if (typeid(*c) == typeid(MCCell)) {
                    for (int i = 0; i < q; ++i)
                        run.reported.insert(run.reported.end(), {c->getF(i, 1), c->getNextF(i, 1)});
                    for (int m : {-1, 1}) {
                        const Vector3d mv = c->getVelocity(m), mf = c->getForce(m), mu = c->getLatticeVelocity(m);
                        run.reported.insert(run.reported.end(),
                                            {mv.x, mv.y, mv.z, mf.x, mf.y, mf.z, mu.x, mu.y, mu.z, c->getP(m)});
                    }
                }
                // The colours: distributions, values and source marks.
                if (colour) {
                    for (int i = 0; i < q; ++i)
                        run.reported.insert(run.reported.end(), {c->getF(i, 10), c->getF(i, 11)});
                    run.reported.insert(run.reported.end(), {c->getP(10), c->getP(11), double(c->getKind())});
                    run.deposit = std::max(run.deposit, c->getP(10));
                }
                // The second set (deposition) and the deposit.
                if (deposition) {
                    for (int i = 0; i < q; ++i)
                        run.reported.insert(run.reported.end(), {c->getF(i, 1), c->getNextF(i, 1)});
                    run.reported.insert(run.reported.end(), {c->getP(0), c->getP(1)});
                    if (typeid(*c) == typeid(DepositionCell))
                        run.deposit = std::max(run.deposit, c->getP(0));
                }
            });
            run.deltaP = grid.getStatistics().deltaP;
            run.totalP = grid.getStatistics().totalP;
            // What a saved document holds of every cell.
            QXmlStreamWriter writer(&run.document);
            grid.forEachCell([&](BaseCell *c, int, int, int) {
                writer.writeStartElement("cell");
                c->passivate(writer);
                writer.writeEndElement();
            });
        }
        for (const Run &run : runs) {
            QVERIFY(bitwiseEqual(run.f, runs[0].f));
            QVERIFY(bitwiseEqual(run.cellDeltaP, runs[0].cellDeltaP));
            QVERIFY(bitwiseEqual(run.reported, runs[0].reported));
            QCOMPARE(std::memcmp(&run.deltaP, &runs[0].deltaP, sizeof(double)), 0);
            QCOMPARE(std::memcmp(&run.totalP, &runs[0].totalP, sizeof(double)), 0);
            QCOMPARE(run.document, runs[0].document);
        }
        // The flow really moved, so the comparison means something.
        QVERIFY(runs[0].deltaP > 0.0);
        // So did the deposit, which reflects the concentration; the
        // colours spread beyond their initial range.
        if (option.contains("deposition"))
            QVERIFY(runs[0].deposit > 0.0);
        if (option.contains("colour"))
            QVERIFY(runs[0].deposit > 0.75);
    }

    // Single-precision populations follow the double ones to the precision
    // of their storage (not bitwise: every store rounds), hold half the
    // bytes, and a change of precision in the middle of a run converts the
    // values both ways.
    void singlePopulationsFollowDouble_data()
    {
        QTest::addColumn<int>("q");
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("periodic");
        QTest::newRow("D2Q9 periodic") << 9 << 1 << true;
        QTest::newRow("D3Q19 closed") << 19 << 6 << false;
    }
    void singlePopulationsFollowDouble()
    {
        QFETCH(int, q);
        QFETCH(int, length);
        QFETCH(bool, periodic);
        // Double throughout, single throughout, single then double, double
        // then single.
        const bool before[4] = {false, true, true, false}, after[4] = {false, true, false, true};
        std::vector<double> f[4];
        std::size_t bytes[4];
        for (int run = 0; run < 4; ++run) {
            Grid grid;
            buildMixedDomain(grid, q, 24, 20, length, periodic);
            grid.getParameters()->setSinglePopulations(before[run]);
            grid.step(50);
            QCOMPARE(grid.getPopulations().single, before[run]);
            grid.getParameters()->setSinglePopulations(after[run]);
            grid.step(50);
            QCOMPARE(grid.getPopulations().single, after[run]);
            f[run] = snapshot(grid);
            bytes[run] = grid.getPopulations().bytes();
        }
        QCOMPARE(bytes[1] * 2, bytes[0]);
        QCOMPARE(bytes[2], bytes[0]);
        for (int run = 1; run < 4; ++run) {
            QCOMPARE(f[run].size(), f[0].size());
            double largest = 0.0;
            for (std::size_t i = 0; i < f[0].size(); ++i)
                largest = std::max(largest, std::abs(f[run][i] - f[0][i]));
            // The storage rounds the deviations from the weights (a few
            // hundredths) to 24 bits; the flow carries the errors on.
            QVERIFY2(largest > 0.0 && largest < 1e-6, qPrintable(QString("run %1: %2").arg(run).arg(largest)));
        }
    }

    // Gravity switched on and off, a cell pinned (leaving the populations),
    // edits between steps, a porous box and a changed solid fraction: the
    // fast path answers as the per-site path at every stage, and the
    // reported velocity is u + F / (2 rho).
    void forceAndPorousFollowEdits()
    {
        Grid fast, perSite;
        std::vector<double> answers[2];
        auto record = [](Grid &grid) {
            std::vector<double> out = snapshot(grid);
            grid.forEachCell([&](BaseCell *c, int, int, int) {
                const Vector3d v = c->getVelocity(0), u = c->getLatticeVelocity(0), force = c->getForce(0);
                out.insert(out.end(), {v.x, v.y, v.z, u.x, u.y, u.z, force.x, force.y, force.z});
            });
            return out;
        };
        const double g = 3e-4, d = 1.2;
        int stage = 0;
        for (Grid *grid : {&fast, &perSite}) {
            buildMixedDomain(*grid, 9, 16, 12, 1, false);
            grid->setFastPath(grid == &fast);
            grid->getParameters()->setDensity1(d);
            grid->getParameters()->setGravity(g);
            grid->step(5);
        }
        auto compare = [&](const char *what) {
            ++stage;
            const std::vector<double> a = record(fast), b = record(perSite);
            if (!bitwiseEqual(a, b))
                QFAIL(qPrintable(QString("stage %1 (%2): the paths differ").arg(stage).arg(what)));
        };
        compare("gravity");
        // Half the shift tau F / rho over tau: -g d / 2 up to rounding.
        BaseCell *probe = fast.getCell(8, 6, 0);
        QVERIFY(probe->isFluid());
        const double half = probe->getVelocity(0).y - probe->getLatticeVelocity(0).y;
        QVERIFY(std::abs(half + 0.5 * g * d) < 1e-15);
        for (Grid *grid : {&fast, &perSite})
            static_cast<SCCell *>(grid->materialise(8, 6, 0))->setFixedDensity(1.01);
        for (Grid *grid : {&fast, &perSite})
            grid->step(3);
        compare("pinned cell");
        for (Grid *grid : {&fast, &perSite})
            grid->getParameters()->setGravity(0.0);
        compare("gravity removed, not yet stepped");
        for (Grid *grid : {&fast, &perSite})
            grid->step(2);
        compare("stepped without gravity");
        QCOMPARE(fast.getCell(3, 3, 0)->getVelocity(0).y, fast.getCell(3, 3, 0)->getLatticeVelocity(0).y);
        for (Grid *grid : {&fast, &perSite}) {
            grid->getParameters()->setGravity(g);
            grid->step(2);
            grid->fillRegion("x", 4, 5, 4, 5, 0, 0);
        }
        compare("gravity again, new fluid");
        for (Grid *grid : {&fast, &perSite})
            grid->step(2);
        compare("stepped after the edit");
        // A porous box, then a solid fraction changed between steps on a
        // cell that lives in the populations.
        for (Grid *grid : {&fast, &perSite}) {
            grid->getParameters()->setPorousSolidDensityValue(0.4);
            grid->fillRegion("*", 9, 13, 2, 8, 0, 0);
            grid->step(3);
        }
        compare("porous box");
        QVERIFY(!fast.isPlainFluidSite(fast.siteIndex(11, 5, 0)));
        for (Grid *grid : {&fast, &perSite}) {
            static_cast<PorousCell *>(grid->getCell(11, 5, 0))->setSolidDensity(0.9);
            grid->step(3);
        }
        compare("solid fraction changed");
    }

    // The pseudopotential force read from the grid's fields follows edits
    // between steps: new walls (adhesion), a porous box and a changed porous
    // solid density, a pinned cell, the forces cleared and added again in the
    // other order; the fast path answers as the per-site path at every stage.
    void multiphaseFollowsEdits()
    {
        Grid fast, perSite;
        auto record = [](Grid &grid) {
            std::vector<double> out = snapshot(grid);
            grid.forEachCell([&](BaseCell *c, int, int, int) {
                const Vector3d v = c->getVelocity(0), force = c->getForce(0);
                out.insert(out.end(), {v.x, v.y, v.z, force.x, force.y, force.z, c->getDeltaP()});
            });
            out.push_back(grid.getStatistics().deltaP);
            out.push_back(grid.getStatistics().totalP);
            return out;
        };
        int stage = 0;
        auto compare = [&](const char *what) {
            ++stage;
            if (!bitwiseEqual(record(fast), record(perSite)))
                QFAIL(qPrintable(QString("stage %1 (%2): the paths differ").arg(stage).arg(what)));
        };
        auto both = [&](const std::function<void(Grid &)> &edit) {
            for (Grid *grid : {&fast, &perSite})
                edit(*grid);
        };
        both([&](Grid &grid) {
            buildMixedDomain(grid, 9, 18, 14, 1, false, 10);
            grid.setFastPath(&grid == &fast);
            grid.getParameters()->setMultiphase(-0.6, 1.0, 1.0, 0.2);
            grid.step(5);
        });
        compare("multiphase");
        QVERIFY(fast.getPopulations().fieldShiftsXZ);
        // A site with a force along x and y, so all the shift fields count.
        const Vector3d force = fast.getCell(9, 7, 0)->getForce(0);
        QVERIFY(force.x != 0.0 && force.y != 0.0);
        both([](Grid &grid) {
            grid.fillRegion("w", 7, 10, 6, 6, 0, 0);
            grid.step(3);
        });
        compare("new walls");
        // Densities written between steps (the psi of the last commit no
        // longer holds).
        both([](Grid &grid) {
            grid.resetBox(12, 15, 2, 5, 0, 0, 1.08, 0.0);
            grid.step(3);
        });
        compare("densities reset");
        both([](Grid &grid) {
            grid.getParameters()->setPorousSolidDensityValue(0.3);
            grid.fillRegion("*", 2, 6, 8, 12, 0, 0);
            grid.step(3);
            grid.getParameters()->setPorousSolidDensityValue(0.6);
            grid.step(2);
        });
        compare("porous box, solid density changed");
        both([](Grid &grid) {
            static_cast<SCCell *>(grid.materialise(12, 10, 0))->setFixedDensity(1.01);
            grid.step(3);
        });
        compare("pinned cell");
        both([](Grid &grid) { grid.getParameters()->clearForces(); });
        compare("forces cleared, not yet stepped");
        both([](Grid &grid) { grid.step(2); });
        compare("stepped without forces");
        QCOMPARE(fast.getCell(3, 3, 0)->getForce(0).x, 0.0);
        both([](Grid &grid) {
            grid.getParameters()->setMultiphase(-0.6, 1.0, 1.0, 0.2);
            grid.getParameters()->setDensity1(1.1);
            grid.getParameters()->setGravity(3e-4);
            grid.step(4);
        });
        compare("multiphase, then gravity");
    }

    // A fluid cell that leaves the grid's populations, replaced without
    // being deleted or moved to another site, takes every value it answers
    // along, bitwise.
    void leavingCellsKeepTheirValues()
    {
        Grid grid;
        buildMixedDomain(grid, 19, 8, 8, 4);
        // Cells of their own: a plain site's handle ends with its slot.
        grid.setLeanSites(false);
        grid.step(7);
        auto answers = [](BaseCell *c) {
            std::vector<double> v;
            for (int i = 0; i < 19; ++i) {
                v.push_back(c->getF(i, 0));
                v.push_back(c->getNextF(i, 0));
            }
            const Vector3d u = c->getVelocity(0);
            for (double d : {c->getP(0), u.x, u.y, u.z, c->getDeltaP()})
                v.push_back(d);
            return v;
        };
        int fx = 0;
        while (!grid.getCell(fx, 3, 2)->isFluid() || !grid.getCell(fx + 1, 3, 2)->isFluid())
            ++fx;
        BaseCell *a = grid.getCell(fx, 3, 2), *b = grid.getCell(fx + 1, 3, 2);
        const std::vector<double> before = answers(a), beforeB = answers(b);
        QVERIFY(before[38] > 0.0);
        auto *wall = new WallCell;
        grid.setCell(fx, 3, 2, wall, false);
        QVERIFY(bitwiseEqual(answers(a), before));
        // Swapped with putCell, each cell keeps its own values at its new site.
        grid.putCell(fx, 3, 2, b);
        grid.putCell(fx + 1, 3, 2, a);
        grid.step(0);
        QVERIFY(bitwiseEqual(answers(a), before));
        QVERIFY(bitwiseEqual(answers(b), beforeB));
        QCOMPARE(grid.getCell(fx + 1, 3, 2), a);
        delete wall;
    }

    // Replacing cells between steps must not leave the devirtualised path
    // with a stale picture of which sites are plain fluid.
    void editsBetweenStepsReachTheFastPath()
    {
        std::vector<double> result[2];
        for (int fast = 0; fast < 2; ++fast) {
            Grid grid;
            buildMixedDomain(grid, 9, 16, 16, 1);
            grid.setFastPath(fast);
            grid.step(10);
            grid.fillRegion("w", 4, 8, 4, 5, 0, 0);
            grid.step(10);
            grid.fillRegion("x", 4, 8, 4, 4, 0, 0);
            grid.setCell(2, 2, 0, new NullCell);
            grid.step(10);
            result[fast] = snapshot(grid);
        }
        QVERIFY(bitwiseEqual(result[0], result[1]));
    }

    void stepCountsAndListeners()
    {
        Grid grid;
        prepare(grid, 9, 8, 8, 1, 0.8, true);
        CountingListener listener;
        grid.addListener(1, &listener);
        QCOMPARE(grid.step(5), 5);
        QCOMPARE(grid.getStatistics().iterations, 5);
        QCOMPARE(listener.codes, QList<int>{1});
        grid.resetAll();
        QCOMPARE(grid.getStatistics().iterations, 0);
        QCOMPARE(listener.codes, (QList<int>{1, 2}));
        grid.resize(4, 4, 1);
        QCOMPARE(listener.codes.last(), 3);
    }

    void iterationLimitStops()
    {
        Grid grid;
        prepare(grid, 9, 8, 8, 1, 0.8, true);
        grid.getParameters()->setMaxIterations(10);
        CountingListener listener;
        grid.addListener(1, &listener);
        QCOMPARE(grid.step(4), 4);
        QCOMPARE(grid.step(8), 8); // the test is made once per call
        QCOMPARE(grid.getStatistics().iterations, 12);
        const std::vector<double> before = snapshot(grid);
        QCOMPARE(grid.step(1), 0);
        QCOMPARE(grid.getStatistics().iterations, 12);
        QVERIFY(bitwiseEqual(before, snapshot(grid)));
        QCOMPARE(listener.codes.size(), 2);
    }

    void convergenceThresholdStops()
    {
        Grid grid;
        buildRandomBox(grid, 16, false);
        grid.getParameters()->setStopWhen(1e-6);
        int calls = 0;
        while (grid.step(1) == 1 && calls < 100000)
            ++calls;
        const SimulationStats &s = grid.getStatistics();
        const double r = s.fluidCells * s.deltaP / s.totalP;
        QVERIFY(calls > 10);
        QVERIFY(r < 1e-6);
        // The change was still above the threshold one iteration earlier:
        // nothing ran past the first refusal.
        QCOMPARE(s.iterations, calls);
        // After a reset the first call always runs.
        grid.resetAll();
        QCOMPARE(grid.step(1), 1);
    }

    void modelChangeRebuildsNeighbours()
    {
        Grid grid;
        prepare(grid, 9, 6, 6, 3, 0.8, true);
        grid.step(1);
        grid.getParameters()->setModel(19);
        // Cells must be rebuilt for the new model; resize does that.
        grid.resize(6, 6, 3);
        grid.step(1);
        BaseCell **block = grid.neighbourBlock(0, 0, 0);
        QVERIFY(block);
        QCOMPARE(block[14], grid.getCell(0, 0, 1));
        QCOMPARE(block[9], grid.getCell(0, 0, 2));
    }

    // Cells built for D2Q9 cannot step on a D3Q27 table: the step refuses
    // until the cells are rebuilt, and the rebuild keeps every site's kind,
    // density and velocity; the rebuilt grid conserves mass.
    void modelChangeNeedsRebuiltCells()
    {
        Grid grid;
        prepare(grid, 9, 6, 6, 3, 0.8, true);
        grid.setCell(2, 2, 1, new WallCell);
        grid.setCell(4, 1, 0, new NullCell);
        setEquilibrium(grid.getCell(3, 3, 2), Vector3d(0.02, -0.01, 0.0), 1.05);
        grid.step(1);
        const double rho = grid.getCell(3, 3, 2)->getP(0);
        const Vector3d u = grid.getCell(3, 3, 2)->getVelocity(0);
        grid.getParameters()->setModel(27);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("another model"));
        QCOMPARE(grid.step(1), 0);
        QCOMPARE(grid.getStatistics().iterations, 1);
        QVERIFY(!grid.cellsMatchModel());
        grid.rebuildCellsForModel();
        QVERIFY(grid.cellsMatchModel());
        QVERIFY(dynamic_cast<WallCell *>(grid.getCell(2, 2, 1)));
        QVERIFY(dynamic_cast<NullCell *>(grid.getCell(4, 1, 0)));
        auto *fluid = dynamic_cast<SCCell *>(grid.materialise(3, 3, 2));
        QVERIFY(fluid);
        QCOMPARE(fluid->getQ(), 27);
        QVERIFY(std::abs(fluid->getP(0) - rho) < 1e-12);
        QVERIFY((fluid->getVelocity(0) - u).length() < 1e-12);
        QCOMPARE(grid.getStatistics().fluidCells, 6 * 6 * 3 - 2);
        grid.setCell(4, 1, 0, new WallCell);
        const double mass = totalMass(grid);
        QCOMPARE(grid.step(20), 20);
        QVERIFY(std::abs(totalMass(grid) - mass) < 1e-11 * mass);
    }

    // With the entropic limiter the decay of a Taylor-Green vortex near the
    // stability limit still gives the viscosity of the relaxation time: near
    // equilibrium the limiter's root lies at plain BGK.
    void entropicTaylorGreenViscosity()
    {
        const int n = 32;
        const double tau = 0.51, u0 = 0.1, k = 2.0 * M_PI / n;
        Grid grid;
        prepare(grid, 9, n, n, 1, tau, true);
        grid.getParameters()->setEntropic(true);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                setEquilibrium(
                    grid.getCell(x, y, 0),
                    Vector3d(-u0 * std::cos(k * x) * std::sin(k * y), u0 * std::sin(k * x) * std::cos(k * y), 0), 1.0);
        std::vector<double> t, logE;
        for (int it = 0; it <= 1000; ++it) {
            if (it >= 100 && it % 10 == 0) {
                t.push_back(it);
                logE.push_back(std::log(kineticEnergy(grid)));
            }
            QVERIFY(stepFinite(grid, 1));
        }
        const double nu = -slope(t, logE) / (4.0 * k * k);
        const double expected = (tau - 0.5) / 3.0;
        qInfo("entropic Taylor-Green: fitted nu %.6g, expected %.6g, error %.2f %%", nu, expected,
              100.0 * (nu - expected) / expected);
        QVERIFY(std::abs(nu - expected) / expected < 0.01);
    }

    void emptyGridStillCounts()
    {
        Grid grid; // never resized: no rows
        QCOMPARE(grid.step(3), 3);
        QCOMPARE(grid.getStatistics().iterations, 3);
    }
};

QTEST_GUILESS_MAIN(TestStepping)
#include "tst_stepping.moc"
