#!/usr/bin/env python3
"""Measures stubwright and install against the programs they compete with.

usage: run_bench.py [--build DIR] [--sizes N,N,...] [--rounds K]
                    [--install-mb MB] [--skip-compiler] [--skip-install]

The build tree (default: build/ next to this folder) must hold a release
build of both programs. Everything happens in a scratch folder below the
system's temporary directory, removed at the end. Prints:

- for each size, the wall time of stubwright's all-files mode, of the four
  cpp runs it makes, their ratio R, and stubwright's peak resident size as a
  multiple of the input size (cpp's own memory is included, since the
  all-files mode cannot run without it);
- the growth of stubwright's time from the middle size to the largest;
- install copying a tree of mixed-size files from a directory medium, against
  cp -p -r of the same tree, and against the bare loop of 10240-byte reads
  and writes that the copy must use (block_copy.cpp, built here with c++):
  the floor for any copy made that way.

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


def timed(argv, cwd, stdin_text=None, stdout=subprocess.DEVNULL):
    """Runs argv; returns (wall seconds, peak resident KiB of it and its children)."""
    subprocess.run(["sync"], check=True)
    start = time.perf_counter()
    child = subprocess.Popen(argv, cwd=cwd, stdout=stdout, stderr=subprocess.PIPE,
                             stdin=subprocess.PIPE if stdin_text is not None else subprocess.DEVNULL)
    if stdin_text is not None:
        child.stdin.write(stdin_text.encode())
        child.stdin.close()
    err = child.stderr.read()
    _, status, usage = os.wait4(child.pid, 0)
    elapsed = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit("%s failed with status %d:\n%s" % (argv[0], child.returncode,
                                                   err.decode(errors="replace")[-2000:]))
    return elapsed, usage.ru_maxrss


def four_cpp_runs(source, cwd):
    total = 0.0
    for define in DEFINES:
        with open(os.path.join(cwd, "cpp_out.i"), "wb") as out:
            seconds, _ = timed(["cpp", "-traditional-cpp", "-C", "-undef", "-ffreestanding",
                                define, source], cwd, stdout=out)
        total += seconds
    os.remove(os.path.join(cwd, "cpp_out.i"))
    return total


def bench_compiler(stubwright, sizes, rounds, scratch):
    print("stubwright all-files mode against four cpp runs (median of %d rounds)" % rounds)
    print("%12s %10s %10s %10s %8s %10s %8s" % ("definitions", "input MB", "stubwright",
                                               "4 x cpp", "R", "peak MB", "peak/in"))
    times = {}
    for count in sizes:
        folder = os.path.join(scratch, "defs_%d" % count)
        os.mkdir(folder)
        source = os.path.join(folder, "big.x")
        subprocess.run([sys.executable, os.path.join(HERE, "gen_defs.py"), str(count), source],
                       check=True)
        size = os.path.getsize(source)
        own, cpp, peaks = [], [], []
        for _ in range(rounds):
            seconds, peak = timed([stubwright, "big.x"], folder)
            own.append(seconds)
            peaks.append(peak)
            cpp.append(four_cpp_runs("big.x", folder))
        own_time, cpp_time = statistics.median(own), statistics.median(cpp)
        peak_mb = max(peaks) / 1024.0
        times[count] = own_time
        print("%12d %10.1f %9.2fs %9.2fs %8.2f %10.1f %8.1f" % (
            count, size / 1e6, own_time, cpp_time, own_time / cpp_time, peak_mb,
            max(peaks) * 1024.0 / size))
        shutil.rmtree(folder)
    if len(sizes) >= 2:
        middle, largest = sizes[-2], sizes[-1]
        print("growth: time at %d over time at %d = %.2f (size ratio %.1f)" % (
            largest, middle, times[largest] / times[middle], largest / middle))


def make_distribution(medium, total_mb):
    """Fills the disk folder with a few hundred files of mixed sizes."""
    rng = random.Random(total_mb)
    sizes = []
    for i in range(320):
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
    entries = []
    block = os.urandom(1 << 20)
    for i, size in enumerate(sizes):
        # A file list names the files of one folder together.
        folder = folders[i * len(folders) // len(sizes)]
        dos_path = "%s\\F%04d.DAT" % (folder, i)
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
    return [e.split("\t")[0].replace("\\", "/") for e in entries], sum(sizes)


def bench_install(install, total_mb, rounds, scratch):
    medium = os.path.join(scratch, "DEVKIT 1")
    os.mkdir(medium)
    files, size = make_distribution(medium, total_mb)
    count = len(files)
    block_copy = os.path.join(scratch, "block_copy")
    subprocess.run(["c++", "-O2", "-o", block_copy, os.path.join(HERE, "block_copy.cpp")], check=True)
    print("install from a directory medium against cp -p -r: %d files, %.0f MB "
          "(median of %d rounds)" % (count, size / 1e6, rounds))
    environment = dict(os.environ, QUILLNET_DRIVE_A=medium)
    own, copy, floor = [], [], []
    target = os.path.join(scratch, "target")
    for _ in range(rounds):
        os.mkdir(target)
        # Destination, distribution drive, skip the questions, a key for disk 1.
        answers = "%s\nA\ny\nx" % target
        subprocess.run(["sync"], check=True)
        start = time.perf_counter()
        result = subprocess.run([install], input=answers.encode(), cwd=scratch, env=environment,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        own.append(time.perf_counter() - start)
        copied = result.stdout.count(b"done.\n")
        if result.returncode != 0 or copied != count:
            sys.exit("install failed (status %d, %d of %d files):\n%s" % (
                result.returncode, copied, count, result.stdout.decode(errors="replace")[-2000:]))
        shutil.rmtree(target)
        os.mkdir(target)
        seconds, _ = timed(["cp", "-p", "-r", medium, target], scratch)
        copy.append(seconds)
        shutil.rmtree(target)
        pairs = []
        for name in files:
            os.makedirs(os.path.dirname(os.path.join(target, name)), exist_ok=True)
            pairs += [os.path.join(medium, name), os.path.join(target, name)]
        seconds, _ = timed([block_copy] + pairs, scratch)
        floor.append(seconds)
        shutil.rmtree(target)
    own_time, copy_time = statistics.median(own), statistics.median(copy)
    floor_time = statistics.median(floor)
    print("install %.2fs, cp -p -r %.2fs, ratio %.2f" % (own_time, copy_time,
                                                        own_time / copy_time))
    print("bare 10240-byte block loop %.2fs: ratio to cp -p -r %.2f, install over it %.2f" % (
        floor_time, floor_time / copy_time, own_time / floor_time))


def main():
    parser = argparse.ArgumentParser(description=__doc__.strip().splitlines()[0])
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    parser.add_argument("--sizes", default="25000,100000,400000")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--install-mb", type=int, default=200)
    parser.add_argument("--skip-compiler", action="store_true")
    parser.add_argument("--skip-install", action="store_true")
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    print("machine: %d cores (nproc)" % len(os.sched_getaffinity(0)))
    scratch = tempfile.mkdtemp(prefix="quillnet-bench-")
    try:
        if not options.skip_compiler:
            sizes = [int(n) for n in options.sizes.split(",")]
            bench_compiler(os.path.join(build, "compiler", "stubwright"), sizes,
                           options.rounds, scratch)
        if not options.skip_install:
            bench_install(os.path.join(build, "install", "install"), options.install_mb,
                          options.rounds, scratch)
    finally:
        shutil.rmtree(scratch)


if __name__ == "__main__":
    main()
