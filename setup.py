"""Builds the wheel's two extension modules with the project's CMake build.

The metadata is in pyproject.toml. Everything setuptools would write (its build folder, the
egg-info, the CMake tree) goes to a scratch folder outside the clone, removed when the build
step ends, so that a pip install leaves the clone as it was and never mixes with the build/
folder of run.sh.
"""
import atexit
import os
import shutil
import subprocess
import sys
import tempfile

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))
SCRATCH = tempfile.mkdtemp(prefix="zelorv-wheel-")
atexit.register(shutil.rmtree, SCRATCH, ignore_errors=True)


class CMakeBuild(build_ext):
    """Configures and builds the CMake project once, then copies each module where setuptools
    expects it."""

    def run(self):
        self.cmake_dir = os.path.join(self.build_temp, "cmake")
        subprocess.check_call(["cmake", "-S", HERE, "-B", self.cmake_dir,
                               "-DPython3_EXECUTABLE=" + sys.executable])
        jobs = self.parallel or os.cpu_count() or 1
        subprocess.check_call(["cmake", "--build", self.cmake_dir, "--config", "Release",
                               "-j", str(jobs)])
        super().run()

    def build_extension(self, ext):
        built = self.find_module(self.get_ext_filename(ext.name))
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(built, target)

    def find_module(self, filename):
        # Single-configuration generators write into python/, multi-configuration ones
        # (Visual Studio) into python/Release/.
        out = os.path.join(self.cmake_dir, "python")
        for folder in (out, os.path.join(out, "Release")):
            path = os.path.join(folder, filename)
            if os.path.isfile(path):
                return path
        raise RuntimeError("the CMake build wrote no %s under %s" % (filename, out))


setup(
    ext_modules=[Extension("zelorv", sources=[]), Extension("exceltools", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": SCRATCH}, "egg_info": {"egg_base": SCRATCH}},
)
