"""Screenshots as pixels: read through ImageMagick, cropped and compared in plain Python."""

from __future__ import annotations

import subprocess
from dataclasses import dataclass
from pathlib import Path


def rgb(path: Path) -> bytes:
    """The image's pixels, three bytes each, row by row."""
    return subprocess.run(["convert", str(path), "rgb:-"], check=True, capture_output=True).stdout


@dataclass
class Image:
    width: int
    height: int
    data: bytes

    @staticmethod
    def read(path: Path) -> "Image":
        size = subprocess.run(["identify", "-format", "%w %h", str(path)], check=True,
                              capture_output=True, text=True).stdout.split()
        return Image(int(size[0]), int(size[1]), rgb(path))

    def pixel(self, x: int, y: int) -> tuple[int, int, int]:
        at = 3 * (y * self.width + x)
        return tuple(self.data[at:at + 3])

    def crop(self, x: int, y: int, width: int, height: int) -> "Image":
        rows = [self.data[3 * ((y + row) * self.width + x):3 * ((y + row) * self.width + x + width)]
                for row in range(height)]
        return Image(width, height, b"".join(rows))

    def share_differing(self, other: "Image", tolerance: int = 24) -> float:
        """The share of pixels whose channels differ by more than `tolerance` from `other`'s."""
        assert (self.width, self.height) == (other.width, other.height)
        differing = sum(1 for index in range(0, len(self.data), 3)
                        if max(abs(a - b) for a, b in zip(self.data[index:index + 3],
                                                          other.data[index:index + 3])) > tolerance)
        return differing / (self.width * self.height)

    def share_dark(self, limit: int = 40) -> float:
        """The share of pixels with every channel at or under `limit`."""
        dark = sum(1 for index in range(0, len(self.data), 3) if max(self.data[index:index + 3]) <= limit)
        return dark / (self.width * self.height)


def close(colour: tuple[int, int, int], expected: tuple[int, int, int], tolerance: int = 24) -> bool:
    return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))
