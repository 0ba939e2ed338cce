// A reduced spectrum and its files: a 1-D FITS spectrum (cfitsio) with its
// frequency axis and an alternate LSR velocity axis, and CSV. Every file is
// written under a temporary name beside it and renamed when whole: an
// interrupted write never leaves a file that looks whole. No Qt.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "VelocityAxis.h"

namespace kelvo {

struct ReducedSpectrum {
    FrequencyAxis Axis;               // the sky (topocentric) frequencies
    double RestHz = 0.0;
    VelocityConvention Convention = VelocityConvention::Radio;
    double LsrCorrectionKms = 0.0;    // at the spectrum's instant, toward its direction
    std::vector<double> TemperatureK; // a channel each, lowest frequency first
    std::vector<bool> Flagged;        // never in a fit or an average; NaN in FITS
    std::optional<double> StartUt;    // the first sample's instant (Julian Date of UT)
    double ExposureS = 0.0;
    std::optional<double> TsysK, TrxK;
    std::string Object, Telescope = "kelvo";
    std::optional<double> RaDeg, DecDeg, GlonDeg, GlatDeg, AzimuthDeg, ElevationDeg;
    std::optional<double> SiteLatitudeDeg, SiteLongitudeEastDeg, SiteHeightM;
    bool Simulated = false;
    // The velocity of every channel (km/s, LSR, the convention).
    std::vector<double> Velocities() const {
        return VelocityAxis(Axis, RestHz, LsrCorrectionKms, Convention);
    }
};

// Writes s as a 1-D FITS spectrum at path: BUNIT 'K'; CTYPE1 'FREQ' (Hz,
// the reference pixel N/2 + 1 exact); SPECSYS 'TOPOCENT'; RESTFRQ; the
// alternate axis V in LSR velocity (CTYPE1V 'VRAD', 'VOPT-F2W' or
// 'VELO-F2V', m/s, SPECSYSV 'LSRK'); DATE-OBS, EXPOSURE, TSYS, OBJECT,
// RA/DEC, GLON/GLAT, AZIMUTH/ELEVATIO, TELESCOP, SITELAT/SITELONG/SITEELEV,
// MJD-OBS beside DATE-OBS.
// False with the reason.
bool WriteFitsSpectrum(const std::string& path, const ReducedSpectrum& s, std::string& why);

// A row of a single-dish table: an integration calibrated on its own
// (topocentric) channels.
struct TableRow {
    std::vector<float> TemperatureK;  // NaN where flagged
    double LsrCorrectionKms = 0.0, ExposureS = 0.0;
    std::optional<double> TsysK, StartUt, AzimuthDeg, ElevationDeg;
};

// Writes the rows as a single-dish FITS table at path (the SDFITS
// convention: an empty primary array and a binary table EXTNAME 'SINGLE
// DISH', one row an integration): DATA (K), TSYS, EXPOSURE, DATE-OBS,
// OBJECT, CRVAL1/CDELT1/CRPIX1 and CTYPE1 'FREQ-OBS' (s's axis, the
// reference pixel N/2 + 1), RESTFREQ, VELDEF ('RADI-LSR', 'OPTI-LSR' or
// 'RELA-LSR'), VFRAME (m/s, the LSR relative to the site: minus the row's
// correction), AZIMUTH, ELEVATIO; the site and the telescope in the
// table's header. False with the reason.
bool WriteSdfits(const std::string& path, const ReducedSpectrum& s, const std::vector<TableRow>& rows,
                 std::string& why);

// Writes s as CSV: channel,frequency_hz,velocity_kms,temperature_k,flag.
bool WriteCsvSpectrum(const std::string& path, const ReducedSpectrum& s, std::string& why);

// Writes text to path through a temporary file beside it, renamed when
// whole; false with the reason (the temporary removed).
bool WriteWhole(const std::string& path, const std::string& text, std::string& why);

}  // namespace kelvo
