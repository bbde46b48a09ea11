"""orvo.cluster on a local cluster against `orvo thumbs --jobs N` on the same files: files/s of
N worker processes of one thread each beside N threads of the tool, and of one worker process
of N threads beside two of N/2. Best of REPEAT runs into a fresh folder each; the cluster is
started before its runs (its start is shown apart).

Usage: cluster_bench.py TOOL [workers=N] [repeat=R] [fit=SIZE] NAME=FOLDER...
"""
import contextlib
import importlib
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from distributed import Client, LocalCluster

from orvo.cluster import thumbnails

GOAL = 0.85


def tool_run(tool: str, folder: Path, out: Path, fit: str, jobs: int) -> float:
    shutil.rmtree(out, ignore_errors=True)
    start = time.perf_counter()
    subprocess.run([tool, "thumbs", "-r", str(folder), "--out", str(out), "--fit", fit,
                    "--jobs", str(jobs)], check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def cluster_run(client: Client, folder: Path, out: Path, fit: str) -> tuple[float, int]:
    shutil.rmtree(out, ignore_errors=True)
    start = time.perf_counter()
    run = thumbnails(folder, out, fit, client=client, progress=False)
    return time.perf_counter() - start, run.count("made")


def task_rate(client: Client, count: int = 5000) -> float:
    """Tasks that do nothing, per second through the scheduler: its ceiling for batches."""
    start = time.perf_counter()
    client.gather(client.map(int, range(count), pure=False))
    return count / (time.perf_counter() - start)


def local_client(workers: int, threads: int) -> tuple[LocalCluster, Client, float]:
    start = time.perf_counter()
    cluster = LocalCluster(n_workers=workers, threads_per_worker=threads, processes=True,
                           dashboard_address=":0")
    client = Client(cluster)
    client.wait_for_workers(workers)
    # Each worker loads the module once, at its first task: part of the start, not of a run.
    client.run(importlib.import_module, "orvo.cluster.tasks")
    return cluster, client, time.perf_counter() - start


def main() -> None:
    tool = sys.argv[1]
    settings = dict(a.split("=", 1) for a in sys.argv[2:])
    workers = int(settings.pop("workers", "0")) or len(os.sched_getaffinity(0))
    repeat = int(settings.pop("repeat", "3"))
    fit = settings.pop("fit", "256")
    sets = {name: Path(folder) for name, folder in settings.items()}
    half = max(1, workers // 2)
    print(f"orvo.cluster beside orvo thumbs: --fit {fit}, best of {repeat}, {workers} cores")
    layouts = {"N x 1": (workers, 1), "1 x N": (1, workers), "2 x N/2": (2, half)}
    with tempfile.TemporaryDirectory() as scratch, contextlib.ExitStack() as stack:
        work = Path(scratch)
        clients = {}
        for layout, (w, t) in layouts.items():
            cluster, client, started = local_client(w, t)
            stack.enter_context(cluster)
            clients[layout] = stack.enter_context(client)
            print(f"  local cluster of {w} worker process(es) x {t} thread(s): started in "
                  f"{started:.2f} s")
        for name, folder in sets.items():
            # The runs take turns, so that a change of the machine's load falls on each.
            best = {k: float("inf") for k in ["tool", *layouts]}
            made = 0
            for _ in range(repeat):
                best["tool"] = min(best["tool"], tool_run(tool, folder, work / "t", fit,
                                                          workers))
                for layout, client in clients.items():
                    seconds, made = cluster_run(client, folder, work / "c", fit)
                    best[layout] = min(best[layout], seconds)
            rerun_start = time.perf_counter()
            rerun = thumbnails(folder, work / "c", fit, client=clients["N x 1"], progress=False)
            rerun_s = time.perf_counter() - rerun_start
            ratio = best["tool"] / best["N x 1"]
            verdict = "met" if ratio >= GOAL else "missed"
            print(f"{name} ({made} pictures):")
            print(f"  orvo thumbs --jobs {workers}:         {made / best['tool']:8.1f} files/s")
            print(f"  cluster {workers} workers x 1 thread:  {made / best['N x 1']:8.1f} files/s"
                  f"  {ratio:.2f}x the tool (goal {GOAL}x: {verdict})")
            print(f"  cluster 1 worker x {workers} threads:  {made / best['1 x N']:8.1f} files/s")
            print(f"  cluster 2 workers x {half} threads:  {made / best['2 x N/2']:8.1f} files/s"
                  f"  {best['1 x N'] / best['2 x N/2']:.2f}x one worker")
            print(f"  the client's plan alone (a rerun, {rerun.count('up to date')} up to date): "
                  f"{made / rerun_s:8.1f} files/s")
        print(f"scheduler: {task_rate(clients['N x 1']):.0f} tasks/s that do nothing "
              f"({workers} workers)")


if __name__ == "__main__":
    main()
