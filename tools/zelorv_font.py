"""Stand-in for the chart font of the site, where it is not installed.

The charts are set in "Microsoft YaHei" (zelorv.mpl_font), which Debian does not ship. For the
demo and the tests, a CJK font from Debian's archive (fonts-wqy-microhei) is registered with
matplotlib under that family name, so that the Chinese labels render and matplotlib finds the
family it is asked for. Nothing happens where a font of that name is already known.
"""
import dataclasses
import os

FAMILY = "Microsoft YaHei"
STANDIN = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"


def install(family=FAMILY, path=STANDIN):
    """Register `path` as `family`; returns True when the stand-in was registered."""
    from matplotlib import font_manager

    manager = font_manager.fontManager
    if any(entry.name == family for entry in manager.ttflist) or not os.path.isfile(path):
        return False
    manager.addfont(path)
    entry = next(e for e in manager.ttflist if e.fname == path)
    manager.ttflist.append(dataclasses.replace(entry, name=family))
    return True
