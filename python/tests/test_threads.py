"""A thread pool of 8 over the corpus, the broken files included: every call gives what it gives
on one thread, and nothing fails that does not fail alone."""
import hashlib
from concurrent.futures import ThreadPoolExecutor

import numpy as np

import orvo


def outcome(call, *args):
    try:
        return call(*args)
    except orvo.Error as e:
        return type(e).__name__, str(e)


def pixels_digest(path):
    with orvo.open(path, size=200) as image:
        image.upright()
        digest = hashlib.sha1(np.asarray(image).tobytes()).hexdigest()
        return image.width, image.height, digest


def thumbnail_digest(path):
    return hashlib.sha1(orvo.thumbnail(path, 128, strip=True)).hexdigest()


CALLS = [orvo.exif_summary, orvo.tags, pixels_digest, thumbnail_digest]


def work(path):
    return [outcome(call, path) for call in CALLS]


def test_a_pool_of_8_over_the_corpus(corpus_all):
    alone = [work(p) for p in corpus_all]
    with ThreadPoolExecutor(8) as pool:
        together = list(pool.map(work, corpus_all))
    for path, a, b in zip(corpus_all, alone, together):
        assert a == b, path
    made = sum(isinstance(r[3], str) for r in alone)
    assert made > 0.9 * len([p for p in corpus_all if "/real/" in str(p)])


def test_threads_sharing_one_image_take_turns(corpus_jpegs):
    image = orvo.open(corpus_jpegs[0])
    width, height = image.width, image.height

    def turn(_):
        image.rotate("right")
        return image.histogram()[0].sum()

    with ThreadPoolExecutor(8) as pool:
        sums = list(pool.map(turn, range(64)))
    assert set(sums) == {width * height}
    assert (image.width, image.height) == (width, height)  # 64 quarter turns
