/*
 * Gives the engine a work folder inside a fresh temporary folder.
 */
#include "output_test_util.h"

#include <cstdlib>

#include "platform/paths.h"

namespace output_test {

OutputEngine::OutputEngine() {
    std::string pattern = (fs::temp_directory_path() / "quandrel-output-XXXXXX").string();
    // mkdtemp fills in the X characters in place, so pattern then holds the real path; scratch
    // stays empty on failure.
    if (::mkdtemp(pattern.data()) != nullptr) scratch = pattern;
    engine = std::make_unique<CLogEngine>(app);
    engine->m_mainWindow = &frame;
    engine->m_workFolder = scratch / "work";
    fs::create_directories(engine->m_workFolder);
}

OutputEngine::~OutputEngine() {
    // The engine goes first, while its work folder still exists.
    engine.reset();
    std::error_code ec;
    if (!scratch.empty()) fs::remove_all(scratch, ec);
}

bool OutputEngine::Logged(const std::string& part) const {
    for (const auto& line : LogLines())
        if (line.find(part) != std::string::npos) return true;
    return false;
}

}  // namespace output_test
