"""orvo.cluster.thumbnails: `orvo thumbs` over a Dask cluster."""
import os
import time
from typing import Any, Iterable, Optional, Sequence, Union

from distributed import Client, as_completed

import orvo
from orvo.cluster.connection import batches, connected, worker_threads
from orvo.cluster.progress import Progress
from orvo.cluster.records import FileRecord, RunSummary
from orvo.cluster.tasks import make_thumbnails

PathLike = Union[str, os.PathLike]
Sizes = Union[int, str, Sequence[Union[int, str]]]


def sizes_text(sizes: Sizes) -> str:
    """256, "256,1440", [256, "1920x1080"]: the text of --fit."""
    if isinstance(sizes, (int, str)):
        return str(sizes)
    return ",".join(str(s) for s in sizes)


def thumbnails(paths_or_folders: Union[PathLike, Iterable[PathLike]], out: PathLike,
               sizes: Optional[Sizes], client: Union[Client, str, None] = None,
               batch: Optional[int] = None, *, recursive: bool = True, force: bool = False,
               local_workers: Optional[int] = None, progress: bool = True,
               **options: Any) -> RunSummary:
    """Makes the thumbnails of the pictures and of the folders' trees into `out`, as
    `orvo thumbs -r` names them and keeps them up to date, on a Dask cluster.

    sizes: the longer side (256), a box ("1920x1080") or several ("256,1440", [256, 1440]), each
    into a folder of its own as `orvo thumbs` makes them; fill="200x200" adds boxes filled and
    cut to. client: a distributed.Client, a scheduler's address ("tcp://host:8786"), or None for
    a local cluster of `local_workers` processes (one per core). batch: pictures per task (by
    default a size that gives each worker thread about eight tasks, at most 64). options: those
    of orvo.thumbnail (format, quality, full_decode, keep_orientation, keep_profile, strip).
    Every path must be the same on the client and the workers (a shared filesystem).
    """
    if isinstance(paths_or_folders, (str, bytes, os.PathLike)):
        paths_or_folders = [paths_or_folders]
    spec = dict(options)
    if sizes is not None:
        spec["fit"] = sizes_text(sizes)
    start = time.monotonic()
    with orvo.ThumbsPlan(list(paths_or_folders), out, spec, recursive=recursive,
                         force=force) as plan:
        pictures = plan.pictures()
        # A picture to make stays "not begun" until its batch comes back.
        records = [FileRecord(source=file, status="not begun" if status == "to make" else status,
                              outputs=list(outputs), reason=reason)
                   for file, outputs, _, status, reason in pictures]
        items = [(i, file, outputs, make)
                 for i, (file, outputs, make, status, _) in enumerate(pictures)
                 if status == "to make"]
        try:
            if items:
                with connected(client, local_workers) as c:
                    _run(c, plan, items, spec, batch, records, progress)
        finally:
            plan.remove_temporaries()
        failures = [FileRecord(source=path, status="failed", reason=reason)
                    for path, reason in plan.failures]
        skipped = plan.not_wanted
    return RunSummary(records + failures, time.monotonic() - start, skipped)


def _run(client: Client, plan: "orvo.ThumbsPlan", items: list, spec: dict[str, Any],
         batch: Optional[int], records: list[FileRecord], show: bool) -> None:
    bar = Progress(len(items), "thumbs") if show else None
    cut = batches(items, batch, worker_threads(client))
    futures = client.map(make_thumbnails, cut, options=spec, pure=False)
    by_future = dict(zip(futures, cut))
    for future in as_completed(futures):
        done = by_future.pop(future)
        try:
            results = future.result()
        except Exception as e:  # the task itself failed: a worker lost too often, ...
            for index, *_ in done:
                records[index].status = "failed"
                records[index].reason = f"the task failed: {e!r}"
            results = []
        for index, temporaries, reason in results:
            record = records[index]
            for size, temporary in enumerate(temporaries):
                if temporary is not None:
                    why = plan.put_in_place(index, size, temporary)
                    reason = reason or why
            record.status = "failed" if reason else "made"
            record.reason = reason
        if bar:
            bar.step(len(done))
        future.release()
    if bar:
        bar.finish()
