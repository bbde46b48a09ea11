"""The Dask client a run uses: the caller's, one on a scheduler's address, or a local cluster."""
import contextlib
import os
from typing import Iterator, Optional, Union

from distributed import Client, LocalCluster


@contextlib.contextmanager
def connected(client: Union[Client, str, None], local_workers: Optional[int] = None
              ) -> Iterator[Client]:
    """Yields `client` itself, a client of the scheduler at the address `client`, or (None) a
    client of a local cluster of `local_workers` processes (one per core by default) of one
    thread each; what is made here is closed on the way out."""
    if isinstance(client, Client):
        yield client
        return
    with contextlib.ExitStack() as stack:
        if client is None:
            cluster = stack.enter_context(LocalCluster(
                n_workers=local_workers or os.cpu_count() or 1, threads_per_worker=1,
                processes=True, dashboard_address=":0"))
            client = cluster
        yield stack.enter_context(Client(client))


def worker_threads(client: Client) -> int:
    """The threads of the cluster's workers, at least one."""
    return max(1, sum(w["nthreads"] for w in client.scheduler_info()["workers"].values()))


def batches(items: list, size: Optional[int], threads: int) -> list[list]:
    """`items` cut into batches of `size`, or (None) of a size that gives each thread about
    eight batches, so that the last ones end together, of at most 64 items."""
    if size is None:
        size = max(1, min(64, len(items) // (8 * threads)))
    return [items[i:i + size] for i in range(0, len(items), size)]
