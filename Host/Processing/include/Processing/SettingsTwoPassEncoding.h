#pragma once
#include <Processing/Settings.h>

namespace Orvane::Proc {

// Two-pass encoding: whether this run is the analysis (first) pass, and the
// file in which the first pass leaves its statistics for the second. Empty
// settings (false, "") mean single-pass encoding.
class SettingsTwoPassEncoding : public Settings {
public:
    static inline std::string const CLASS_ID = "Orvane::Proc::SettingsTwoPassEncoding";

    SettingsTwoPassEncoding() = default;
    SettingsTwoPassEncoding(bool analyzePass, std::string statisticsFile)
        : m_analyzePass(analyzePass), m_statisticsFile(std::move(statisticsFile)) {}

    std::string const& GetClassID() const override { return CLASS_ID; }

    bool IsAnalyzePass() const { return m_analyzePass; }
    std::string const& GetStatisticsFile() const { return m_statisticsFile; }
    bool IsEmpty() const { return !m_analyzePass && m_statisticsFile.empty(); }

private:
    bool m_analyzePass = false;
    std::string m_statisticsFile;
};

} // namespace Orvane::Proc
