"""The photos of the corpus's real/ folder that the scripts against exiftool compare."""
import os
import shutil
from typing import Optional


def corpus_photos(corpus: str) -> Optional[list[str]]:
    """Every file below CORPUS/real, relative to CORPUS and sorted; None when there is no
    corpus or no exiftool to compare with (the scripts then exit 77: skipped)."""
    real = os.path.join(corpus, "real")
    if not os.path.isdir(real) or shutil.which("exiftool") is None:
        print("skipped: no corpus at %s or no exiftool" % corpus)
        return None
    return sorted(os.path.relpath(os.path.join(folder, name), corpus)
                  for folder, _, names in os.walk(real) for name in names)
