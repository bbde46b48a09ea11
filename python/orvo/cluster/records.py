"""What a run returns: one record per file and the counts."""
from dataclasses import dataclass, field
from typing import Any, Optional


@dataclass
class FileRecord:
    """One file of a run: its thumbnails (none for summaries), what happened and why."""

    source: str
    # "made", "up to date", "failed", or "not begun" (a run stopped first); summaries: "read" or
    # "failed"
    status: str
    outputs: list[str] = field(default_factory=list)
    reason: Optional[str] = None
    summary: Optional[dict[str, Any]] = None


@dataclass
class RunSummary:
    """The counts of a run, its time and every file's record, in the order of the files."""

    records: list[FileRecord]
    seconds: float
    skipped: int = 0  # files of the trees left out by their names

    def count(self, status: str) -> int:
        return sum(1 for r in self.records if r.status == status)

    @property
    def failed(self) -> list[FileRecord]:
        return [r for r in self.records if r.status == "failed"]
