"""orvo.cluster.summaries: `orvo info -r` over a Dask cluster."""
import os
import time
from typing import Iterable, Optional, Union

from distributed import Client, as_completed

import orvo
from orvo.cluster.connection import batches, connected, worker_threads
from orvo.cluster.progress import Progress
from orvo.cluster.records import FileRecord, RunSummary
from orvo.cluster.tasks import read_summaries

PathLike = Union[str, os.PathLike]


def summaries(paths_or_folders: Union[PathLike, Iterable[PathLike]],
              client: Union[Client, str, None] = None, batch: Optional[int] = None, *,
              recursive: bool = True, local_workers: Optional[int] = None,
              progress: bool = True) -> RunSummary:
    """The EXIF summary (orvo.exif_summary) of the pictures and of the folders' trees, as
    `orvo info -r` finds them, read on a Dask cluster: a record per file, status "read" with
    its summary or "failed" with the reason. client and batch as orvo.cluster.thumbnails takes
    them."""
    if isinstance(paths_or_folders, (str, bytes, os.PathLike)):
        paths_or_folders = [paths_or_folders]
    start = time.monotonic()
    files, failures, skipped = orvo.find_pictures(list(paths_or_folders), recursive=recursive)
    records = [FileRecord(source=f, status="failed", reason="not read") for f in files]
    if files:
        with connected(client, local_workers) as c:
            bar = Progress(len(files), "summaries") if progress else None
            indexed = list(enumerate(files))
            cut = batches(indexed, batch, worker_threads(c))
            futures = c.map(read_summaries, [[f for _, f in b] for b in cut], pure=False)
            by_future = dict(zip(futures, cut))
            for future in as_completed(futures):
                done = by_future.pop(future)
                try:
                    results = future.result()
                except Exception as e:
                    results = [(None, f"the task failed: {e!r}")] * len(done)
                for (index, _), (summary, reason) in zip(done, results):
                    records[index] = FileRecord(source=files[index],
                                                status="failed" if reason else "read",
                                                reason=reason, summary=summary)
                if bar:
                    bar.step(len(done))
            if bar:
                bar.finish()
    records += [FileRecord(source=path, status="failed", reason=reason)
                for path, reason in failures]
    return RunSummary(records, time.monotonic() - start, skipped)
