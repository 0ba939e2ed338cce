/*
 * Computes heliocentric ecliptic longitude, latitude and radius vector: for a loaded slot by
 * summing periodic series per coordinate and per power of tau, followed by an FK5 correction, and
 * for planet 9 by summing a trigonometric table in three arguments linear in T.
 * HeliocentricPosition picks the route; the series route reads only the index record and term run
 * that a PlanetTerms already holds, so those must be loaded first, and a slot without them yields
 * zero sums. Two Pluto tables with their own constant terms are kept, and PlutoTerms chooses
 * between them.
 */
#include "Planets.h"

#include <cmath>

#include "Calendar.h"
#include "Constants.h"

namespace kelvo {

namespace {


// Meeus table 37.A.
constexpr PlutoRow kPluto[43] = {
    {0, 0, 1, -19798886, 19848454, -5453098, -14974876, 66867334, 68955876},
    {0, 0, 2, 897499, -4955707, 3527363, 1672673, -11826086, -333765},
    {0, 0, 3, 610820, 1210521, -1050939, 327763, 1593657, -1439953},
    {0, 0, 4, -341639, -189719, 178691, -291925, -18948, 482443},
    {0, 0, 5, 129027, -34863, 18763, 100448, -66634, -85576},
    {0, 0, 6, -38215, 31061, -30594, -25838, 30841, -5765},
    {0, 1, -1, 20349, -9886, 4965, 11263, -6140, 22254},
    {0, 1, 0, -4045, -4904, 310, -132, 4434, 4443},
    {0, 1, 1, -5885, -3238, 2036, -947, -1518, 641},
    {0, 1, 2, -3812, 3011, -2, -674, -5, 792},
    {0, 1, 3, -601, 3468, -329, -563, 518, 518},
    {0, 2, -2, 1237, 463, -64, 39, -13, -221},
    {0, 2, -1, 1086, -911, -94, 210, 837, -494},
    {0, 2, 0, 595, -1229, -8, -160, -281, 616},
    {1, -1, 0, 2484, -485, -177, 259, 260, -395},
    {1, -1, 1, 839, -1414, 17, 234, -191, -396},
    {1, 0, -3, -964, 1059, 582, -285, -3218, 370},
    {1, 0, -2, -2303, -1038, -298, 692, 8019, -7869},
    {1, 0, -1, 7049, 747, 157, 201, 105, 45637},
    {1, 0, 0, 1179, -358, 304, 825, 8623, 8444},
    {1, 0, 1, 393, -63, -124, -29, -896, -801},
    {1, 0, 2, 111, -268, 15, 8, 208, -122},
    {1, 0, 3, -52, -154, 7, 15, -133, 65},
    {1, 0, 4, -78, -30, 2, 2, -16, 1},
    {1, 1, -3, -34, -26, 4, 2, -22, 7},
    {1, 1, -2, -43, 1, 3, 0, -8, 16},
    {1, 1, -1, -15, 21, 1, -1, 2, 9},
    {1, 1, 0, -1, 15, 0, -2, 12, 5},
    {1, 1, 1, 4, 7, 1, 0, 1, -3},
    {1, 1, 3, 1, 5, 1, -1, 1, 0},
    {2, 0, -6, 8, 3, -2, -3, 9, 5},
    {2, 0, -5, -3, 6, 1, 2, 2, -1},
    {2, 0, -4, 6, -13, -8, 2, 14, 10},
    {2, 0, -3, 10, 22, 10, -7, -65, 12},
    {2, 0, -2, -57, -32, 0, 21, 126, -233},
    {2, 0, -1, 157, -46, 8, 5, 270, 1068},
    {2, 0, 0, 12, -18, 13, 16, 254, 155},
    {2, 0, 1, -4, 8, -2, -3, -26, -2},
    {2, 0, 2, -5, 0, 0, 0, 7, 0},
    {2, 0, 3, 3, 4, 0, 1, -11, 4},
    {3, 0, -2, -1, -1, 0, 1, 4, -14},
    {3, 0, -1, 6, -3, 0, 0, 18, 35},
    {3, 0, 0, -1, -2, 0, 1, 13, 3},
};

// Meeus, Astronomical Algorithms, 2nd ed. (1998), Table 37.A, as printed: the
// theory of Chapront & Francou fitted to DE200 (0.5" in longitude over
// 1885-2099). The table above, which this program has long used, differs from
// it in every row (by up to 0.0016 deg in the leading term of the longitude)
// and in its constant terms; it drifts from the numerical ephemerides by 2"
// to 8" over 1990-2045. Places of date use this one.
constexpr PlutoRow kPlutoMeeus[43] = {
    {0, 0, 1, -19799805, 19850055, -5452852, -14974862, 66865439, 68951812},
    {0, 0, 2, 897144, -4954829, 3527812, 1672790, -11827535, -332538},
    {0, 0, 3, 611149, 1211027, -1050748, 327647, 1593179, -1438890},
    {0, 0, 4, -341243, -189585, 178690, -292153, -18444, 483220},
    {0, 0, 5, 129287, -34992, 18650, 100340, -65977, -85431},
    {0, 0, 6, -38164, 30893, -30697, -25823, 31174, -6032},
    {0, 1, -1, 20442, -9987, 4878, 11248, -5794, 22161},
    {0, 1, 0, -4063, -5071, 226, -64, 4601, 4032},
    {0, 1, 1, -6016, -3336, 2030, -836, -1729, 234},
    {0, 1, 2, -3956, 3039, 69, -604, -415, 702},
    {0, 1, 3, -667, 3572, -247, -567, 239, 723},
    {0, 2, -2, 1276, 501, -57, 1, 67, -67},
    {0, 2, -1, 1152, -917, -122, 175, 1034, -451},
    {0, 2, 0, 630, -1277, -49, -164, -129, 504},
    {1, -1, 0, 2571, -459, -197, 199, 480, -231},
    {1, -1, 1, 899, -1449, -25, 217, 2, -441},
    {1, 0, -3, -1016, 1043, 589, -248, -3359, 265},
    {1, 0, -2, -2343, -1012, -269, 711, 7856, -7832},
    {1, 0, -1, 7042, 788, 185, 193, 36, 45763},
    {1, 0, 0, 1199, -338, 315, 807, 8663, 8547},
    {1, 0, 1, 418, -67, -130, -43, -809, -769},
    {1, 0, 2, 120, -274, 5, 3, 263, -144},
    {1, 0, 3, -60, -159, 2, 17, -126, 32},
    {1, 0, 4, -82, -29, 2, 5, -35, -16},
    {1, 1, -3, -36, -20, 2, 3, -19, -4},
    {1, 1, -2, -40, 7, 3, 1, -15, 8},
    {1, 1, -1, -14, 22, 2, -1, -4, 12},
    {1, 1, 0, 4, 13, 1, -1, 5, 6},
    {1, 1, 1, 5, 2, 0, -1, 3, 1},
    {1, 1, 3, -1, 0, 0, 0, 6, -2},
    {2, 0, -6, 2, 0, 0, -2, 2, 2},
    {2, 0, -5, -4, 5, 2, 2, -2, -2},
    {2, 0, -4, 4, -7, -7, 0, 14, 13},
    {2, 0, -3, 14, 24, 10, -8, -63, 13},
    {2, 0, -2, -49, -34, -3, 20, 136, -236},
    {2, 0, -1, 163, -48, 6, 5, 273, 1065},
    {2, 0, 0, 9, 24, 14, 17, 251, 149},
    {2, 0, 1, -4, 1, -2, 0, -25, -9},
    {2, 0, 2, -3, 1, 0, 0, 9, -2},
    {2, 0, 3, 1, 3, 0, 0, -8, 7},
    {3, 0, -2, -3, -1, 0, 1, 2, -10},
    {3, 0, -1, 5, -3, 0, 0, 19, 35},
    {3, 0, 0, 0, 0, 1, 0, 10, 2},
};

// The constant terms of each table: longitude and latitude (degrees) at J2000.0,
// radius vector (au).
struct PlutoConstants {
    double L, B, R;
};
// Added to the table sums: kPlutoConstants for any PlutoTerms value other than Meeus,
// kPlutoMeeusConstants for Meeus.
constexpr PlutoConstants kPlutoConstants{238.956785, -3.908202, 40.7247248};
constexpr PlutoConstants kPlutoMeeusConstants{238.958116, -3.908239, 40.7241346};

}  // namespace

// Any value other than PlutoTerms::Meeus gives the first table.
std::span<const PlutoRow> PlutoTermTable(PlutoTerms table) {
    if (table == PlutoTerms::Meeus) return kPlutoMeeus;
    return kPluto;
}

void PlanetHeliocentric(const PlanetTerms& terms, int slot, double T, SphericalCoords& result) {
    // The series run in tau, Julian millennia: T = 0.25 gives tau = 0.025.
    const double tau = T * 0.1;
    // Longitude, latitude and radius, in that order; an out-of-range or empty slot leaves all
    // three zero, which still passes through the FK5 step.
    double sums[3] = {0.0, 0.0, 0.0};
    if (slot >= 0 && slot < PlanetTermsSlots) {
        const TermsIndexRecord& record = terms.Index[slot];
        const SeriesTerm* run = terms.Run[slot].data();
        const int length = static_cast<int>(terms.Run[slot].size());
        int next = 0;  // the run is consumed strictly in block order
        for (int series = 0; series < 3; ++series) {
            double p = 1.0;
            for (int power = 0; power < 6; ++power) {
                // Block 6 * series + power: the longitude blocks are 0..5, latitude 6..11, radius
                // 12..17. A negative count reads nothing, and the next < length test stops at the
                // end of the run, so counts summing past the run leave the later blocks zero.
                const int count = record.Block[6 * series + power].Count;
                double block = 0.0;
                for (int k = 0; k < count && next < length; ++k, ++next) {
                    const SeriesTerm& t = run[next];
                    block += t.Amplitude * std::cos(t.Phase + t.Frequency * tau);
                }
                // p is tau raised to power, so each coordinate is X0 + X1 tau + X2 tau^2 + ... +
                // X5 tau^5.
                sums[series] += block * p;
                p *= tau;
            }
        }
    }
    // Only the longitude is reduced; latitude and radius are used as summed.
    const double L = NormalizeAngle(sums[0]);
    const double B = sums[1];
    const double R = sums[2];

    // Conversion to FK5 (Meeus 32.3).
    const double Lp = L - (1.397 + 0.00031 * T) * T * DegToRad;
    const double cosLp = std::cos(Lp);
    const double sinLp = std::sin(Lp);
    // Both corrections are in arc-seconds, dL = -0.09033" + 0.03916" (cos Lp + sin Lp) tan B, then
    // converted to radians.
    const double dL = (-0.09033 + 0.03916 * (cosLp + sinLp) * std::tan(B)) * ArcSecond;
    const double dB = 0.03916 * (cosLp - sinLp) * ArcSecond;
    result.Longitude = L + dL;
    result.Latitude = B + dB;
    result.Radius = R;
}

void PlutoHeliocentric(double T, SphericalCoords& result, PlutoTerms table) {
    const PlutoConstants& c = table == PlutoTerms::Meeus ? kPlutoMeeusConstants : kPlutoConstants;
    // Three angles linear in T, given in degrees and turned into radians; each row combines them
    // with its integer multipliers j, s and p.
    const double J = (34.35 + 3034.9057 * T) * DegToRad;
    const double S = (50.08 + 1222.1138 * T) * DegToRad;
    const double P = (238.96 + 144.96 * T) * DegToRad;
    double l = 0.0;
    double b = 0.0;
    double r = 0.0;
    for (const PlutoRow& row : PlutoTermTable(table)) {
        const double a = row.j * J + row.s * S + row.p * P;
        const double sinA = std::sin(a);
        const double cosA = std::cos(a);
        // Each row adds its sine and cosine coefficients times sin a and cos a to the three sums.
        l += row.lSin * sinA + row.lCos * cosA;
        b += row.bSin * sinA + row.bCos * cosA;
        r += row.rSin * sinA + row.rCos * cosA;
    }
    // l is in millionths of a degree, so a sum of 1000000 adds 1 deg; the linear term 144.96 T deg
    // is added to the table's constant longitude.
    result.Longitude = NormalizeAngle((c.L + 144.96 * T + 0.000001 * l) * DegToRad);
    result.Latitude = (c.B + 0.000001 * b) * DegToRad;
    // r is in ten-millionths of an au: a sum of 10000000 adds 1 au.
    result.Radius = c.R + 0.0000001 * r;
}

void HeliocentricPosition(const PlanetTerms& terms, int planet, double T,
                          SphericalCoords& result, PlutoTerms pluto) {
    // Planet 9 goes to PlutoHeliocentric and ignores terms; the pluto choice matters only there,
    // and every other number is used as a terms slot.
    if (planet == 9)
        PlutoHeliocentric(T, result, pluto);
    else
        PlanetHeliocentric(terms, planet, T, result);
}

}  // namespace kelvo
