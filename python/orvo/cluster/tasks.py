"""What the workers run: a batch of pictures through the module, per file."""
from typing import Any, Optional

import orvo

# (picture index in the plan, file, outputs, which sizes to make)
ThumbsItem = tuple[int, str, list[str], list[bool]]
# (picture index, a temporary per size or None, the reason of a failure or None)
ThumbsResult = tuple[int, list[Optional[str]], Optional[str]]


def make_thumbnails(items: list[ThumbsItem], options: dict[str, Any]) -> list[ThumbsResult]:
    """Makes each picture's thumbnails as temporaries beside their places."""
    results = []
    for index, path, outputs, make in items:
        temporaries, reason = orvo.write_thumbnails(path, outputs, make, options)
        results.append((index, temporaries, reason))
    return results


def read_summaries(paths: list[str]) -> list[tuple[Optional[dict[str, Any]], Optional[str]]]:
    """The EXIF summary of each file, or the reason it could not be read."""
    results: list[tuple[Optional[dict[str, Any]], Optional[str]]] = []
    for path in paths:
        try:
            results.append((orvo.exif_summary(path), None))
        except orvo.Error as e:  # its text starts with the path
            text = str(e)
            results.append((None, text[len(path) + 2:] if text.startswith(path + ": ") else text))
    return results
