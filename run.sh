#!/usr/bin/env bash
# One entry point for setting up, building and running zelorv.
#   bash run.sh demo   install what is missing, build, run the demo on an embedded database
#   bash run.sh test   install what is missing, build, run the tests
#   bash run.sh build  install what is missing and build only
#   bash run.sh bench  build and run the benchmarks
set -euo pipefail
cd "$(dirname "$0")"
PY=/usr/bin/python3
BUILD=${ZELORV_BUILD:-build}

packages=(python3-dev python3-numpy python3-pandas python3-scipy python3-matplotlib
          python3-sklearn python3-skimage python3-xlsxwriter python3-pymssql
          python3-openpyxl python3-pytest python3-hypothesis pybind11-dev cmake g++ make
          python3-setuptools python3-wheel python3-venv
          fonts-wqy-microhei)

install_missing() {
    local missing=()
    for p in "${packages[@]}"; do
        dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "installing: ${missing[*]}"
        local sudo=""
        [ "$(id -u)" -eq 0 ] || sudo=sudo
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
    fi
}

build() {
    install_missing
    cmake -S . -B "$BUILD" -DPython3_EXECUTABLE="$PY" >/dev/null
    cmake --build "$BUILD" -j "$(nproc)"
}

export PYTHONPATH="$PWD/$BUILD/python:$PWD/tools${PYTHONPATH:+:$PYTHONPATH}"

case "${1:-}" in
    build) build ;;
    demo)  build; "$PY" demo/demo.py ;;
    test)  build; shift; "$PY" -m pytest -q tests "$@" ;;
    bench) build; for b in bench/*.py; do "$PY" "$b"; done ;;
    *) echo "usage: bash run.sh demo|test|build|bench" >&2; exit 2 ;;
esac
