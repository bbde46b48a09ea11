"""orvo.Settings: the settings store that RAW files are read with."""
import pytest

import orvo
from conftest import SAMPLES

RAW = SAMPLES / "synthetic_raw.tif"  # a DNG mosaic, read through the RAW road


def test_keys_and_defaults():
    s = orvo.Settings()
    assert "RAWConvertSmall" in orvo.Settings.keys()
    assert s["RAWConvertSmall"] == "true" and s["RAWBrightness"] == "10"
    assert ".dng" in s["RAWExtensions"]  # every camera RAW name, as the tool
    s["RAWBrightness"] = 12
    s["RAWAutoWB"] = False
    assert (s["RAWBrightness"], s["RAWAutoWB"]) == ("12", "false")


@pytest.mark.parametrize("keys,reason", [
    ({"NoSuchKey": 1}, "NoSuchKey"),
    ({"RAWBrightness": "bright"}, "RAWBrightness"),
    ({"EnableRAWCache": "maybe"}, "EnableRAWCache"),
])
def test_refused_settings(keys, reason):
    with pytest.raises(orvo.SettingsError, match=reason) as caught:
        orvo.Settings(**keys)
    assert isinstance(caught.value, ValueError)


def test_a_settings_file(tmp_path):
    path = tmp_path / "settings.conf"
    path.write_text("# studio\nRAWConvertSmall = false\nRAWContrast=8\n")
    s = orvo.Settings(path, RAWContrast=9)
    assert (s["RAWConvertSmall"], s["RAWContrast"]) == ("false", "9")
    s.save(tmp_path / "saved.conf")
    assert orvo.Settings(tmp_path / "saved.conf")["RAWContrast"] == "9"
    path.write_text("RAWContrast=8\nbogus line\n")
    with pytest.raises(orvo.SettingsError, match=":2:"):
        orvo.Settings(path)
    with pytest.raises(orvo.NotFoundError):
        orvo.Settings(tmp_path / "missing.conf")


def test_raw_files_are_read_with_the_settings(tmp_path):
    cache = tmp_path / "cache"
    half = orvo.open(RAW, settings=orvo.Settings(RAWCacheFolder=cache))
    full = orvo.open(RAW, settings=orvo.Settings(RAWConvertSmall=False, EnableRAWCache=False))
    assert (full.width, full.height) == (2 * half.width, 2 * half.height)
    assert any(cache.rglob("*.jpg"))  # the decoding was kept in the cache folder
    assert not orvo.Settings(RAWExtensions="").__getitem__("RAWExtensions")
