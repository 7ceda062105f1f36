"""Builds the detoken Python package with the project's own CMake build.

    pip install --no-build-isolation ./python

configures the project in a temporary build directory, builds its module
target and puts the module and the shipped punctuation dictionary into the
package: the same sources and flags as the CMake build, not a second list.
"""
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent


def project_version() -> str:
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    return re.search(r"project\(detoken VERSION ([0-9.]+)", text).group(1)


class CMakeExtension(Extension):
    """The module, built by CMake: no sources of its own here."""

    def __init__(self, name: str) -> None:
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext: Extension) -> None:
        build = Path(self.build_temp).resolve() / "cmake"
        build.mkdir(parents=True, exist_ok=True)
        subprocess.run(
            ["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
             "-DDETOKEN_BUILD_TESTS=OFF", "-DDETOKEN_BUILD_PYTHON=ON",
             f"-DPython3_EXECUTABLE={sys.executable}"],
            check=True)
        subprocess.run(
            ["cmake", "--build", str(build), "--target", "detoken_python",
             "-j", str(os.cpu_count() or 1)],
            check=True)
        built = next((build / "python" / "detoken").glob("_detoken*.so"))
        target = Path(self.get_ext_fullpath(ext.name)).resolve()
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)
        # The shipped dictionary lies beside the module, the one place the
        # package looks for it.
        shutil.copyfile(ROOT / "conf" / "punct.dict", target.parent / "punct.dict")


setup(
    name="detoken",
    version=project_version(),
    description="Fast, exact detokenizer for machine translation output, in any language",
    long_description=(
        "Turns tokenized text, as a translation decoder writes it, back into running text: a "
        "Detokenizer for a language (rules of their own for Chinese, with full-width punctuation from "
        "a dictionary, English, French, German, Japanese and others; the rules most languages share "
        "for any other code), for one text, a batch of lines on several threads or a stream; "
        "and the detoken command's line filter, as `detoken` and `python -m detoken`."),
    long_description_content_type="text/plain",
    # The repository grants no licence (packaging/copyright): all rights
    # reserved, until the project chooses one. It has no home page either,
    # so none is named.
    license="All rights reserved: the sources carry no licence grant",
    classifiers=["License :: Other/Proprietary License", "Programming Language :: Python :: 3",
                 "Programming Language :: C++", "Topic :: Text Processing :: Linguistic"],
    packages=["detoken"],
    package_data={"detoken": ["__init__.pyi", "py.typed"]},
    # The command's filter under the command's name: the same options,
    # messages and bytes as the C++ detoken of the Debian package, which
    # pip never replaces (it installs into an environment's bin directory
    # or ~/.local/bin, not /usr/bin); where both are on the PATH, the first
    # runs, with the same results.
    entry_points={"console_scripts": ["detoken = detoken.__main__:main"]},
    ext_modules=[CMakeExtension("detoken._detoken")],
    cmdclass={"build_ext": CMakeBuild},
    python_requires=">=3.8",
    zip_safe=False,
)
