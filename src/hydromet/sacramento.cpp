// One step of the Sacramento soil-moisture accounting: upper-zone
// evapotranspiration, the tension/free balance of both zones, and the step's
// input routed through the upper zone in increments of about 5 mm.
//
// Every move takes water from one store and gives it to another or to an
// outflow, so the five contents, the input, the evapotranspiration and the
// outflow balance to round-off; each store stays within [0, capacity].
#include <algorithm>
#include <cmath>

#include "hydromet/conceptual_models.hpp"

namespace zavro {

namespace {

// content / capacity; a store without capacity counts as full.
double fullness(double content, double capacity) { return capacity > 0.0 ? content / capacity : 1.0; }

// Puts `amount` (mm) into the store up to its capacity; returns what did not fit.
double fill(double& content, double capacity, double amount) {
    const double room = std::max(capacity - content, 0.0);
    const double taken = std::min(amount, room);
    content += taken;
    return amount - taken;
}

}  // namespace

void sacramento_soil_moisture_step(sacramento_basin& b, double& et, double input, double& extra) {
    const double EP = et, x = input;
    const double UTM = b.uztwm, UFM = b.uzfwm, LTM = b.lztwm, LSM = b.lzfsm, LPM = b.lzfpm;
    double UTC = b.uztwc, UFC = b.uzfwc, LTC = b.lztwc, LSC = b.lzfsc, LPC = b.lzfpc;
    const double S0 = UTC + UFC + LTC + LSC + LPC;

    // Upper-zone evapotranspiration; the lower zone gives none.
    double E1 = UTM > 0.0 ? EP * UTC / UTM : 0.0, E2 = 0.0;
    UTC -= E1;
    if (UTC < 0.0 || UTM <= 0.0) {
        E1 = b.uztwc;
        UTC = 0.0;
        E2 = std::min(std::max(EP - E1, 0.0), UFC);
        UFC -= E2;
    }

    // Upper zone: free water above the tension store's relative level is shared out.
    if (UTM + UFM > 0.0 && fullness(UFC, UFM) > fullness(UTC, UTM)) {
        const double r = (UTC + UFC) / (UTM + UFM);
        UTC = r * UTM;
        UFC = r * UFM;
    }

    // Lower zone: free water (less `saved`) above the tension store's level refills it.
    const double free_capacity = LPM + LSM + LTM - b.saved;
    if (LTM > 0.0 && free_capacity > 0.0) {
        const double T = LTC / LTM;
        const double L = (LPC + LSC + LTC - b.saved) / free_capacity;
        if (L > T) {
            const double D = std::min((L - T) * LTM, LSC + LPC);
            LTC += D;
            LSC -= D;
            if (LSC < 0.0) {
                LPC += LSC;
                LSC = 0.0;
            }
        }
    }

    // Input: the tension store first, the excess (TWX) through the free water.
    double TWX = x - (UTM - UTC);
    if (TWX < 0.0) {
        UTC += x;
        TWX = 0.0;
    } else {
        UTC = UTM;
    }

    const int n = static_cast<int>((TWX + UFC) / 5.0 + 1.00001);
    const double d = 1.0 / n;
    const double PINC = TWX * d;
    const double DUZ = 1.0 - std::pow(1.0 - b.uzk, d);
    const double DLZP = 1.0 - std::pow(1.0 - b.lzpk, d);
    const double DLZS = 1.0 - std::pow(1.0 - b.lzsk, d);
    const double lower_capacity = LPM + LSM + LTM;
    double baseflow = 0.0, interflow = 0.0, runoff = 0.0;

    for (int i = 0; i < n; ++i) {
        const double from_primary = DLZP * LPC, from_supplemental = DLZS * LSC;
        LPC -= from_primary;
        LSC -= from_supplemental;
        baseflow += from_primary + from_supplemental;

        // A tiny increment reaching nearly empty free water just stays there
        // (when the store has room for it).
        if (PINC + UFC <= 0.01 && UFM - UFC >= PINC) {
            UFC += PINC;
            continue;
        }

        // Percolation demand grows with the lower zone's deficit; the deficit
        // is kept in [0, 1] so a fractional exponent always has a real value.
        double DEFR = lower_capacity > 0.0 ? ((LPM - LPC) + (LSM - LSC) + (LTM - LTC)) / lower_capacity : 0.0;
        DEFR = std::clamp(DEFR, 0.0, 1.0);
        double PERC = UFM > 0.0 ? (1.0 + b.zperc * std::pow(DEFR, b.rexp)) * d * b.base_percolation * UFC / UFM : 0.0;
        PERC = std::clamp(PERC, 0.0, UFC);
        UFC -= PERC;
        // The lower zone takes no more than its room; the rest stays free water.
        const double CHECK = LPC + LSC + LTC + PERC - lower_capacity;
        if (CHECK > 0.0) {
            const double back = std::min(CHECK, PERC);
            PERC -= back;
            UFC += back;
        }
        const double I = DUZ * UFC;
        UFC -= I;
        interflow += I;

        // Split of the percolation: tension store first, then the free stores.
        const double PT = PERC * (1.0 - b.pfree);
        double PF = fill(LTC, LTM, PT) + PERC * b.pfree;
        if (PF > 0.0) {
            const double deficit_p = 1.0 - fullness(LPC, LPM), deficit_s = 1.0 - fullness(LSC, LSM);
            double FP = LPM / std::max(LPM + LSM, 1e-300);
            if (deficit_p + deficit_s > 0.0 && LPM + LSM > 0.0)
                FP = 2.0 * (LPM / (LPM + LSM)) * deficit_p / (deficit_p + deficit_s);
            FP = std::clamp(FP, 0.0, 1.0);
            const double PS = PF - FP * PF;
            double left = fill(LSC, LSM, PS) + FP * PF;
            // Whatever the primary store cannot hold goes back to the others,
            // which the room check above guarantees can take it.
            left = fill(LPC, LPM, left);
            left = fill(LTC, LTM, left);
            left = fill(LSC, LSM, left);
            LPC += left;  // only round-off remains here
        }

        if (PINC > 0.0) {
            if (UFM - UFC > PINC) {
                UFC += PINC;
            } else {
                runoff += PINC - (UFM - UFC);
                UFC = UFM;
            }
        }
    }

    b.uztwc = UTC;
    b.uzfwc = UFC;
    b.lztwc = LTC;
    b.lzfsc = LSC;
    b.lzfpc = LPC;
    b.outflow = runoff + baseflow + interflow;
    et = E1 + E2;
    extra = 0.0;
    const double S1 = UTC + UFC + LTC + LSC + LPC;
    b.residual += (S0 - S1) + x - (E1 + E2) - b.outflow;
}

}  // namespace zavro
