"""The Python module against the Python tools of the field, in one run.

Summary: orvo.exif_summary against exifread (process_file, details=False), Pillow's getexif
(with the Exif sub-directory, where exposure, aperture and ISO are) and piexif.load, one thread.
Thumbnails (longer side SIZE, JPEG quality 85, as bytes in memory): orvo.thumbnail (upright, sRGB,
metadata carried) against Pillow's road (Image.thumbnail, which lets the JPEG decoder scale
first, then ImageOps.exif_transpose, ImageCms to sRGB where the photo has a profile, and a JPEG
save, which carries no metadata), with one worker and with a pool of every core: a thread pool
for orvo, a process pool for Pillow (its work holds the GIL). Each measurement runs in a process
of its own, whose peak memory (the proportional set sizes of the process and its pool's
processes, summed, sampled every 5 ms) is shown beside its time.

Usage: python_bench.py [--repeat N] [--size N] [--workers "1 15"] NAME=FOLDER...
  --repeat: runs of each measurement, the best kept (default 5); --size: the thumbnails' longer
  side (default 256); --workers: the pool sizes (default 1 and the number of cores).
"""
import argparse
import io
import json
import os
import subprocess
import sys
import tempfile
import threading
import time
from concurrent.futures import ProcessPoolExecutor, ThreadPoolExecutor
from pathlib import Path

SUMMARY_PEERS = ["orvo", "exifread", "pillow", "piexif"]
THUMB_PEERS = ["orvo", "pillow"]
JPEG_NAMES = (".jpg", ".jpeg", ".jpe", ".jfif")


def photos(folder: str) -> list[str]:
    return sorted(str(p) for p in Path(folder).rglob("*")
                  if p.is_file() and p.suffix.lower() in JPEG_NAMES)


# The calls measured. Each returns True when it read the file.

def summary_call(peer: str):
    if peer == "orvo":
        import orvo

        def call(path):
            try:
                orvo.exif_summary(path)
                return True
            except orvo.Error:
                return False
    elif peer == "exifread":
        import exifread
        import logging
        logging.getLogger("exifread").setLevel(logging.CRITICAL)

        def call(path):
            try:
                with open(path, "rb") as f:
                    return bool(exifread.process_file(f, details=False))
            except Exception:
                return False
    elif peer == "pillow":
        from PIL import Image

        def call(path):
            try:
                with Image.open(path) as im:
                    exif = im.getexif()
                    exif.get_ifd(0x8769)
                    return len(exif) > 0
            except Exception:
                return False
    else:
        import piexif

        def call(path):
            try:
                return bool(piexif.load(path)["0th"])
            except Exception:
                return False
    return call


_SRGB = None


def pillow_thumbnail(task) -> bytes:
    path, size = task
    from PIL import Image, ImageCms, ImageOps
    global _SRGB
    if _SRGB is None:
        _SRGB = ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB"))
    try:
        with Image.open(path) as im:
            im.thumbnail((size, size))
            im = ImageOps.exif_transpose(im)
            icc = im.info.get("icc_profile")
            if icc:
                im = ImageCms.profileToProfile(
                    im, ImageCms.ImageCmsProfile(io.BytesIO(icc)), _SRGB,
                    renderingIntent=ImageCms.Intent.PERCEPTUAL, outputMode="RGB")
            out = io.BytesIO()
            im.convert("RGB").save(out, "JPEG", quality=85)
            return out.getvalue()
    except Exception:
        return b""


def orvo_thumbnail(task) -> bytes:
    import orvo
    path, size = task
    try:
        return orvo.thumbnail(path, size, quality=85)
    except orvo.Error:
        return b""


def measure(kind: str, peer: str, workers: int, files: list[str], size: int, repeat: int):
    """Runs in its own process: the best time of `repeat` runs over the files, and how many
    files each run read."""
    if kind == "summary":
        call = summary_call(peer)
        call(files[0])
        best = float("inf")
        for _ in range(repeat):
            start = time.perf_counter()
            done = sum(call(p) for p in files)
            best = min(best, time.perf_counter() - start)
        return best, done
    tasks = [(p, size) for p in files]
    work = orvo_thumbnail if peer == "orvo" else pillow_thumbnail
    if workers == 1:
        work(tasks[0])
        run = lambda: [work(t) for t in tasks]  # noqa: E731
        pool = None
    elif peer == "orvo":
        pool = ThreadPoolExecutor(workers)
        run = lambda: list(pool.map(work, tasks))  # noqa: E731
    else:
        pool = ProcessPoolExecutor(workers)
        chunk = max(1, len(tasks) // (workers * 4))
        run = lambda: list(pool.map(work, tasks, chunksize=chunk))  # noqa: E731
    if pool is not None:
        list(pool.map(work, tasks[:workers]))  # the pool started and warm
    best = float("inf")
    for _ in range(repeat):
        start = time.perf_counter()
        made = run()
        best = min(best, time.perf_counter() - start)
    if pool is not None:
        pool.shutdown()
    return best, sum(1 for m in made if m)


def tree_memory(pid: int) -> int:
    """The memory of a process and its descendants, in bytes: the sum of their proportional set
    sizes, which counts a page that several of them share (the interpreter, the libraries) once
    over all of them."""
    total, todo = 0, [pid]
    while todo:
        p = todo.pop()
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                total += next(int(line.split()[1]) * 1024 for line in f
                              if line.startswith("Pss:"))
            for task in os.listdir(f"/proc/{p}/task"):
                with open(f"/proc/{p}/task/{task}/children") as f:
                    todo += [int(c) for c in f.read().split()]
        except (OSError, ValueError):
            pass
    return total


def run_measurement(kind, peer, workers, folder, size, repeat):
    """The measurement in a child process, with its peak memory."""
    # The readers' own messages about damaged files go nowhere; the result comes in a file.
    result = tempfile.NamedTemporaryFile(suffix=".json")
    child = subprocess.Popen(
        [sys.executable, __file__, "--child", kind, peer, str(workers), folder, str(size),
         str(repeat), result.name], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    peak = 0
    stop = threading.Event()

    def sample():
        nonlocal peak
        while not stop.is_set():
            peak = max(peak, tree_memory(child.pid))
            stop.wait(0.005)

    sampler = threading.Thread(target=sample)
    sampler.start()
    child.wait()
    stop.set()
    sampler.join()
    if child.returncode != 0:
        raise SystemExit(f"{kind} {peer} failed (status {child.returncode})")
    seconds, done = json.loads(Path(result.name).read_text())
    return seconds, done, peak / 2**20


def verdict(met: bool) -> str:
    return "goal met" if met else "GOAL MISSED"


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--child":
        kind, peer, workers, folder, size, repeat, result = sys.argv[2:9]
        Path(result).write_text(json.dumps(measure(kind, peer, int(workers), photos(folder),
                                                   int(size), int(repeat))))
        return 0
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--size", type=int, default=256)
    parser.add_argument("--workers", default=f"1 {os.cpu_count()}")
    parser.add_argument("sets", nargs="+", metavar="NAME=FOLDER")
    args = parser.parse_args()
    sets = [s.split("=", 1) for s in args.sets]
    counts = [int(w) for w in args.workers.split()]
    cores = os.cpu_count()
    goals = []

    for name, folder in sets:
        files = photos(folder)
        load = " ".join(f"{x:.1f}" for x in os.getloadavg())
        print(f"\n{name}: {len(files)} JPEG photos in {folder} (load average {load})")
        print(f"  EXIF summary, one thread (best of {args.repeat}):")
        times, read = {}, {}
        for peer in SUMMARY_PEERS:
            seconds, done, peak = run_measurement("summary", peer, 1, folder, 0, args.repeat)
            times[peer], read[peer] = seconds, done
            print(f"    {peer:9} {seconds / len(files) * 1e6:9.1f} us/file  read {done:4}"
                  f"  peak {peak:6.1f} MB  {seconds / times['orvo']:6.1f}x orvo's time")
        ratio = times["exifread"] / times["orvo"]
        if read["exifread"] >= len(files) / 2:
            goals.append((f"{name}: summary at least 20x exifread", ratio >= 20,
                          f"{ratio:.1f}x"))
        else:
            print("    (most of these photos carry no EXIF block: no goal)")

        print(f"  thumbnails of {args.size} pixels (best of {args.repeat}):")
        rates = {}
        for workers in counts:
            for peer in THUMB_PEERS:
                seconds, made, peak = run_measurement("thumbs", peer, workers, folder,
                                                      args.size, args.repeat)
                rates[peer, workers] = len(files) / seconds
                pool = "" if workers == 1 else (" threads" if peer == "orvo" else " processes")
                print(f"    {peer:7} {workers:3} worker{'s' if workers > 1 else ' '}{pool:10}"
                      f" {len(files) / seconds:8.1f} files/s  made {made:4}  peak {peak:7.1f} MB")
            ratio = rates["orvo", workers] / rates["pillow", workers]
            print(f"    orvo / Pillow with {workers} worker{'s' if workers > 1 else ''}: "
                  f"{ratio:.2f}x")
            goals.append((f"{name}: thumbnails at least Pillow's speed, {workers} workers",
                          ratio >= 1, f"{ratio:.2f}x"))
        if len(counts) > 1:
            top = counts[-1]
            speedup = rates["orvo", top] / rates["orvo", counts[0]]
            print(f"    orvo's thread pool of {top}: {speedup:.2f}x one thread "
                  f"({speedup / top:.2f} of the cores)")
            goals.append((f"{name}: thread pool at least 0.55x the cores", speedup >= 0.55 * top,
                          f"{speedup:.2f}x on {top} (goal {0.55 * top:.2f}x)"))

    print("\ngoals:")
    for what, met, figure in goals:
        print(f"  {verdict(met):11} {what}: {figure}")
    print(f"(machine: {cores} cores)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
