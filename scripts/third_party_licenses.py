#!/usr/bin/env python3
"""Writes THIRD_PARTY_LICENSES.txt from the Debian copyright files of what the program links.

Usage: third_party_licenses.py OUTPUT

Each package's /usr/share/doc/<package>/copyright is copied under a heading; a package whose
file is missing is named with a note, so the list stays complete on machines that lack one.
The file is written through a temporary file beside the target.
"""

import os
import sys
import tempfile

# What the program links, by the Debian package that carries each library's licence.
PACKAGES = [
    ("JUCE 7.0.5", "juce-modules-source"),
    ("SQLite 3.40", "libsqlite3-0"),
    ("TagLib 1.13", "libtag1v5"),
    ("FFTW 3", "libfftw3-double3"),
    ("OpenCV 4.6 (DNN)", "libopencv-dnn406"),
    ("Protocol Buffers", "libprotobuf32"),
    ("hidapi", "libhidapi-hidraw0"),
    ("giflib", "libgif7"),
    ("FFmpeg libavformat", "libavformat59"),
    ("FFmpeg libavcodec", "libavcodec59"),
    ("FFmpeg libswresample", "libswresample4"),
    ("FLAC", "libflac12"),
    ("Ogg", "libogg0"),
    ("Vorbis", "libvorbis0a"),
    ("libpng", "libpng16-16"),
    ("libjpeg-turbo", "libjpeg62-turbo"),
    ("FreeType", "libfreetype6"),
    ("zlib", "zlib1g"),
]

HEADER = """Kelvo Pro - third-party licences

Kelvo Pro links the libraries below. Their copyright notices and licence texts follow, as
the Debian packages they come from carry them. Beat tracking is derived from librosa (ISC
licence): a port of Ellis's dynamic-programming beat tracker.
"""


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    target = sys.argv[1]
    parts = [HEADER]
    for name, package in PACKAGES:
        path = os.path.join("/usr/share/doc", package, "copyright")
        rule = "=" * 78
        parts.append(f"\n{rule}\n{name} (Debian package {package})\n{rule}\n")
        try:
            with open(path, encoding="utf-8", errors="replace") as f:
                parts.append(f.read())
        except OSError:
            parts.append(f"(The copyright file {path} is not installed on the build machine.)\n")
    folder = os.path.dirname(os.path.abspath(target))
    os.makedirs(folder, exist_ok=True)
    with tempfile.NamedTemporaryFile("w", encoding="utf-8", dir=folder, delete=False) as f:
        f.write("".join(parts))
        temporary = f.name
    os.chmod(temporary, 0o644)
    os.replace(temporary, target)
    return 0


if __name__ == "__main__":
    sys.exit(main())
