#include "platform/widgets/FontConfigReader.h"

#include <dlfcn.h>

namespace pf {

FontConfigReader::FontConfigReader()
{
    // Only the copy that Qt itself loaded is used (RTLD_NOLOAD): a second copy would read a
    // configuration that Qt never sees.
    void *library = ::dlopen("libfontconfig.so.1", RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
    if (!library)
        return;
    using InitFunction = int (*)();
    auto init = reinterpret_cast<InitFunction>(::dlsym(library, "FcInit"));
    if (!init) {
        ::dlclose(library);
        return;
    }
    m_thread = std::thread([library, init] {
        init();
        ::dlclose(library);
    });
}

FontConfigReader::~FontConfigReader()
{
    wait();
}

void FontConfigReader::wait()
{
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace pf
