// Calibration of spectra to kelvins: the Y factor of a hot load over cold
// sky gives the receiver's temperature and its gain per channel; position
// switching (on - off) / off scales a difference by the system
// temperature. No Qt.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kelvo {

// The ambient load (the ground, an absorber) and cold sky at 1.4 GHz, K.
inline constexpr double AmbientLoadK = 290.0;
inline constexpr double ColdSkyK = 10.0;

// A hot/cold calibration.
struct HotCold {
    double Y = 0.0;            // the band's hot power over its cold power
    double TrxK = 0.0;         // the receiver's temperature
    double HotK = AmbientLoadK, ColdK = ColdSkyK;
    std::vector<double> Gain;  // power per kelvin of every channel, smoothed
    double GainErrRel = 0.0;   // the smoothed gain's 1-sigma error, relative (a scale error of a line)
};

// The calibration of the hot and cold spectra (power per channel, the same
// channels; flagged channels never enter it) with loads of hotK and coldK
// kelvins: Y = sum(hot) / sum(cold) over the usable channels, T_rx =
// (T_hot - Y T_cold) / (Y - 1) (Kraus, Radio Astronomy, 2nd ed., 7-2), the
// gain per channel (hot - cold) / (T_hot - T_cold) smoothed by a
// quadratic fitted over smoothChannels about each channel (the ratio of
// two noisy spectra adds their noise; the passband's shape is kept). None with the reason in why: Y <= 1 (the load no hotter
// than the sky), hotK <= coldK, spectra of different lengths or nothing
// usable.
std::optional<HotCold> HotColdOf(const std::vector<double>& hot, const std::vector<double>& cold,
                                 const std::vector<bool>& flagged, double hotK, double coldK,
                                 int smoothChannels, std::string& why);

// A spectrum's antenna temperature (K) per channel: power / gain - T_rx.
std::vector<double> TemperatureOf(const std::vector<double>& power, const HotCold& calibration);

// The system temperature (K) of a spectrum: its band power over the gain,
// the mean over usable channels.
double SystemTemperatureOf(const std::vector<double>& power, const HotCold& calibration,
                           const std::vector<bool>& flagged);

// A calibration kept for later observations (calibration.json in the
// station's folder): when it was made and the band it holds.
struct KeptCalibration {
    HotCold Value;
    double MadeUt = 0.0;         // Julian Date of UT
    double CentreHz = 0.0, RateHz = 0.0;
    int Channels = 0;
};

// The JSON text of a kept calibration, and back (none with the reason).
std::string KeptCalibrationJson(const KeptCalibration& kept);
std::optional<KeptCalibration> ParseKeptCalibration(const std::string& text, std::string& why);

// Whether kept serves a spectrum of channels at centreHz and rateHz at the
// instant ut when it may be at most maxAgeDays old; the reason when not.
std::optional<std::string> KeptCalibrationProblem(const KeptCalibration& kept, int channels,
                                                  double centreHz, double rateHz, double ut,
                                                  double maxAgeDays);

// Position switching: T = T_sys (on - off) / off per channel, T_sys in K.
std::vector<double> OnOffTemperature(const std::vector<double>& on, const std::vector<double>& off,
                                     double tsysK);

}  // namespace kelvo
