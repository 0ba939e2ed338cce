/*
 * Writes a reduced spectrum as a FITS image, as an SDFITS binary table and as CSV, and any text
 * whole. Each product goes first to a temporary file beside its path and is renamed into place
 * only when complete, so path never holds a half-written file. The FITS writers hold one mutex
 * around cfitsio and pass a single status through every call, HeaderKeys included; cfitsio
 * routines do nothing once it is nonzero, so the first error is the one reported. Both end in
 * Finished, which adds checksums, closes, then renames or removes. A failure returns false with
 * the reason in why, naming the target path.
 */
#include "ProfileFiles.h"

#include <fitsio.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>

#include "Instants.h"

namespace kelvo {

namespace {

// The temporary name beside path (the same folder: the rename stays on one
// file system).
std::string Temporary(const std::string& path) {
    // The process id keeps separate processes writing one path apart, e.g. "x.fits" becomes
    // "x.fits.partial-4123".
    return path + ".partial-" + std::to_string(::getpid());
}

// The rename replaces any file already at to; on failure the temporary is removed, and why names
// the target, not the temporary.
bool Renamed(const std::string& from, const std::string& to, std::string& why) {
    std::error_code error;
    std::filesystem::rename(from, to, error);
    if (!error) return true;
    why = to + ": cannot be written (" + error.message() + ")";
    std::filesystem::remove(from, error);
    return false;
}

// One FITS file written at a time: sessions reduce off their thread, and
// cfitsio's shared state is not guarded in every build.
std::mutex fitsWriting;

// cfitsio's words for status.
std::string FitsText(int status) {
    // The buffer is zeroed so the text ends even if cfitsio writes nothing.
    char text[FLEN_STATUS] = {};
    fits_get_errstatus(status, text);
    return text;
}

// The keys of the header under way (cfitsio's status kept through them).
struct HeaderKeys {
    fitsfile* f;
    // A reference to the writer's own status, so each key reads and sets the same variable as the
    // calls around it.
    int& status;
    void Text(const char* key, const std::string& value, const char* comment) const {
        fits_update_key(f, TSTRING, key, const_cast<char*>(value.c_str()), comment, &status);
    }
    void Number(const char* key, double value, const char* comment) const {
        // Negative decimals make cfitsio write the value in G format with 15 significant digits.
        fits_update_key_dbl(f, key, value, -15, comment, &status);
    }
};

// A FITS file written under temporary finished: its checksums, closed,
// renamed to path when whole (status: cfitsio's so far); else removed, the
// reason in why.
bool Finished(fitsfile* f, int status, const std::string& temporary, const std::string& path, std::string& why) {
    // Closing uses its own zeroed status so the close runs after an earlier error and its own
    // failure shows separately.
    fits_write_chksum(f, &status);
    int closing = 0;
    fits_close_file(f, &closing);
    if (status || closing) {
        // An earlier error is reported in preference to one from closing.
        why = path + ": cannot be written (" + FitsText(status ? status : closing) + ")";
        std::error_code error;
        // The temporary may not exist if creating it failed.
        if (std::filesystem::is_regular_file(temporary, error)) std::filesystem::remove(temporary, error);
        return false;
    }
    return Renamed(temporary, path, why);
}

}  // namespace

bool WriteWhole(const std::string& path, const std::string& text, std::string& why) {
    const std::string temporary = Temporary(path);
    std::FILE* f = std::fopen(temporary.c_str(), "wb");
    if (!f) {
        why = path + ": cannot be written (" + std::strerror(errno) + ")";
        return false;
    }
    // errno is cleared so a value left by earlier calls is not blamed; saved before fclose can
    // change it; EIO stands in when no call set it.
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fflush(f) == 0;
    const int saved = errno;
    // fclose runs even when writing failed, so the handle is always released.
    if (std::fclose(f) != 0 || !written) {
        why = path + ": cannot be written (" + std::strerror(saved ? saved : (errno ? errno : EIO)) + ")";
        std::remove(temporary.c_str());
        return false;
    }
    return Renamed(temporary, path, why);
}

bool WriteFitsSpectrum(const std::string& path, const ReducedSpectrum& s, std::string& why) {
    const long n = s.Axis.Channels;
    // Needs a positive channel count and a temperature per channel; Flagged may be shorter, its
    // missing entries reading as unflagged.
    if (n <= 0 || static_cast<long>(s.TemperatureK.size()) != n) {
        why = "no spectrum to write";
        return false;
    }
    const std::string temporary = Temporary(path);
    std::error_code error;
    // fits_create_file fails on an existing file, so a leftover temporary is cleared first.
    if (std::filesystem::is_regular_file(temporary, error)) std::filesystem::remove(temporary, error);  // (a run cut short)
    // Held from creation until Finished returns at the end of the function.
    const std::lock_guard<std::mutex> one(fitsWriting);
    fitsfile* f = nullptr;
    int status = 0;
    fits_create_file(&f, temporary.c_str(), &status);
    long axes[1] = {n};
    fits_create_img(f, FLOAT_IMG, 1, axes, &status);
    std::vector<float> data(static_cast<std::size_t>(n));
    for (long k = 0; k < n; ++k) {
        const bool flagged = static_cast<std::size_t>(k) < s.Flagged.size() && s.Flagged[static_cast<std::size_t>(k)];
        // Flagged channels become NaN, which FITS readers treat as blank.
        data[static_cast<std::size_t>(k)] = flagged ? std::numeric_limits<float>::quiet_NaN()
                                                    : static_cast<float>(s.TemperatureK[static_cast<std::size_t>(k)]);
    }
    fits_write_img(f, TFLOAT, 1, n, data.data(), &status);
    const HeaderKeys keys{f, status};
    keys.Text("BUNIT", "K", "antenna temperature");
    keys.Text("CTYPE1", "FREQ", "sky frequency");
    keys.Text("CUNIT1", "Hz", "");
    const double ref = s.Axis.ReferencePixel();
    keys.Number("CRPIX1", ref, "1-based: the centre channel");
    keys.Number("CRVAL1", s.Axis.CentreHz, "Hz at CRPIX1");
    keys.Number("CDELT1", s.Axis.StepHz, "Hz per channel");
    keys.Text("SPECSYS", "TOPOCENT", "the frequencies as received at the site");
    keys.Text("SSYSOBS", "TOPOCENT", "");
    keys.Number("RESTFRQ", s.RestHz, "Hz, the line's rest frequency");
    // The alternate axis: LSR velocity in the convention, linear about the
    // reference pixel (exact for the radio convention).
    const double v0 = LsrVelocityKms(s.RestHz, s.Axis.CentreHz, s.LsrCorrectionKms, s.Convention) * 1e3;
    const double v1 = LsrVelocityKms(s.RestHz, s.Axis.CentreHz + s.Axis.StepHz, s.LsrCorrectionKms, s.Convention) * 1e3;
    keys.Text("CTYPE1V", VelocityAxisType(s.Convention), VelocityConventionName(s.Convention));
    keys.Text("CUNIT1V", "m/s", "");
    keys.Number("CRPIX1V", ref, "");
    keys.Number("CRVAL1V", v0, "m/s at CRPIX1V, LSRK");
    keys.Number("CDELT1V", v1 - v0, "m/s per channel at CRPIX1V");
    keys.Text("SPECSYSV", "LSRK", "kinematic local standard of rest");
    keys.Number("RESTFRQV", s.RestHz, "Hz");
    // The negated LSR correction in m/s: a correction of 12.5 km/s is written as -12500.
    keys.Number("VELOSYS", -s.LsrCorrectionKms * 1e3, "m/s, the site relative to the LSRK");
    if (s.StartUt) {
        keys.Text("DATE-OBS", IsoText(*s.StartUt), "UT of the first sample");
        // MJD is the Julian Date less 2400000.5.
        keys.Number("MJD-OBS", *s.StartUt - 2400000.5, "");
    }
    keys.Number("EXPOSURE", s.ExposureS, "s");
    if (s.TsysK) keys.Number("TSYS", *s.TsysK, "K, system temperature");
    if (s.TrxK) keys.Number("TRX", *s.TrxK, "K, receiver temperature");
    if (!s.Object.empty()) keys.Text("OBJECT", s.Object, "");
    keys.Text("TELESCOP", s.Telescope, "");
    if (s.RaDeg) keys.Number("RA", *s.RaDeg, "deg, ICRS");
    if (s.DecDeg) keys.Number("DEC", *s.DecDeg, "deg, ICRS");
    if (s.RaDeg && s.DecDeg) {
        keys.Text("RADESYS", "ICRS", "");
        keys.Number("EQUINOX", 2000.0, "");
    }
    if (s.GlonDeg) keys.Number("GLON", *s.GlonDeg, "deg");
    if (s.GlatDeg) keys.Number("GLAT", *s.GlatDeg, "deg");
    if (s.AzimuthDeg) keys.Number("AZIMUTH", *s.AzimuthDeg, "deg, east of north");
    if (s.ElevationDeg) keys.Number("ELEVATIO", *s.ElevationDeg, "deg");
    if (s.SiteLatitudeDeg) keys.Number("SITELAT", *s.SiteLatitudeDeg, "deg north");
    if (s.SiteLongitudeEastDeg) keys.Number("SITELONG", *s.SiteLongitudeEastDeg, "deg east");
    if (s.SiteHeightM) keys.Number("SITEELEV", *s.SiteHeightM, "m");
    if (s.Simulated) fits_write_comment(f, "SIMULATED: made from the simulated sky", &status);
    // Adds the DATE key: when the file was written.
    fits_write_date(f, &status);
    return Finished(f, status, temporary, path, why);
}

bool WriteSdfits(const std::string& path, const ReducedSpectrum& s, const std::vector<TableRow>& rows,
                 std::string& why) {
    const long n = s.Axis.Channels;
    // Every row must carry n channels because the DATA column has a fixed width.
    if (n <= 0 || rows.empty()) {
        why = "no integration to write";
        return false;
    }
    for (const TableRow& row : rows)
        if (static_cast<long>(row.TemperatureK.size()) != n) {
            why = "the rows differ in channels";
            return false;
        }
    const std::string temporary = Temporary(path);
    std::error_code error;
    if (std::filesystem::is_regular_file(temporary, error)) std::filesystem::remove(temporary, error);
    const std::lock_guard<std::mutex> one(fitsWriting);
    fitsfile* f = nullptr;
    int status = 0;
    fits_create_file(&f, temporary.c_str(), &status);
    // An empty primary HDU; the data lives in the SINGLE DISH binary table that follows.
    fits_create_img(f, BYTE_IMG, 0, nullptr, &status);
    // n single-precision floats per row, e.g. 1024 channels give "1024E".
    const std::string data = std::to_string(n) + "E";
    // names, forms and units are parallel, and the row loop writes by their 1-based positions, so
    // a column added here shifts those numbers.
    const char* names[] = {"OBJECT",   "DATE-OBS", "EXPOSURE", "TSYS",    "CRVAL1",   "CDELT1",   "CRPIX1",
                           "CTYPE1",   "RESTFREQ", "VELDEF",   "VFRAME",  "AZIMUTH",  "ELEVATIO", "DATA"};
    const char* forms[] = {"32A", "24A", "1D", "1D", "1D", "1D", "1D", "8A", "1D", "8A", "1D", "1D", "1D",
                           data.c_str()};
    const char* units[] = {"", "", "s", "K", "Hz", "Hz", "", "", "Hz", "", "m/s", "deg", "deg", "K"};
    constexpr int columns = 14;
    fits_create_tbl(f, BINARY_TBL, 0, columns, const_cast<char**>(names), const_cast<char**>(forms),
                    const_cast<char**>(units), "SINGLE DISH", &status);
    const HeaderKeys keys{f, status};
    keys.Text("TELESCOP", s.Telescope, "");
    keys.Number("SDFITVER", 1.0, "");
    if (s.SiteLatitudeDeg) keys.Number("SITELAT", *s.SiteLatitudeDeg, "deg north");
    if (s.SiteLongitudeEastDeg) keys.Number("SITELONG", *s.SiteLongitudeEastDeg, "deg east");
    if (s.SiteHeightM) keys.Number("SITEELEV", *s.SiteHeightM, "m");
    if (s.RaDeg) keys.Number("RA", *s.RaDeg, "deg, ICRS");
    if (s.DecDeg) keys.Number("DEC", *s.DecDeg, "deg, ICRS");
    keys.Text("SPECSYS", "TOPOCENT", "DATA on the site's frequencies");
    if (s.Simulated) fits_write_comment(f, "SIMULATED: made from the simulated sky", &status);
    // E.g. the radio convention gives "RADI-LSR"; any convention but radio or optical is written
    // as RELA.
    const std::string veldef = std::string(s.Convention == VelocityConvention::Radio     ? "RADI"
                                           : s.Convention == VelocityConvention::Optical ? "OPTI"
                                                                                         : "RELA") + "-LSR";
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Rows are numbered from 1, and writing stops at the first error.
    for (std::size_t i = 0; i < rows.size() && !status; ++i) {
        const TableRow& row = rows[i];
        const LONGLONG r = static_cast<LONGLONG>(i) + 1;
        auto str = [&](int column, const std::string& value) {
            // TSTRING takes an array of char pointers, hence the pointer to one.
            char* p = const_cast<char*>(value.c_str());
            fits_write_col(f, TSTRING, column, r, 1, 1, &p, &status);
        };
        auto dbl = [&](int column, double value) {
            fits_write_col(f, TDOUBLE, column, r, 1, 1, &value, &status);
        };
        // Cut to 32 characters to fit the "32A" column.
        str(1, s.Object.substr(0, 32));
        str(2, row.StartUt ? IsoText(*row.StartUt) : std::string());
        dbl(3, row.ExposureS);
        // Missing values go in as NaN.
        dbl(4, row.TsysK.value_or(nan));
        dbl(5, s.Axis.CentreHz);
        dbl(6, s.Axis.StepHz);
        dbl(7, s.Axis.ReferencePixel());
        str(8, "FREQ-OBS");
        dbl(9, s.RestHz);
        str(10, veldef);
        dbl(11, -row.LsrCorrectionKms * 1e3);
        dbl(12, row.AzimuthDeg.value_or(nan));
        dbl(13, row.ElevationDeg.value_or(nan));
        // The row's float temperatures go in whole, n values starting at the row's first element.
        fits_write_col(f, TFLOAT, 14, r, 1, n, const_cast<float*>(row.TemperatureK.data()), &status);
    }
    return Finished(f, status, temporary, path, why);
}

bool WriteCsvSpectrum(const std::string& path, const ReducedSpectrum& s, std::string& why) {
    const std::vector<double> v = s.Velocities();
    std::string out = "channel,frequency_hz,velocity_kms,temperature_k,flag\n";
    char line[160];
    for (int k = 0; k < s.Axis.Channels; ++k) {
        const std::size_t i = static_cast<std::size_t>(k);
        const bool flagged = i < s.Flagged.size() && s.Flagged[i];
        // Frequency to three decimals of a hertz, velocity to five, temperature to six significant
        // digits, flag as 0 or 1.
        std::snprintf(line, sizeof line, "%d,%.3f,%.5f,%.6g,%d\n", k, s.Axis.At(k), v[i],
                      s.TemperatureK[i], flagged ? 1 : 0);
        out += line;
    }
    return WriteWhole(path, out, why);
}

}  // namespace kelvo
