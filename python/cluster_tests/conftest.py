"""Fixtures of orvo.cluster's tests: a real scheduler and workers on this machine, each on a
port of its own, stopped after the test even when it fails (and killed with the test run
itself, should that be stopped)."""
import ctypes
import os
import shutil
import signal
import socket
import subprocess
import sys
from pathlib import Path
from typing import Iterator

import pytest
from distributed import Client

ROOT = Path(__file__).resolve().parents[2]
SAMPLES = Path(os.environ.get("ORVO_SAMPLES", ROOT / "samples"))
SHARED = Path(os.environ.get("ORVO_SHARED_DIR", ROOT.parent / "shared"))
CORPUS = SHARED / "corpus" / "real"
BIN = Path(sys.executable).parent


def free_port() -> int:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def die_with_parent() -> None:
    """In the child: SIGKILL when the process that started it ends (PR_SET_PDEATHSIG)."""
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)


class Cluster:
    """A dask-scheduler and dask-worker processes (no nanny: a killed worker stays dead)."""

    def __init__(self, folder: Path, workers: int, threads: int) -> None:
        self.folder = folder
        self.processes: list[subprocess.Popen] = []
        port = free_port()
        self.address = f"tcp://127.0.0.1:{port}"
        self.scheduler = self.start("scheduler", [str(BIN / "dask-scheduler"), "--host",
                                                  "127.0.0.1", "--port", str(port),
                                                  "--no-dashboard"])
        self.workers = [
            self.start(f"worker{n}", [str(BIN / "dask-worker"), self.address, "--no-nanny",
                                      "--nthreads", str(threads), "--host", "127.0.0.1",
                                      "--worker-port", str(free_port()), "--no-dashboard",
                                      "--name", f"worker{n}", "--local-directory",
                                      str(folder / f"worker{n}")])
            for n in range(workers)]
        with Client(self.address, timeout=60) as client:
            client.wait_for_workers(workers, timeout=60)

    def start(self, name: str, command: list[str]) -> subprocess.Popen:
        log = open(self.folder / f"{name}.log", "wb")
        process = subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT,
                                   start_new_session=True, preexec_fn=die_with_parent)
        log.close()
        self.processes.append(process)
        return process

    def stop(self) -> None:
        for process in reversed(self.processes):
            if process.poll() is None:
                os.killpg(process.pid, signal.SIGTERM)
        for process in self.processes:
            try:
                process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()


@pytest.fixture
def cluster(tmp_path: Path) -> Iterator[Cluster]:
    """A scheduler and two workers of two threads each."""
    folder = tmp_path / "cluster"
    folder.mkdir()
    running = Cluster(folder, workers=2, threads=2)
    try:
        yield running
    finally:
        running.stop()


@pytest.fixture(scope="session")
def tool() -> str:
    path = os.environ.get("ORVO_TOOL") or shutil.which("orvo")
    if not path:
        pytest.skip("ORVO_TOOL is not set (CTest sets it)")
    return path


@pytest.fixture(scope="session")
def corpus() -> Path:
    if not CORPUS.is_dir():
        pytest.skip(f"{CORPUS} is absent")
    return CORPUS
