# Writes a small JPEG photo with a camera model in its EXIF block: make_photo.py <path>
import sys

from PIL import Image

picture = Image.linear_gradient("L").resize((48, 32)).convert("RGB")
exif = Image.Exif()
exif[0x0110] = "Host Test Camera"  # Model
picture.save(sys.argv[1], quality=90, exif=exif)
