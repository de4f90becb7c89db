#pragma once

namespace pf {

// How a path is taken apart. Posix: "/" separates, "/" is the root. Windows: "\" and ":"
// separate, drive roots keep their backslash. The program uses the native style; the other
// stays implemented so that the rules can be checked against both.
enum class PathStyle { Posix, Windows };

constexpr PathStyle nativePathStyle()
{
#ifdef _WIN32
    return PathStyle::Windows;
#else
    return PathStyle::Posix;
#endif
}

} // namespace pf
