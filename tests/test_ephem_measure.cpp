// kelvo-ephem --spectrum as a program against the simulated sky
// (driver=kelvosky, found in the build tree without a setting) and SigMF
// recordings: SoapySDR itself lists the module; an injected overflow is
// counted and shortens the exposure; a receiver that stops ends the
// integration under way as incomplete and the run with status 6; a module
// of another ABI is said, not taken for an empty list; bad recordings and
// options are refused with the reason.
#include <QProcess>
#include <QProcessEnvironment>
#include <nlohmann/json.hpp>

#include "WindowFixture.h"

namespace {

struct SpectrumRun {
    int Status;
    QString Out, Err;
};

SpectrumRun Spectrum(const std::filesystem::path& folder, const QStringList& args,
             const std::map<QString, QString>& extra = {}) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& [k, v] : extra) env.insert(k, v);
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(QString::fromStdString(folder.string()));
    p.start(KELVO_EPHEM, QStringList{"--spectrum"} + args);
    p.waitForFinished(50000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

std::vector<nlohmann::json> Lines(const QString& out) {
    std::vector<nlohmann::json> lines;
    for (const QString& l : out.split('\n', Qt::SkipEmptyParts))
        lines.push_back(nlohmann::json::parse(l.toStdString()));
    return lines;
}

}  // namespace

TEST_F(WindowTest, SoapySdrListsTheSimulatedSky) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("SOAPY_SDR_PLUGIN_PATH", KELVO_SOAPY_MODULE_DIR);
    p.setProcessEnvironment(env);
    p.start("SoapySDRUtil", {"--find=driver=kelvosky"});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(out.contains("driver = kelvosky")) << out.toStdString();
    EXPECT_TRUE(out.contains("SIMULATED")) << out.toStdString();
}

// The sky's spectrum: the JSON the scripts rely on, labelled simulated; the
// band's power near the receiver's 50 K plus the sky's few kelvins (1e-3 a
// kelvin at 0 dB); the 21 cm line above the continuum toward l = 30.
TEST_F(WindowTest, SpectrumOfTheSimulatedSkyAsJson) {
    // (Without the ground's spill: l = 30, b = 0 sets at 50 N, and the test
    // runs at any hour.)
    const SpectrumRun r = Spectrum(dir_.path(), {"soapy:driver=kelvosky,l=30,b=0,ground_k=0", "--channels", "512",
                                         "--duration", "1", "--json"});
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    const nlohmann::json j = nlohmann::json::parse(r.Out.toStdString());
    for (const char* key : {"frequency_hz", "power", "channels", "spectra", "samples", "exposure_s",
                            "overflows", "dropped_samples", "start_ut", "sample_rate_hz",
                            "center_frequency_hz", "simulated"})
        EXPECT_TRUE(j.contains(key)) << key;
    EXPECT_EQ(j["channels"], 512);
    EXPECT_EQ(j["power"].size(), 512u);
    EXPECT_TRUE(j["simulated"].get<bool>());
    EXPECT_LT(j["frequency_hz"][0].get<double>(), j["frequency_hz"][511].get<double>());
    EXPECT_EQ(j["samples"].get<long long>(), j["spectra"].get<long long>() * 512);
    EXPECT_DOUBLE_EQ(j["exposure_s"].get<double>(), j["samples"].get<double>() / 2.4e6);
    std::vector<double> p = j["power"].get<std::vector<double>>();
    std::vector<double> sorted = p;
    std::sort(sorted.begin(), sorted.end());
    const double continuum = sorted[sorted.size() / 4];
    EXPECT_NEAR(continuum, 0.055, 0.01);
    EXPECT_GT(sorted.back(), continuum + 0.03);  // the line: tens of kelvins
}

// Every tenth read overflows: counted, each block under way dropped, and
// the exposure short of what the same time gives without overflows.
TEST_F(WindowTest, SpectrumCountsAnInjectedOverflow) {
    const SpectrumRun r = Spectrum(dir_.path(), {"soapy:driver=kelvosky,overflow_every=10", "--channels",
                                         "1024", "--duration", "2", "--json"});
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    const nlohmann::json j = nlohmann::json::parse(r.Out.toStdString());
    EXPECT_GT(j["overflows"].get<long long>(), 10);
    // Against the same time without overflows: a tenth of the reads lost.
    const SpectrumRun clean = Spectrum(dir_.path(), {"soapy:driver=kelvosky", "--channels", "1024",
                                                     "--duration", "2", "--json"});
    ASSERT_EQ(clean.Status, 0) << clean.Err.toStdString();
    const nlohmann::json c = nlohmann::json::parse(clean.Out.toStdString());
    EXPECT_EQ(c["overflows"], 0);
    EXPECT_LT(j["exposure_s"].get<double>(), 0.95 * c["exposure_s"].get<double>());
    EXPECT_TRUE(r.Err.contains("overflows")) << r.Err.toStdString();
}

// A receiver that stops after a second: the integration under way ends as
// incomplete, the reason is said, the status is 6.
TEST_F(WindowTest, SpectrumOfAReceiverThatStops) {
    const SpectrumRun r = Spectrum(dir_.path(), {"soapy:driver=kelvosky,stop_after=1.2", "--channels",
                                         "1024", "--integration", "0.5", "--duration", "6",
                                         "--each"});
    EXPECT_EQ(r.Status, 6) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains("stopped delivering")) << r.Err.toStdString();
    const std::vector<nlohmann::json> lines = Lines(r.Out);
    ASSERT_GE(lines.size(), 2u) << r.Out.toStdString();
    EXPECT_TRUE(lines.front()["complete"].get<bool>());
    EXPECT_FALSE(lines.back()["complete"].get<bool>());
}

// A module built for another SoapySDR ABI is said as such.
TEST_F(WindowTest, SpectrumSaysAModuleOfAnotherAbi) {
    const SpectrumRun r = Spectrum(dir_.path(), {"soapy:driver=kelvosky", "--duration", "1"},
                           {{"KELVO_SOAPY_MODULE", KELVO_WRONG_ABI_MODULE}});
    EXPECT_EQ(r.Status, 2);
    EXPECT_TRUE(r.Err.contains("ABI")) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains("SoapySDRUtil --find")) << r.Err.toStdString();
}

// A recording read back; bad recordings and options refused.
TEST_F(WindowTest, SpectrumOfRecordingsAndItsRefusals) {
    // A tone a quarter of the band above the centre, cf32 at 1 MHz.
    std::string data;
    for (int i = 0; i < 64 * 256; ++i) {
        const float v[2] = {static_cast<float>(std::cos(2 * M_PI * 0.25 * i)),
                            static_cast<float>(std::sin(2 * M_PI * 0.25 * i))};
        data.append(reinterpret_cast<const char*>(v), sizeof v);
    }
    Write("tone.sigmf-data", data);
    Write("tone.sigmf-meta", R"({"global":{"core:datatype":"cf32_le","core:sample_rate":1e6},)"
                             R"("captures":[{"core:sample_start":0,"core:frequency":1.42e9,)"
                             R"("core:datetime":"2026-12-13T18:00:00Z"}]})");
    const SpectrumRun r = Spectrum(dir_.path(), {"tone.sigmf-meta", "--channels", "256", "--json"});
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    const nlohmann::json j = nlohmann::json::parse(r.Out.toStdString());
    const std::vector<double> p = j["power"].get<std::vector<double>>();
    const std::size_t peak = static_cast<std::size_t>(std::max_element(p.begin(), p.end()) - p.begin());
    EXPECT_EQ(peak, 128u + 64u);
    EXPECT_DOUBLE_EQ(j["frequency_hz"][peak].get<double>(), 1.42e9 + 0.25e6);
    EXPECT_FALSE(j["simulated"].get<bool>());
    EXPECT_EQ(j["spectra"], 64);
    EXPECT_EQ(j["start_ut"], "2026-12-13T18:00:00Z");  // the recording's own start

    Write("short.sigmf-data", std::string(12, '\0'));
    Write("short.sigmf-meta", R"({"global":{"core:datatype":"cf32_le","core:sample_rate":1e6}})");
    Write("nodata.sigmf-meta", R"({"global":{"core:datatype":"cf32_le","core:sample_rate":1e6}})");
    const struct {
        QStringList Args;
        const char* Says;
    } refused[] = {
        {{"short.sigmf-meta"}, "not a whole number of cf32_le samples"},
        {{"nodata.sigmf-meta"}, "missing"},
        {{"tone.sigmf-meta", "--channels", "8"}, "--channels takes a whole number from 16"},
        {{"tone.sigmf-meta", "--window", "kaiser"}, "--window takes hann"},
        {{"soapy:driver=nosuchradio"}, "SoapySDRUtil --find"},
        {{"tone.sigmf-meta", "--source", "Sun"}, "--spectrum measures its input"},
    };
    for (const auto& k : refused) {
        const SpectrumRun bad = Spectrum(dir_.path(), k.Args);
        EXPECT_EQ(bad.Status, 2) << k.Args.join(' ').toStdString() << bad.Err.toStdString();
        EXPECT_TRUE(bad.Err.contains(k.Says)) << bad.Err.toStdString();
        EXPECT_TRUE(bad.Out.isEmpty());
    }
}
