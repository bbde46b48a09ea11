"""python3 -m orvo.cluster thumbs|summaries: the tool's batch commands over a Dask cluster."""
import argparse
import json
import sys
from typing import Optional, Sequence

import orvo
from orvo.cluster.records import RunSummary
from orvo.cluster.summaries import summaries
from orvo.cluster.thumbnails import thumbnails

EXIT_OK, EXIT_SOME_FAILED, EXIT_USAGE = 0, 1, 2


def parser() -> argparse.ArgumentParser:
    top = argparse.ArgumentParser(
        prog="python3 -m orvo.cluster",
        description="orvo thumbs and orvo info -r over a Dask cluster: a scheduler's workers "
                    "(--scheduler) or a cluster of local processes (--local N, or one per "
                    "core). Paths must be the same on every machine (a shared filesystem).",
        epilog="Exit status: 0 all done, 1 some files failed, 2 usage.")
    commands = top.add_subparsers(dest="command", required=True)

    def common(command: argparse.ArgumentParser) -> None:
        command.add_argument("paths", nargs="+", metavar="PATH")
        command.add_argument("-r", "--recursive", action="store_true",
                             help="include the pictures in folders and below them")
        where = command.add_mutually_exclusive_group()
        where.add_argument("--scheduler", metavar="ADDRESS",
                           help="the scheduler's address, tcp://HOST:8786")
        where.add_argument("--local", type=int, metavar="N",
                           help="a local cluster of N worker processes")
        command.add_argument("--batch", type=int, metavar="N",
                             help="pictures per task (default: about eight tasks per worker "
                                  "thread, at most 64)")

    thumbs = commands.add_parser(
        "thumbs", help="thumbnails, named and kept up to date as orvo thumbs does",
        epilog="Exit status: 0 all made or up to date, 1 some failed, 2 usage.")
    common(thumbs)
    thumbs.add_argument("--out", required=True, metavar="DIR")
    thumbs.add_argument("--fit", metavar="SIZE", help="N, WxH, or a list: 256,1440")
    thumbs.add_argument("--fill", metavar="WxH", help="the smallest size covering WxH, cut to it")
    thumbs.add_argument("--format", default="jpg", metavar="FORMAT",
                        help="jpg, png, webp, heic, avif, tif or psd")
    thumbs.add_argument("--quality", type=int, metavar="Q", help="85 unless given")
    thumbs.add_argument("--force", action="store_true", help="make every thumbnail again")
    thumbs.add_argument("--full-decode", action="store_true")
    thumbs.add_argument("--keep-orientation", action="store_true")
    thumbs.add_argument("--keep-profile", action="store_true")
    thumbs.add_argument("--strip", action="store_true")
    thumbs.add_argument("--json", action="store_true",
                        help="one JSON object per picture and line: source, output, status, "
                             "reason; the summary goes to standard error")

    info = commands.add_parser("summaries", help="EXIF summaries, as orvo info reads them")
    common(info)
    info.add_argument("--json", action="store_true", help="one JSON object per file and line")
    return top


def report_failures(command: str, run: RunSummary) -> int:
    for record in run.failed:
        print(f"orvo {command}: {record.source}: {record.reason}", file=sys.stderr)
    return EXIT_SOME_FAILED if run.failed else EXIT_OK


def run_thumbs(args: argparse.Namespace) -> int:
    if not args.fit and not args.fill:
        raise ValueError("--fit N is needed (or --fit WxH, --fill WxH)")
    options = {"format": args.format, "full_decode": args.full_decode,
               "keep_orientation": args.keep_orientation, "keep_profile": args.keep_profile,
               "strip": args.strip, "quality": args.quality}
    if args.fill:
        options["fill"] = args.fill
    run = thumbnails(args.paths, args.out, args.fit, args.scheduler, args.batch,
                     recursive=args.recursive, force=args.force, local_workers=args.local,
                     **options)
    if args.json:
        for r in run.records:
            output = r.outputs[0] if len(r.outputs) == 1 else (r.outputs or None)
            print(json.dumps({"source": r.source, "output": output, "status": r.status,
                              "reason": r.reason}))
    print(f"thumbs: {run.count('made')} made, {run.count('up to date')} up to date in "
          f"{args.out} in {run.seconds:.2f} s ({run.count('made') / max(run.seconds, 1e-9):.1f}"
          f" files/s)" + (f"; {run.skipped} skipped: not pictures" if run.skipped else ""),
          file=sys.stderr if args.json else sys.stdout)
    return report_failures("thumbs", run)


def run_summaries(args: argparse.Namespace) -> int:
    run = summaries(args.paths, args.scheduler, args.batch, recursive=args.recursive,
                    local_workers=args.local)
    for r in run.records:
        if args.json:
            line = {"file": r.source, **r.summary} if r.summary is not None else \
                {"file": r.source, "error": r.reason}
            print(json.dumps(line))
        elif r.summary is not None:
            values = ["" if v is None else str(v) for v in r.summary.values()]
            print("\t".join([r.source, *values]))
    return report_failures("info", run)


def main(argv: Optional[Sequence[str]] = None) -> int:
    args = parser().parse_args(argv)  # exits with 2 on a usage error
    try:
        return run_thumbs(args) if args.command == "thumbs" else run_summaries(args)
    except ValueError as e:  # options the module refuses, --out a folder read itself
        print(f"python3 -m orvo.cluster {args.command}: {e}", file=sys.stderr)
        return EXIT_USAGE
    except orvo.Error as e:  # the output folder cannot be made, locked or its index read
        print(f"orvo {args.command}: {e}", file=sys.stderr)
        return EXIT_SOME_FAILED
    except BrokenPipeError:  # standard output closed: the results were not all written
        sys.stderr.close()
        return EXIT_SOME_FAILED


if __name__ == "__main__":
    sys.exit(main())
