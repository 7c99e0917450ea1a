#!/usr/bin/env python3
"""Measures stubwright and install against the programs they compete with.

usage: run_bench.py [--build DIR] [--sizes N,N,...] [--rounds K] [--cores N]
                    [--sequential] [--mix types|programs|chain] [--passes]
                    [--install-mb MB] [--skip-compiler] [--skip-install]

The build tree (default: build/ next to this folder) must hold a release
build of both programs. Everything happens in a scratch folder below the
system's temporary directory, removed at the end. Prints:

- for each size, the wall time of stubwright's all-files mode, of the four
  cpp runs it makes, their ratio R, and stubwright's peak resident size as a
  multiple of the input size (cpp's own memory is included, since the
  all-files mode cannot run without it); then the peak of stubwright alone,
  measured with a stand-in for cpp on the search path that prints the text
  the real cpp made beforehand;
- with --passes, each single-output pass (-c, -h, -l, -s tcp) against one
  cpp run with that pass's define, and the pass alone (with the stand-in),
  its time and its peak as a multiple of the input;
- the growth of stubwright's time from the middle size to the largest;
- install copying a kit from a directory medium, against cp -p -r of the
  same folder: 300 files of mixed sizes (200 MB by default) in eight
  folders, and 1 000 and 4 000 small files in one folder.

--cores N runs everything on the first N processors only (a small machine
on a large one); --sequential has the all-files mode run its passes
strictly in turn (STUBWRIGHT_SEQUENTIAL), the way to compare with it.

Runs of the two sides alternate and the median of the rounds is reported,
so that a disturbance on the machine hits both sides alike.
"""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DEFINES = ["-DRPC_XDR", "-DRPC_HDR", "-DRPC_CLNT", "-DRPC_SVC"]
CPP = ["cpp", "-traditional-cpp", "-C", "-undef", "-ffreestanding"]
PASSES = [(["-c"], "-DRPC_XDR"), (["-h"], "-DRPC_HDR"), (["-l"], "-DRPC_CLNT"),
          (["-s", "tcp"], "-DRPC_SVC")]

# Stands in for cpp: prints what the real cpp wrote beforehand for the
# input (the last argument) and the pass's define.
STAND_IN = """#!/bin/sh
for argument; do
  case "$argument" in -DRPC_*) define="$argument";; esac
  input="$argument"
done
exec cat "$input.$define.i"
"""


class Run:
    """Wall and processor seconds of a run, and its peak resident KiB."""

    def __init__(self, wall, cpu, peak):
        self.wall, self.cpu, self.peak = wall, cpu, peak

    def __add__(self, other):
        return Run(self.wall + other.wall, self.cpu + other.cpu, max(self.peak, other.peak))


def median_run(runs):
    return Run(statistics.median(r.wall for r in runs), statistics.median(r.cpu for r in runs),
               max(r.peak for r in runs))


def timed(argv, cwd, stdout=subprocess.DEVNULL):
    """Runs argv; the times and peak memory count it and its children."""
    subprocess.run(["sync"], check=True)
    start = time.perf_counter()
    child = subprocess.Popen(argv, cwd=cwd, stdout=stdout, stderr=subprocess.PIPE,
                             stdin=subprocess.DEVNULL)
    err = child.stderr.read()
    _, status, usage = os.wait4(child.pid, 0)
    elapsed = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit("%s failed with status %d:\n%s" % (argv[0], child.returncode,
                                                   err.decode(errors="replace")[-2000:]))
    return Run(elapsed, usage.ru_utime + usage.ru_stime, usage.ru_maxrss)


def cpp_run(source, define, cwd):
    with open(os.path.join(cwd, "cpp_out.i"), "wb") as out:
        run = timed(CPP + [define, source], cwd, stdout=out)
    os.remove(os.path.join(cwd, "cpp_out.i"))
    return run


def four_cpp_runs(source, cwd):
    total = Run(0.0, 0.0, 0)
    for define in DEFINES:
        total += cpp_run(source, define, cwd)
    return total


def make_stand_in(scratch, source, cwd):
    """Writes the stand-in cpp and the texts it prints; returns its PATH."""
    folder = os.path.join(scratch, "stand_in")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "cpp"), "w") as out:
        out.write(STAND_IN)
    os.chmod(os.path.join(folder, "cpp"), 0o755)
    for define in DEFINES:
        with open(os.path.join(cwd, "%s.%s.i" % (source, define)), "wb") as out:
            subprocess.run(CPP + [define, source], cwd=cwd, stdout=out, check=True)
    return folder + os.pathsep + os.environ["PATH"]


def alone(argv, cwd, path):
    """Runs stubwright with the stand-in cpp on the search path."""
    saved = os.environ["PATH"]
    os.environ["PATH"] = path
    try:
        return timed(argv, cwd)
    finally:
        os.environ["PATH"] = saved


def bench_passes(stubwright, folder, rounds, path, size):
    print("%14s %16s %16s %6s %16s %8s" % ("pass", "stubwright", "1 x cpp", "ratio", "alone",
                                           "alone/in"))
    for options, define in PASSES:
        own, cpp, solo = [], [], []
        for _ in range(rounds):
            own.append(timed([stubwright] + options + ["-o", "out.c", "big.x"], folder))
            cpp.append(cpp_run("big.x", define, folder))
            solo.append(alone([stubwright] + options + ["-o", "out.c", "big.x"], folder, path))
        own, cpp, solo = median_run(own), median_run(cpp), median_run(solo)
        print("%14s %7.2fs [%5.2fs] %7.2fs [%5.2fs] %6.2f %7.2fs [%5.2fs] %8.1f" % (
            " ".join(options), own.wall, own.cpu, cpp.wall, cpp.cpu, own.wall / cpp.wall,
            solo.wall, solo.cpu, solo.peak * 1024.0 / size))
    os.remove(os.path.join(folder, "out.c"))


def bench_compiler(stubwright, sizes, rounds, scratch, mix, passes):
    print("stubwright all-files mode against four cpp runs, mix %s (median of %d rounds);" % (
        mix, rounds))
    print("wall-clock seconds, and in brackets processor seconds (user + system)")
    print("%12s %9s %16s %16s %6s %6s %9s %8s %9s %8s" % (
        "definitions", "input MB", "stubwright", "4 x cpp", "R", "R cpu", "peak MB", "peak/in",
        "alone MB", "alone/in"))
    results = {}
    for count in sizes:
        folder = os.path.join(scratch, "defs_%d" % count)
        os.mkdir(folder)
        source = os.path.join(folder, "big.x")
        subprocess.run([sys.executable, os.path.join(HERE, "gen_defs.py"), "--mix", mix,
                        str(count), source], check=True)
        size = os.path.getsize(source)
        path = make_stand_in(scratch, "big.x", folder)
        own, cpp, solo = [], [], []
        for _ in range(rounds):
            own.append(timed([stubwright, "big.x"], folder))
            cpp.append(four_cpp_runs("big.x", folder))
            solo.append(alone([stubwright, "big.x"], folder, path))
        own, cpp, solo = median_run(own), median_run(cpp), median_run(solo)
        results[count] = own
        print("%12d %9.1f %7.2fs [%5.2fs] %7.2fs [%5.2fs] %6.2f %6.2f %9.1f %8.1f %9.1f %8.1f" % (
            count, size / 1e6, own.wall, own.cpu, cpp.wall, cpp.cpu, own.wall / cpp.wall,
            own.cpu / cpp.cpu, own.peak / 1024.0, own.peak * 1024.0 / size,
            solo.peak / 1024.0, solo.peak * 1024.0 / size))
        if passes:
            bench_passes(stubwright, folder, rounds, path, size)
        shutil.rmtree(folder)
    if len(sizes) >= 2:
        middle, largest = sizes[-2], sizes[-1]
        print("growth from %d to %d definitions (size ratio %.1f): wall %.2f, cpu %.2f" % (
            middle, largest, largest / middle, results[largest].wall / results[middle].wall,
            results[largest].cpu / results[middle].cpu))


def write_kit(medium, files):
    """Writes the files of (DOS path, size) on the disk folder, with the lists."""
    block = os.urandom(1 << 20)
    entries = []
    for dos_path, size in files:
        host_path = os.path.join(medium, *dos_path.split("\\"))
        os.makedirs(os.path.dirname(host_path), exist_ok=True)
        with open(host_path, "wb") as out:
            left = size
            while left > 0:
                out.write(block[:min(left, len(block))])
                left -= len(block)
        entries.append("%s\t%04x 1\n" % (dos_path, 0))
    with open(os.path.join(medium, "programs.dat"), "w") as out:
        out.write("DEVKIT\n")
        out.writelines(entries)
    with open(os.path.join(medium, "question.dat"), "w") as out:
        out.write("small model libraries\t0001 n\ntools\t4000 n\n")
    return len(files), sum(size for _, size in files)


def mixed_kit(total_mb):
    """300 files of mixed sizes in eight folders, total_mb in all."""
    rng = random.Random(total_mb)
    sizes = []
    for _ in range(300):
        roll = rng.random()
        if roll < 0.55:
            sizes.append(rng.randrange(100, 64 * 1024))
        elif roll < 0.9:
            sizes.append(rng.randrange(64 * 1024, 1024 * 1024))
        else:
            sizes.append(rng.randrange(1024 * 1024, 8 * 1024 * 1024))
    scale = total_mb * 1e6 / sum(sizes)
    sizes = [max(1, int(s * scale)) for s in sizes]
    folders = ["BIN", "LIB", "INCLUDE", "INCLUDE\\SYS", "SAMPLES", "DOC", "SRC", "SRC\\RUNTIME"]
    # A file list names the files of one folder together.
    return [("%s\\F%04d.DAT" % (folders[i * len(folders) // len(sizes)], i), size)
            for i, size in enumerate(sizes)]


def one_folder_kit(count):
    """count files of 1 to 4 KB in one folder."""
    rng = random.Random(count)
    return [("LIB\\F%05d.OBJ" % i, rng.randrange(1024, 4096)) for i in range(count)]


def bench_install_kit(install, name, files, rounds, scratch):
    medium = os.path.join(scratch, "DEVKIT 1")
    os.mkdir(medium)
    count, size = write_kit(medium, files)
    environment = dict(os.environ, QUILLNET_DRIVE_A=medium)
    own, copy = [], []
    target = os.path.join(scratch, "target")
    for _ in range(rounds):
        os.mkdir(target)
        # Without questions: every file, disk 1 in drive A:.
        command = [install, "--destination", target, "--source", "A", "--select", "all"]
        subprocess.run(["sync"], check=True)
        start = time.perf_counter()
        result = subprocess.run(command, stdin=subprocess.DEVNULL, cwd=scratch, env=environment,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        own.append(time.perf_counter() - start)
        copied = result.stdout.count(b"done.\n")
        if result.returncode != 0 or copied != count:
            sys.exit("install failed (status %d, %d of %d files):\n%s" % (
                result.returncode, copied, count, result.stdout.decode(errors="replace")[-2000:]))
        shutil.rmtree(target)
        os.mkdir(target)
        copy.append(timed(["cp", "-p", "-r", medium, target], scratch).wall)
        shutil.rmtree(target)
    shutil.rmtree(medium)
    own_time, copy_time = statistics.median(own), statistics.median(copy)
    print("%-34s %6d files %7.1f MB   install %6.3fs   cp -p -r %6.3fs   ratio %5.2f" % (
        name, count, size / 1e6, own_time, copy_time, own_time / copy_time))


def bench_install(install, total_mb, rounds, scratch):
    print("install from a directory medium against cp -p -r of the same folder "
          "(median of %d rounds)" % rounds)
    bench_install_kit(install, "mixed sizes, eight folders", mixed_kit(total_mb), rounds, scratch)
    for count in (1000, 4000):
        bench_install_kit(install, "small files, one folder", one_folder_kit(count), rounds, scratch)


def main():
    parser = argparse.ArgumentParser(description=__doc__.strip().splitlines()[0])
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    parser.add_argument("--sizes", default="25000,100000,400000")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--cores", type=int)
    parser.add_argument("--sequential", action="store_true")
    parser.add_argument("--mix", choices=["types", "programs", "chain"], default="types")
    parser.add_argument("--passes", action="store_true")
    parser.add_argument("--install-mb", type=int, default=200)
    parser.add_argument("--skip-compiler", action="store_true")
    parser.add_argument("--skip-install", action="store_true")
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    if options.cores:
        os.sched_setaffinity(0, sorted(os.sched_getaffinity(0))[:options.cores])
    if options.sequential:
        os.environ["STUBWRIGHT_SEQUENTIAL"] = "1"
    print("machine: %d cores (nproc)" % len(os.sched_getaffinity(0)))
    scratch = tempfile.mkdtemp(prefix="quillnet-bench-")
    try:
        if not options.skip_compiler:
            sizes = [int(n) for n in options.sizes.split(",")]
            bench_compiler(os.path.join(build, "compiler", "stubwright"), sizes,
                           options.rounds, scratch, options.mix, options.passes)
        if not options.skip_install:
            bench_install(os.path.join(build, "install", "install"), options.install_mb,
                          options.rounds, scratch)
    finally:
        shutil.rmtree(scratch)


if __name__ == "__main__":
    main()
