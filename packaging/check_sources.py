#!/usr/bin/env python3
"""Checks that the packaging data agrees with the build.

- One version: project() in CMakeLists.txt, the newest entry of debian/changelog and the newest
  release in the AppStream metadata (a new version needs release notes of its own).
- Every screenshot that the AppStream metadata names is in docs/, of the size it states.
- Every package that scripts/lib.sh installs to build or run Pullfront is named in debian/control,
  as a build dependency or as a dependency of the program, so the package builds on a clean
  machine too.

Usage: check_sources.py [SOURCE_ROOT]; prints what disagrees and exits with 1.
"""
import pathlib
import re
import sys


def project_version(root):
    text = (root / "CMakeLists.txt").read_text(encoding="utf-8")
    return re.search(r"^project\(\s*Pullfront\s+VERSION\s+([^\s)]+)", text, re.M).group(1)


def changelog_version(root):
    first = (root / "debian/changelog").read_text(encoding="utf-8").splitlines()[0]
    return re.match(r"^\S+ \(([^)]+)\)", first).group(1)


def release_notes_version(root):
    text = (root / "packaging/pullfront.metainfo.xml.in").read_text(encoding="utf-8")
    return re.search(r'<release\s+version="([^"]+)"', text).group(1)


def screenshot_images(root):
    """(file name, stated width, stated height) of each screenshot image."""
    text = (root / "packaging/pullfront.metainfo.xml.in").read_text(encoding="utf-8")
    found = []
    for attributes, name in re.findall(r"<image\b([^>]*)>@PULLFRONT_SCREENSHOTS_URL@/([^<]+)</image>", text):
        size = dict(re.findall(r'(width|height)="(\d+)"', attributes))
        found.append((name, int(size.get("width", 0)), int(size.get("height", 0))))
    return found


def png_size(path):
    """Width and height from a PNG file's header chunk."""
    header = path.read_bytes()[:24]
    if header[:8] != b"\x89PNG\r\n\x1a\n" or header[12:16] != b"IHDR":
        return None
    return int.from_bytes(header[16:20], "big"), int.from_bytes(header[20:24], "big")


def lib_sh_packages(root):
    text = (root / "scripts/lib.sh").read_text(encoding="utf-8")
    body = re.search(r"^PF_BUILD_PACKAGES=\(([^)]*)\)", text, re.M).group(1)
    words = []
    for line in body.splitlines():
        words += line.split("#", 1)[0].split()
    return words


def control_packages(root):
    """Package names in the Build-Depends, Depends and Recommends fields of debian/control."""
    names = set()
    field = None
    for line in (root / "debian/control").read_text(encoding="utf-8").splitlines():
        if line[:1] in (" ", "\t"):
            value = line if field else ""
        else:
            name, _, value = line.partition(":")
            field = name if name in ("Build-Depends", "Depends", "Recommends") else None
            if not field:
                continue
        for alternative in re.split(r"[,|]", value):
            alternative = re.sub(r"\([^)]*\)|\[[^]]*\]|<[^>]*>", "", alternative).strip()
            if alternative:
                names.add(alternative.split(":")[0])
    return names


def problems(root):
    found = []
    versions = {
        "CMakeLists.txt": project_version(root),
        "debian/changelog": changelog_version(root),
        "the newest release notes": release_notes_version(root),
    }
    if len(set(versions.values())) != 1:
        found.append("versions differ: " + ", ".join(f"{k} {v}" for k, v in versions.items()))
    for name, width, height in screenshot_images(root):
        path = root / "docs" / name
        if not path.is_file():
            found.append(f"the AppStream metadata names docs/{name}, which does not exist")
        elif png_size(path) != (width, height):
            found.append(f"docs/{name} is not the {width}x{height} PNG the AppStream metadata states")
    named = control_packages(root)
    for package in lib_sh_packages(root):
        if package not in named:
            found.append(f"debian/control names no {package} (scripts/lib.sh installs it)")
    return found


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent)
    found = problems(root)
    for problem in found:
        print(problem, file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
