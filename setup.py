"""The extension stirling._core built by the project's own CMake build, so that it is compiled
with the flags every build of the library has (-ffp-contract=off among them) and links the
library as the programs do. The rest of the metadata is in pyproject.toml."""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


def version():
    """The project's version, from the one place that holds it."""
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(stirling VERSION ([0-9.]+)", text).group(1)


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    """Configures the tree for the interpreter that runs the build, builds the extension's
    target alone and copies it where setuptools packs it."""

    def build_extension(self, ext):
        build = Path(self.build_temp).resolve() / "cmake"
        configure = [
            "cmake", "-S", str(ROOT), "-B", str(build),
            "-DCMAKE_BUILD_TYPE=Release",
            f"-DSTIRLING_PYTHON={sys.executable}",
            "-DBUILD_TESTING=OFF",
        ]
        try:
            import pybind11
            configure.append(f"-Dpybind11_DIR={pybind11.get_cmake_dir()}")
        except ImportError:
            pass  # CMake looks for Debian's pybind11-dev itself
        subprocess.run(configure, check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(os.cpu_count() or 1))
        subprocess.run(["cmake", "--build", str(build), "--target", "stirling_python",
                        "--parallel", jobs], check=True)
        built = sorted((build / "python" / "stirling").glob("_core*"))
        if not built:
            raise RuntimeError("the build made no extension stirling._core: see the configuration "
                               "above (it needs pybind11, the Python headers and NumPy)")
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)


setup(
    version=version(),
    ext_modules=[CMakeExtension("stirling._core")],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": "build-pip"}},
)
