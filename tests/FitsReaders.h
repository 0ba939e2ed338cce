// What the field's own readers make of a FITS file of kelvo's: a script of
// tests/ (fits_check.py, sdfits_check.py: astropy, specutils) run on it,
// its JSON answer. A failure of the script fails the test with its words.
#pragma once

#include <gtest/gtest.h>

#include <QProcess>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

namespace kelvo::testing {

inline void ReadWithAstropy(const char* script, const std::filesystem::path& file, nlohmann::json& out) {
    QProcess check;
    check.start("/usr/bin/python3", {QString(KELVO_TEST_DATA_DIR "/../") + script, QString::fromStdString(file.string())});
    ASSERT_TRUE(check.waitForFinished(120000));
    const std::string said = check.readAllStandardOutput().toStdString();
    ASSERT_EQ(check.exitCode(), 0) << said << check.readAllStandardError().toStdString();
    out = nlohmann::json::parse(said);
}

}  // namespace kelvo::testing
