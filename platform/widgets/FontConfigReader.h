#pragma once

#include <thread>

namespace pf {

// Reads the desktop's font configuration on a worker thread. The first text a window measures
// needs it, and reading it takes about as long as making the application object, which needs
// no fonts; made before the application object, the two overlap. Without a font configuration
// library in the process this does nothing.
class FontConfigReader
{
public:
    FontConfigReader();
    ~FontConfigReader();
    FontConfigReader(const FontConfigReader &) = delete;
    FontConfigReader &operator=(const FontConfigReader &) = delete;

    // Returns once the configuration has been read. Call it before anything measures text, so
    // that the library does not read the configuration a second time meanwhile.
    void wait();

private:
    std::thread m_thread;
};

} // namespace pf
