"""Thumbnails and EXIF summaries of many photos over a Dask cluster.

The client walks the trees and plans the batch through the module (the names, tree, index and
up-to-date rule of `orvo thumbs`, held by orvo.ThumbsPlan, which locks the output folder);
workers make batches of pictures, each thumbnail as a temporary file beside its place; the client
records each thumbnail in the folder's index and renames it into place as results come back. A
task that runs again (a worker lost mid-batch) writes new temporaries for the same names, and
the temporaries of a lost run are removed at the end: nothing is seen half-written, and no
picture is made under two names.
"""
from orvo.cluster.records import FileRecord, RunSummary
from orvo.cluster.summaries import summaries
from orvo.cluster.thumbnails import thumbnails

__all__ = ["FileRecord", "RunSummary", "summaries", "thumbnails"]
