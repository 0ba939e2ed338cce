/*
 * Turns a range of whole-millisecond instants into rows of text, a caller-chosen number of rows
 * per Append call, so memory stays flat however long the range is. The constructor counts the rows
 * and builds the source's sweep. When radio columns are asked, it also builds sweeps for the
 * source's place of date, the Sun and the Moon. If the main sweep fails, the constructor leaves a
 * problem text that stops every later Append. Each row takes its place from the sweep, may be
 * skipped below the lowest elevation, gets its times from IsoWriter and its radio columns from
 * RadioSkyOf. RangeProblem must accept the ask first, since the constructor divides by the step.
 */
#include "RangeRows.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "InstantReport.h"
#include "Instants.h"
#include "Text.h"
#include "Track.h"

namespace kelvo {

namespace {

// Writes exactly two digits, so v must lie in 0..99: hours, minutes, seconds, or the last two
// digits of a millisecond count.
void AppendTwoDigits(std::string& out, int v) {
    out += static_cast<char>('0' + v / 10);
    out += static_cast<char>('0' + v % 10);
}

// Timestamps as IsoText writes them, the date made once a day: the same
// whole milliseconds of the same day as ClockReadingOf takes.
constexpr long long kDayMs = 86400000;

// The zone's offset of the station's clock from UT at ut, in whole
// milliseconds.
long long ZoneOffsetMs(const ObservationState& state, double ut) {
    // Rounds the clock's offset from UT to whole milliseconds, e.g. a clock one hour ahead gives
    // 3600000, so that both time columns come from one rounding.
    return std::llround((ClockJulianDate(state, ut) - ut) * 86400000.0);
}

// Keeps the date text of the last day it wrote, so the Gregorian conversion and snprintf run once
// per day rather than once per row; start_ begins as NaN, which compares unequal to every day, so
// the first call always builds the date.
class IsoWriter {
public:
    void Append(std::string& out, double jd, char separator) { Append(out, jd, 0, separator); }
    // The instant jd shifted by offsetMs (a zone's whole seconds): both
    // columns of a row from one rounding of its milliseconds.
    void Append(std::string& out, double jd, long long offsetMs, char separator) {
        double start = 0.0;
        long long ms = 0;
        // The offset is added after the split, and the loops carry whole days, e.g. 23:59:59 UT
        // plus a one-hour offset gives 2600000 ms of the next day, written as 00:43:20.
        DayAndMilliseconds(jd, start, ms);
        ms += offsetMs;
        for (; ms < 0; ms += kDayMs) start -= 1.0;
        for (; ms >= kDayMs; ms -= kDayMs) start += 1.0;
        if (start != start_) {
            const ClockReading c = GregorianReadingOf(start);
            char date[32];
            std::snprintf(date, sizeof date, "%04d-%02d-%02d", c.Year, c.Month, c.Day);
            date_ = date;
            start_ = start;
        }
        out += date_;
        out += separator;
        AppendTwoDigits(out, static_cast<int>(ms / 3600000));
        out += ':';
        AppendTwoDigits(out, static_cast<int>(ms / 60000 % 60));
        out += ':';
        AppendTwoDigits(out, static_cast<int>(ms / 1000 % 60));
        // Milliseconds appear only when nonzero and always as three digits: 500 writes ".500", 7
        // writes ".007".
        if (const int milli = static_cast<int>(ms % 1000)) {
            out += '.';
            out += static_cast<char>('0' + milli / 100);
            AppendTwoDigits(out, milli % 100);
        }
    }

private:
    double start_ = NAN;
    std::string date_;
};

}  // namespace

// Sixteen columns, in the same order AppendRadioCsv writes them.
std::string RadioCsvHeader() {
    return "frequency_mhz,flux_density_jy,flux_scale,flux_epoch,hpbw_deg,antenna_temperature_k,"
           "snr,integration_for_snr5_s,sun_distance_deg,moon_distance_deg,geo_distance_deg,"
           "near_sun,rest_frequency_mhz,vlsr_kms,sky_frequency_mhz,sky_frequency_drift_hz_per_h";
}

namespace {

// The radio columns appended to out, each empty when there is none,
// without printf (AppendFixed, to_chars write the same).
void AppendRadioCsv(std::string& out, const RadioSky& r) {
    // An absent value (NaN, or an empty optional turned into NaN) leaves its column empty but
    // still writes the comma, so columns never shift.
    auto number = [&](double v, int places) {
        if (std::isfinite(v)) AppendFixed(out, v, places);
        out += ',';
    };
    number(r.FrequencyMhz, 9);
    number(r.Flux.Jy.value_or(NAN), 4);
    out += r.Flux.Scale;
    out += ',';
    number(r.Flux.EpochYear.value_or(NAN), 1);
    number(r.Dish.HpbwDeg, 6);
    number(r.Dish.AntennaTemperatureK, 6);
    number(r.Dish.Snr, 3);
    // (%.6g, as to_chars writes it without printf.)
    if (std::isfinite(r.Dish.IntegrationForSnr5S)) {
        char text[32];
        const auto written = std::to_chars(text, text + sizeof text, r.Dish.IntegrationForSnr5S,
                                           std::chars_format::general, 6);
        out.append(text, written.ptr);
    }
    out += ',';
    number(r.SunDistanceDeg, 6);
    number(r.MoonDistanceDeg, 6);
    number(r.GeoDistanceDeg, 6);
    out += r.NearSun ? "1," : "0,";
    number(r.RestFrequencyMhz, 9);
    number(r.VlsrKms, 3);
    number(r.SkyFrequencyMhz, 9);
    // The drift is the last column, so no comma follows it.
    if (std::isfinite(r.SkyFrequencyDriftHzPerH)) AppendFixed(out, r.SkyFrequencyDriftHzPerH, 2);
}

}  // namespace

std::string RadioCsv(const RadioSky& r) {
    std::string out;
    AppendRadioCsv(out, r);
    return out;
}

std::optional<Problem> RangeProblem(const RangeAsk& ask) {
    // The step is checked first because the row count below divides by it.
    if (ask.EveryMs <= 0) return Refusal("the step must be positive");
    if (ask.ToMs < ask.FromMs) return Refusal("the end lies before the start");
    // Counts both ends, e.g. from 0 to 3600000 every 60000 gives 61 rows.
    if ((ask.ToMs - ask.FromMs) / ask.EveryMs + 1 > kMostRows)
        return Refusal("the start, the end and the step make more than 1e9 rows");
    return std::nullopt;
}

RangeRows::RangeRows(const ObservationState& state, const RangeAsk& ask,
                     const ReceiverSettings& receiver, std::optional<OwnFlux> own)
    : state_(state), ask_(ask), receiver_(receiver), own_(std::move(own)),
      name_(NameAsUtf8(state.SourceName)) {
    // The last row is the last whole step at or before ToMs.
    count_ = (ask.ToMs - ask.FromMs) / ask.EveryMs + 1;
    // The request is built for the local clock reading of the first instant, and the sweeps take
    // all later instants from it.
    const ClockReading c =
        ClockReadingOf(ClockJulianDate(state_, JulianDateOfMilliseconds(ask.FromMs)));
    request_ = RequestFor(state_, InstantOf(c));
    const double step = ask.EveryMs / 86400000.0;
    // A planet's slow parts fitted over eight days (within 0.0001" of the
    // drivers, as the events take them); the Moon's day by day.
    sweep_.emplace(request_, step, state_.Kind == SourceKind::Planet ? 8.0 : 1.0);
    // Leaving here also skips the radio sweeps, and the set problem_ makes Append write nothing.
    if (!sweep_->Status().Usable) {
        problem_ = sweep_->Status().Detail;
        return;
    }
    // The radio columns from places of date: the source's, the Sun's and
    // the Moon's, each through a sweep.
    if (ask.Radio) {
        // The radio sweeps always work from places of date, whatever the state's own setting.
        ofDate_ = request_;
        ofDate_.OfDate = true;
        sunTerms_ = LoadTermsFor(state_.Terms, 0);
        sourceOfDate_.emplace(ofDate_, step);
        sun_.emplace(SunRequestOf(ofDate_, sunTerms_), step);
        moon_.emplace(MoonRequestOf(ofDate_), step);
        constexpr long long kHourMs = 3600000;
        // A ring of one slot per row of the hour, only when the step divides the hour and the ring
        // has at most 100000 slots (a step of at least 36 ms), e.g. 60 slots at one minute.
        if (ofDate_.Source.Kind == SourceKind::Fixstar && ask.EveryMs > 0 &&
            kHourMs % ask.EveryMs == 0 && kHourMs / ask.EveryMs <= 100000)
            lsrLater_.resize(static_cast<std::size_t>(kHourMs / ask.EveryMs));
    }
}

std::string RangeRows::Header() const {
    if (ask_.Format != RowFormat::Csv) return {};
    return "local_time,ut,azimuth_deg,elevation_deg,ra_deg,dec_deg,visible" +
           (ask_.Radio ? "," + RadioCsvHeader() : std::string()) + "\n";
}

bool RangeRows::Append(std::string& out, long long rows) {
    // A failed constructor leaves no usable sweep, so nothing may be computed.
    if (!problem_.empty()) return false;
    // The local time with a space in the plain lines; UT always with a T.
    const char separator = ask_.Format != RowFormat::Plain ? 'T' : ' ';
    // Shared by every RangeRows on this thread; the cached date is keyed by its day, so sharing
    // changes no output, and two writers keep the local and UT date caches apart.
    static thread_local IsoWriter localWriter, utWriter;
    std::string local, utText;
    Json row;
    for (; rows > 0 && next_ < count_; --rows, ++next_) {
        const double ut = JulianDateOfMilliseconds(ask_.FromMs + next_ * ask_.EveryMs);
        const Place p = sweep_->At(ut);
        // Written as a negated >= so that a NaN elevation is also left out.
        if (ask_.MinElevationDeg && !(p.ElevationDeg >= *ask_.MinElevationDeg)) continue;
        std::optional<RadioSky> sky;
        if (ask_.Radio) {
            // A fixed source's correction an hour on, kept for that row.
            std::optional<KnownLsr> known;
            if (!lsrLater_.empty()) {
                auto correction = [&](double at) {
                    return LsrTotalKms(ofDate_.Source.RaRad, ofDate_.Source.DecRad,
                                       ofDate_.Site, at, &slow_);
                };
                const long long n = static_cast<long long>(lsrLater_.size());
                // Slot next_ % n was filled n rows earlier with this row's correction if that row
                // was written; a skipped or first row finds another Row and computes it afresh.
                // Example with n = 60: row 0 stores row 60's value, which row 60 reads back.
                HourLater& kept = lsrLater_[static_cast<std::size_t>(next_ % n)];
                const double now = kept.Row == next_ ? kept.Kms : correction(ut);
                const long long laterMs = ask_.FromMs + (next_ + n) * ask_.EveryMs;
                kept = HourLater{next_ + n, correction(JulianDateOfMilliseconds(laterMs))};
                known = KnownLsr{now, kept.Kms};
            }
            // When the state already works with places of date, the main sweep's place serves;
            // otherwise the source's own of-date sweep supplies it.
            sky = RadioSkyOf(ofDate_, state_.OfDate ? p : sourceOfDate_->At(ut), sun_->At(ut),
                             moon_->At(ut), receiver_, name_, own_, &slow_,
                             known ? &*known : nullptr);
        }
        const bool visible = IsVisible(state_, p.AzimuthDeg, p.ElevationDeg);
        const double ra = Degrees(p.RaRad, true), dec = Degrees(p.DecRad, false);
        switch (ask_.Format) {
            case RowFormat::Csv:
                localWriter.Append(out, ut, ZoneOffsetMs(state_, ut), separator);
                out += ',';
                utWriter.Append(out, ut, 'T');
                out += "Z,";
                for (const double v : {Printed(p.AzimuthDeg, 6, 360.0), Printed(p.ElevationDeg, 6), Printed(ra, 6, 360.0),
                                       Printed(dec, 6)}) {
                    AppendFixed(out, v, 6);
                    out += ',';
                }
                out += visible ? '1' : '0';
                if (sky) {
                    out += ',';
                    AppendRadioCsv(out, *sky);
                }
                out += '\n';
                break;
            case RowFormat::JsonLines:
            {
                local.clear();
                localWriter.Append(local, ut, ZoneOffsetMs(state_, ut), separator);
                utText.clear();
                utWriter.Append(utText, ut, 'T');
                utText += 'Z';
                // One object for every row: its keys stay in their order.
                row["source"] = name_;
                row["local_time"] = local;
                row["ut"] = utText;
                row["azimuth_deg"] = p.AzimuthDeg;
                row["elevation_deg"] = p.ElevationDeg;
                row["ra_deg"] = ra;
                row["dec_deg"] = dec;
                row["visible"] = visible;
                if (sky) AddRadio(row, *sky);
                // The dump replaces invalid UTF-8 instead of throwing, so a badly encoded name
                // cannot stop the stream.
                out += row.dump(-1, ' ', false, Json::error_handler_t::replace);
                out += '\n';
                break;
            }
            case RowFormat::Plain:
                // The plain lines carry no radio columns even when they are asked.
                localWriter.Append(out, ut, ZoneOffsetMs(state_, ut), separator);
                out += "  ";
                utWriter.Append(out, ut, 'T');
                out += "Z  a=";
                AppendFixed(out, Printed(p.AzimuthDeg, 3, 360.0), 3, 7);
                out += "\u00b0  e=";
                AppendFixed(out, Printed(p.ElevationDeg, 3), 3, 7, true);
                out += "\u00b0  ra=";
                AppendFixed(out, Printed(ra, 5, 360.0), 5, 9);
                out += "\u00b0  dec=";
                AppendFixed(out, Printed(dec, 5), 5, 9, true);
                out += "\u00b0\n";
                break;
        }
    }
    // True while rows remain; rows filtered out still count, so a call may append fewer lines than
    // asked.
    return next_ < count_;
}

}  // namespace kelvo
