"""`orvo thumbs` beside vipsthumbnail, Pillow and the floor of libjpeg-turbo's scaled decode, on
sets of JPEG files, with one worker and with more, in one run.

Usage: thumbs_bench.py OUT ORVO FLOOR FIT REPEAT THREADS NAME=FOLDER... [raw=FILE,FILE...]
  THREADS: worker counts, e.g. "1 15". Each tool runs REPEAT times per count, the tools taking
  turns, so that a busy spell of the machine falls on all of them alike; the best time counts.

orvo runs as one process with --jobs N; vipsthumbnail (VIPS_CONCURRENCY=1), Pillow
(pillow_thumbs.py) and the floor (thumbs_floor) as N processes over N shares of the files.
Peak memory is the largest resident size of each process, summed over the processes of a run,
the largest of the runs.

library=FOLDER: the folder copied ten times into one tree (about 2,000 photos for the corpus),
made into thumbnails with -r on every core (the first run), then run again over the unchanged
tree (the rerun: a stat per photo and thumbnail), beside vipsthumbnail's first run.
sizes=FOLDER: one size (--fit 1440, --fit 256) against two from one decode (--fit 256,1440), one
worker, beside vipsthumbnail run once per size.

raw=FILE,...: camera RAW files, each taken 10 times under other names, made into thumbnails by
orvo with one worker from their embedded previews and with --full-decode (the settings' own
decoding, half size), with the RAW cache off.
Prints a table per set and the machine's load average before and after it; keeps thumbnails of
orvo (one worker, --keep-profile: in the photos' own colours, as vipsthumbnail leaves them) and
the last ones of vipsthumbnail with one worker in OUT/<set>/{orvo,vips} for the quality
measurement (thumbs_quality.py); OUT is best in memory (/dev/shm): orvo writes its files
durably, which on a disk would also measure the disk.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"


def jpeg_files(folder):
    found = []
    for root, _, names in os.walk(folder):
        for name in names:
            if name.lower().endswith((".jpg", ".jpeg")):
                found.append(os.path.join(root, name))
    return sorted(found)


def run_processes(commands, env=None):
    """Starts every command at once; returns (seconds, summed peak resident MB)."""
    start = time.perf_counter()
    procs = [subprocess.Popen(c, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
             for c in commands]
    peak_kb = 0
    for p in procs:
        _, _, usage = os.wait4(p.pid, 0)
        p.returncode = 0
        peak_kb += usage.ru_maxrss
    return time.perf_counter() - start, peak_kb / 1024


def shares(files, n):
    return [files[i::n] for i in range(n) if files[i::n]]


def commands(tool, tools, files, workers, fit, out):
    orvo, floor = tools
    if tool.startswith("orvo"):
        extra = {"orvo": [], "orvo-strip": ["--strip"], "orvo-full": ["--full-decode"]}[tool]
        return [[orvo, "thumbs", "--fit", str(fit), "--jobs", str(workers), "--out", out,
                 "--force", "--set", "EnableRAWCache=false"] + extra + files]
    if tool == "vips":
        return [["vipsthumbnail", "--size", str(fit), "-o", out + "/%s.jpg[Q=85]"] + share
                for share in shares(files, workers)]
    if tool == "pillow":
        return [[PYTHON, os.path.join(HERE, "pillow_thumbs.py"), str(fit), out] + share
                for share in shares(files, workers)]
    return [[floor, str(fit)] + share for share in shares(files, workers)]


# orvo-strip: thumbnails without the photo's metadata (--strip); orvo-full: every pixel decoded
# (--full-decode).
TOOLS = ["orvo", "orvo-strip", "orvo-full", "vips", "pillow", "floor"]


def bench_set(name, files, tools, fit, repeat, counts, keep):
    env = dict(os.environ, VIPS_CONCURRENCY="1")
    load_before = os.getloadavg()
    best = {}
    for workers in counts:
        for _ in range(repeat):
            for tool in TOOLS:
                out = tempfile.mkdtemp(dir=keep)
                seconds, peak = run_processes(commands(tool, tools, files, workers, fit, out),
                                              env)
                made = len(os.listdir(out)) if tool != "floor" else len(files)
                key = (tool, workers)
                old = best.get(key)
                if old is None or seconds < old[0]:
                    best[key] = (seconds, made, max(peak, old[2] if old else 0))
                else:
                    best[key] = (old[0], old[1], max(peak, old[2]))
                if workers == 1 and tool == "vips":
                    final = os.path.join(keep, name, tool)
                    shutil.rmtree(final, ignore_errors=True)
                    os.makedirs(os.path.dirname(final), exist_ok=True)
                    shutil.move(out, final)
                else:
                    shutil.rmtree(out)
    load_after = os.getloadavg()
    # For the quality measurement, untimed: thumbnails in the photos' own colours, as
    # vipsthumbnail keeps them and as the reference has them.
    final = os.path.join(keep, name, "orvo")
    os.makedirs(final, exist_ok=True)
    run_processes([commands("orvo", tools, files, 1, fit, final)[0] + ["--keep-profile"]])

    print("\n%s: %d JPEG files, --fit %d, best of %d, load average %.1f before, %.1f after "
          "(%d cores)" % (name, len(files), fit, repeat, load_before[0], load_after[0],
                          os.cpu_count()))
    print("%-10s %7s %8s %5s %9s %8s %9s %9s %9s %8s" % (
        "tool", "workers", "seconds", "made", "files/s", "ms/file", "vs vips", "vs pillow",
        "vs floor", "peak MB"))
    for tool in TOOLS:
        for workers in counts:
            seconds, made, peak = best[(tool, workers)]
            rate = len(files) / seconds
            vips = len(files) / best[("vips", workers)][0]
            pillow = len(files) / best[("pillow", workers)][0]
            floor = best[("floor", workers)][0]
            one = best[(tool, counts[0])][0]
            print("%-10s %7d %8.3f %5d %9.1f %8.2f %8.2fx %8.2fx %8.2fx %8.0f" % (
                tool, workers, seconds, made, rate, 1000 * seconds * workers / len(files),
                rate / vips, rate / pillow, seconds / floor, peak))
    for tool in ("orvo", "vips", "pillow", "floor"):
        if len(counts) > 1:
            one, many = best[(tool, counts[0])][0], best[(tool, counts[-1])][0]
            print("speed-up of %s from %d to %d workers: %.2fx (%.2f x the workers)" % (
                tool, counts[0], counts[-1], one / many, one / many / counts[-1] * counts[0]))


def bench_raw(files, tools, fit, repeat, keep):
    names = []
    folder = tempfile.mkdtemp(dir=keep)
    for i, f in enumerate(files):
        for n in range(10):
            name = os.path.join(folder, "raw%d-%d%s" % (i, n, os.path.splitext(f)[1]))
            os.symlink(f, name)
            names.append(name)
    load_before = os.getloadavg()
    best = {}
    for _ in range(repeat):
        for tool in ("orvo", "orvo-full"):
            out = tempfile.mkdtemp(dir=keep)
            seconds, _ = run_processes(commands(tool, tools, names, 1, fit, out))
            made = len(os.listdir(out))
            shutil.rmtree(out)
            if tool not in best or seconds < best[tool][0]:
                best[tool] = (seconds, made)
    print("\nraw: %s, 10 times each, --fit %d, one worker, best of %d, load average %.1f before, "
          "%.1f after" % (", ".join(os.path.basename(f) for f in files), fit, repeat,
                          load_before[0], os.getloadavg()[0]))
    for tool in ("orvo", "orvo-full"):
        seconds, made = best[tool]
        print("%-10s %8.3f s %4d made %8.1f files/s %8.2f ms/file" % (
            tool, seconds, made, len(names) / seconds, 1000 * seconds / len(names)))
    print("the embedded previews against the half-size decoding: %.1fx faster" % (
        best["orvo-full"][0] / best["orvo"][0]))
    shutil.rmtree(folder)


def bench_library(folder, tools, fit, repeat, keep):
    tree = tempfile.mkdtemp(dir=keep)
    for n in range(10):
        shutil.copytree(folder, os.path.join(tree, "copy%d" % n))
    files = jpeg_files(tree)
    orvo = tools[0]
    cores = os.cpu_count()
    run = [orvo, "thumbs", "-r", tree, "--fit", str(fit), "--set", "EnableRAWCache=false"]
    load_before = os.getloadavg()
    first, rerun, vips = [], [], []
    for _ in range(repeat):
        out = tempfile.mkdtemp(dir=keep)
        first.append(run_processes([run + ["--out", out]])[0])
        for _ in range(3):
            rerun.append(run_processes([run + ["--out", out]])[0])
        made = sum(len(names) for _, _, names in os.walk(out)) - 1  # the index
        shutil.rmtree(out)
        out = tempfile.mkdtemp(dir=keep)
        vips.append(run_processes(commands("vips", tools, files, cores, fit, out),
                                  dict(os.environ, VIPS_CONCURRENCY="1"))[0])
        shutil.rmtree(out)
    # The first run on one worker, once: the rerun does its work on one thread.
    out = tempfile.mkdtemp(dir=keep)
    first_one = run_processes([run + ["--out", out, "--jobs", "1"]])[0]
    shutil.rmtree(out)
    print("\nlibrary: %s copied 10 times, %d JPEG files (%d thumbnails), --fit %d, %d workers, "
          "best of %d, load average %.1f before, %.1f after" % (
              folder, len(files), made, fit, cores, repeat, load_before[0], os.getloadavg()[0]))
    print("orvo first run   %8.3f s  %8.1f files/s" % (min(first), len(files) / min(first)))
    print("orvo first, 1 w  %8.3f s  %8.1f files/s" % (first_one, len(files) / first_one))
    print("orvo rerun       %8.3f s  %8.1f files/s  (%.0fx faster than the first run, %.0fx "
          "than the first run on one worker)" % (
              min(rerun), len(files) / min(rerun), min(first) / min(rerun),
              first_one / min(rerun)))
    print("vips (no rerun)  %8.3f s  %8.1f files/s  (every run makes every thumbnail)" % (
        min(vips), len(files) / min(vips)))
    shutil.rmtree(tree)


def bench_sizes(name, files, tools, repeat, keep):
    orvo = tools[0]
    env = dict(os.environ, VIPS_CONCURRENCY="1")
    runs = {
        "orvo 256": lambda out: [[orvo, "thumbs", "--fit", "256", "--jobs", "1", "--out", out,
                                  "--force"] + files],
        "orvo 1440": lambda out: [[orvo, "thumbs", "--fit", "1440", "--jobs", "1", "--out", out,
                                   "--force"] + files],
        "orvo 256,1440": lambda out: [[orvo, "thumbs", "--fit", "256,1440", "--jobs", "1",
                                       "--out", out, "--force"] + files],
        "vips 256": lambda out: [["vipsthumbnail", "--size", "256", "-o",
                                  out + "/%s.jpg[Q=85]"] + files],
        "vips 1440": lambda out: [["vipsthumbnail", "--size", "1440", "-o",
                                   out + "/%s.jpg[Q=85]"] + files],
        "vips 256+1440": lambda out: [["vipsthumbnail", "--size", "256", "-o",
                                       out + "/%s.jpg[Q=85]"] + files,
                                      ["vipsthumbnail", "--size", "1440", "-o",
                                       out + "/%s-1440.jpg[Q=85]"] + files],
    }
    best = {}
    load_before = os.getloadavg()
    for _ in range(repeat):
        for tool, make in runs.items():
            out = tempfile.mkdtemp(dir=keep)
            start = time.perf_counter()
            # The two runs of vipsthumbnail one after the other, as a script would run them.
            for command in make(out):
                subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               env=env, check=False)
            seconds = time.perf_counter() - start
            shutil.rmtree(out)
            best[tool] = min(seconds, best.get(tool, seconds))
    print("\nsizes of %s: %d JPEG files, one worker, best of %d, load average %.1f before, "
          "%.1f after" % (name, len(files), repeat, load_before[0], os.getloadavg()[0]))
    for tool, seconds in best.items():
        print("%-15s %8.3f s %8.2f ms/file" % (tool, seconds, 1000 * seconds / len(files)))
    for one in ("1440", "256"):
        print("two sizes against %s alone: orvo %.2fx (one decode), vips %.2fx (two runs)" % (
            one, best["orvo 256,1440"] / best["orvo " + one],
            best["vips 256+1440"] / best["vips " + one]))
    print("two sizes, orvo against vips: %.2fx faster" % (
        best["vips 256+1440"] / best["orvo 256,1440"]))


def main():
    keep, orvo, floor, fit, repeat, counts = sys.argv[1:7]
    sets = [a.split("=", 1) for a in sys.argv[7:]]
    counts = [int(c) for c in counts.split()]
    for name, folder in sets:
        if name == "raw":
            bench_raw(folder.split(","), (orvo, floor), int(fit), int(repeat), keep)
        elif name == "library":
            bench_library(folder, (orvo, floor), int(fit), int(repeat), keep)
        elif name.startswith("sizes"):
            bench_sizes(name, jpeg_files(folder), (orvo, floor), int(repeat), keep)
        else:
            bench_set(name, jpeg_files(folder), (orvo, floor), int(fit), int(repeat), counts,
                      keep)


if __name__ == "__main__":
    main()
