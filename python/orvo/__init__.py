"""Photos from Python: the EXIF summary and tags, the image object with a numpy view of its
pixels, thumbnails, lossless JPEG turns and the RAW settings.

Every call that reads or writes a file or works on pixels releases the GIL; a failure raises an
orvo.Error subclass of its kind, with the library's reason. The calls are those of the extension
module orvo._orvo (its stub, _orvo.pyi, gives their types).
"""
from ._orvo import (DamagedError, Error, FileError, Image, LosslessResult, NotAFileError,
                    NotAPictureError, NotFoundError, NotPerfectError, OutOfMemoryError,
                    ReadOnlyError, Settings, SettingsError, ThumbsPlan, TooLargeError,
                    UnsupportedError, exif_summary, find_pictures, open, rotate_lossless, tags,
                    thumbnail, write_thumbnails)

__all__ = ["DamagedError", "Error", "FileError", "Image", "LosslessResult", "NotAFileError",
           "NotAPictureError", "NotFoundError", "NotPerfectError", "OutOfMemoryError",
           "ReadOnlyError", "Settings", "SettingsError", "ThumbsPlan", "TooLargeError",
           "UnsupportedError", "exif_summary", "find_pictures", "open", "rotate_lossless", "tags",
           "thumbnail", "write_thumbnails"]

# The classes show as the package's own (orvo.Image, not orvo._orvo.Image).
for _name in ("Image", "LosslessResult", "Settings", "ThumbsPlan"):
    globals()[_name].__module__ = __name__
del _name
