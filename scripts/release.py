#!/usr/bin/env python3
"""The release archives: which files each one ships, its name and version,
reproducible packing, and the check of a release as a user would use it.

  release.py pack --x64 TREE --arm64 TREE --host TREE OUT_DIR
      installs each build tree (cmake --install) and writes OUT_DIR/: a zip
      per Windows architecture, a tar.gz of the host make_launcher and
      SHA256SUMS. Two runs over the same sources give the same bytes.
  release.py check DIST_DIR --arch x64|arm64 --recorder RECORDER_EXE
      unpacks the arch's zip and the host tar.gz into empty folders outside
      the build tree and uses them: see check() below. Run it with that
      arch's Wine ready (scripts/check-release.sh does).

Every archive holds one top folder named like the archive; under it the
layout of `cmake --install`: bin/ and docs/.
"""

import argparse
import gzip
import hashlib
import io
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import time
import zipfile

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The shipped files of each archive, as its build installs them. The packer
# refuses an installed tree that differs; the check refuses an archive that
# differs. Files under bin/ are executables (mode 755), the rest 644.
WINDOWS_FILES = ("bin/launcher.exe", "bin/launcher_gui.exe",
                 "bin/make_launcher.exe", "docs/reference.md")
HOST_FILES = ("bin/make_launcher", "docs/reference.md")
ARCHIVES = {
    # kind: (archive name with {version}, shipped files)
    "x64": ("kelvo-launcher-{version}-windows-x64.zip", WINDOWS_FILES),
    "arm64": ("kelvo-launcher-{version}-windows-arm64.zip", WINDOWS_FILES),
    "host": ("kelvo-make_launcher-{version}-linux-x86_64-glibc.tar.gz", HOST_FILES),
}
CHECKSUMS = "SHA256SUMS"
# The time of every archive entry when the sources are not in git and
# SOURCE_DATE_EPOCH is unset: 1980-01-01 00:00:00 UTC, the earliest time a
# zip entry can hold.
FALLBACK_EPOCH = 315532800


class ReleaseError(Exception):
    """A release that cannot be made or does not check out; its text says why."""


def fail(message):
    raise ReleaseError(message)


def archive_name(kind, version):
    return ARCHIVES[kind][0].format(version=version)


def archive_top(name):
    """The top folder of an archive: its name without the suffix."""
    return re.sub(r"\.(zip|tar\.gz)$", "", name)


def find_archive(dist, kind):
    """The one archive of this kind in dist, and the version its name gives."""
    pattern = re.escape(ARCHIVES[kind][0]).replace(
        re.escape("{version}"), "(?P<version>[^-/]+)")
    found = [(n, m.group("version")) for n in sorted(os.listdir(dist))
             for m in [re.fullmatch(pattern, n)] if m]
    if len(found) != 1:
        fail(f"{dist}: {len(found)} archives named like "
             f"{ARCHIVES[kind][0]}, not one")
    return found[0]


def is_executable(path):
    return path.startswith("bin/")


def source_date_epoch():
    """The one time of every archive entry: SOURCE_DATE_EPOCH when set, else
    the time of the sources' last commit, else a fixed time."""
    if os.environ.get("SOURCE_DATE_EPOCH"):
        given = os.environ["SOURCE_DATE_EPOCH"]
        if not given.isdigit() or int(given) < FALLBACK_EPOCH:
            fail(f"SOURCE_DATE_EPOCH={given}: a zip entry holds only times "
                 f"from {FALLBACK_EPOCH} (1980-01-01) on, in seconds")
        return int(given)
    try:
        # Only the sources' own checkout counts, not one that holds them.
        top = subprocess.run(["git", "-C", REPO, "rev-parse", "--show-toplevel"],
                             capture_output=True, text=True, check=True)
        if os.path.realpath(top.stdout.strip()) != os.path.realpath(REPO):
            return FALLBACK_EPOCH
        out = subprocess.run(["git", "-C", REPO, "log", "-1", "--format=%ct"],
                             capture_output=True, text=True, check=True)
        return int(out.stdout.strip())
    except (OSError, subprocess.CalledProcessError, ValueError):
        return FALLBACK_EPOCH


# --- Versions -------------------------------------------------------------

def launcher_version(tool, launcher, label):
    """The version in a launcher's version resource, as TOOL (a make_launcher
    command) reads it: from a copy made for that, by --show. label names the
    launcher in messages."""
    with tempfile.TemporaryDirectory(prefix="kelvo-release-version.") as folder:
        copy = os.path.join(folder, "version.exe")
        run(tool + [launcher, copy] + python_records("python"),
            f"a copy of {label}")
        version, _ = split_show(run(tool + ["--show", copy],
                                    f"make_launcher --show of a {label} copy"))
    if version == "unknown":
        fail(f"{label} carries no version resource")
    return version


def python_records(interpreter):
    """The launch data of a Python copy with this interpreter."""
    return ["binary_type=Python", "workspace_name=ws",
            "symlink_runfiles_enabled=0", f"python_bin_path={interpreter}",
            "use_zip_file=0"]


def tool_version(command, label):
    """The version that `make_launcher --version` prints (COMMAND runs it);
    label names the tool in messages."""
    out = subprocess.run(command + ["--version"], capture_output=True)
    text = out.stdout.decode("utf-8", "replace").strip()
    match = re.fullmatch(r"make_launcher \(kelvo launcher\) (\S+)", text)
    if out.returncode != 0 or not match:
        fail(f"{label} --version gave exit code {out.returncode} "
             f"and {text!r}, not 'make_launcher (kelvo launcher) VERSION'")
    return match.group(1)


def split_show(text):
    """The launcher version and the records that `make_launcher --show`
    prints for a copy."""
    lines = text.splitlines()
    match = re.fullmatch(r"# launcher version (\S+)", lines[0] if lines else "")
    if not match:
        fail(f"make_launcher --show gave no version line: {text!r}")
    return match.group(1), lines[1:]


# --- Packing --------------------------------------------------------------

def install(tree, stage, files):
    """Installs a build tree into stage and checks it against files."""
    result = subprocess.run(["cmake", "--install", tree, "--prefix", stage],
                            capture_output=True, text=True)
    if result.returncode != 0:
        fail(f"cmake --install {tree} failed:\n{result.stdout}{result.stderr}")
    installed = sorted(os.path.relpath(os.path.join(d, f), stage)
                       for d, _, names in os.walk(stage) for f in names)
    if installed != sorted(files):
        fail(f"{tree} installs {installed}, but the release ships "
             f"{sorted(files)}")


def entries_of(top, files):
    """The sorted entries of an archive: its folders, then each file once."""
    folders = {top}
    for path in files:
        parts = path.split("/")[:-1]
        folders.update("/".join([top] + parts[:i + 1]) for i in range(len(parts)))
    return sorted(f + "/" for f in folders), sorted(files)


def write_zip(path, stage, top, files, epoch):
    folders, files = entries_of(top, files)
    stamp = time.gmtime(epoch)[:6]
    with zipfile.ZipFile(path, "w") as archive:
        for name, mode, data in (
                [(f, 0o40755, b"") for f in folders] +
                [(f"{top}/{f}", 0o100755 if is_executable(f) else 0o100644,
                  open(os.path.join(stage, f), "rb").read()) for f in files]):
            info = zipfile.ZipInfo(name, date_time=stamp)
            info.create_system = 3  # Unix: unzip restores the modes
            info.external_attr = mode << 16
            if not name.endswith("/"):
                info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, data, compresslevel=9)


def write_tar_gz(path, stage, top, files, epoch):
    folders, files = entries_of(top, files)
    tar_bytes = io.BytesIO()
    with tarfile.open(fileobj=tar_bytes, mode="w",
                      format=tarfile.USTAR_FORMAT) as archive:
        def add(name, mode, data=None):
            info = tarfile.TarInfo(name.rstrip("/"))
            info.mtime, info.mode, info.uid, info.gid = epoch, mode, 0, 0
            info.uname = info.gname = ""
            if data is None:
                info.type = tarfile.DIRTYPE
                archive.addfile(info)
            else:
                info.size = len(data)
                archive.addfile(info, io.BytesIO(data))
        for folder in folders:
            add(folder, 0o755)
        for f in files:
            with open(os.path.join(stage, f), "rb") as source:
                add(f"{top}/{f}", 0o755 if is_executable(f) else 0o644,
                    source.read())
    # No name and time in the gzip header (as gzip -n).
    with open(path, "wb") as out, gzip.GzipFile(
            filename="", mode="wb", fileobj=out, mtime=0,
            compresslevel=9) as packed:
        packed.write(tar_bytes.getvalue())


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def pack(trees, out):
    if os.path.exists(out) and os.listdir(out):
        fail(f"{out} is not empty: the release is written into an empty folder")
    epoch = source_date_epoch()
    with tempfile.TemporaryDirectory(prefix="kelvo-release-stage.") as stage:
        for kind, tree in trees.items():
            os.mkdir(os.path.join(stage, kind))
            install(tree, os.path.join(stage, kind), ARCHIVES[kind][1])
        tool = [os.path.join(stage, "host", "bin/make_launcher")]
        versions = {"host": tool_version(
            tool, f"{trees['host']}/bin/make_launcher")}
        for kind in trees:
            if kind != "host":
                versions[kind] = launcher_version(
                    tool, os.path.join(stage, kind, "bin/launcher.exe"),
                    f"{trees[kind]}/bin/launcher.exe")
        if len(set(versions.values())) != 1:
            fail(f"the builds carry different versions: {versions}")
        version = versions["host"]
        os.makedirs(out, exist_ok=True)
        names = []
        for kind in trees:
            name = archive_name(kind, version)
            write = write_tar_gz if name.endswith(".tar.gz") else write_zip
            write(os.path.join(out, name), os.path.join(stage, kind),
                  archive_top(name), ARCHIVES[kind][1], epoch)
            names.append(name)
    with open(os.path.join(out, CHECKSUMS), "w") as sums:
        for name in sorted(names):
            sums.write(f"{sha256(os.path.join(out, name))}  {name}\n")
    for name in sorted(names) + [CHECKSUMS]:
        print(f"{os.path.getsize(os.path.join(out, name)):>9}  "
              f"{os.path.join(out, name)}")


# --- The check of a release -----------------------------------------------

def winpath(path):
    """Wine's name for a Linux path: the root is drive Z."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def check_checksums(dist):
    sums = os.path.join(dist, CHECKSUMS)
    listed = {}
    with open(sums) as f:
        for line in f:
            digest, name = line.rstrip("\n").split("  ", 1)
            listed[name] = digest
    present = sorted(n for n in os.listdir(dist) if n != CHECKSUMS)
    if sorted(listed) != present:
        fail(f"{sums} lists {sorted(listed)}, the folder holds {present}")
    for name, digest in listed.items():
        if sha256(os.path.join(dist, name)) != digest:
            fail(f"{name}: its SHA-256 is not the one in {sums}")


def unpack(dist, kind, into):
    """Unpacks the kind's archive with the user's tools; its folder, version."""
    name, version = find_archive(dist, kind)
    os.mkdir(into)
    command = (["tar", "-xzf"] if name.endswith(".tar.gz")
               else ["unzip", "-q"]) + [os.path.join(dist, name)]
    subprocess.run(command, cwd=into, check=True)
    if os.listdir(into) != [archive_top(name)]:
        fail(f"{name} unpacks to {os.listdir(into)}, not one folder "
             f"{archive_top(name)}")
    top = os.path.join(into, archive_top(name))
    found = sorted(os.path.relpath(os.path.join(d, f), top)
                   for d, _, names in os.walk(top) for f in names)
    if found != sorted(ARCHIVES[kind][1]):
        fail(f"{name} holds {found}, not the shipped files "
             f"{sorted(ARCHIVES[kind][1])}")
    for f in found:
        if is_executable(f) != os.access(os.path.join(top, f), os.X_OK):
            fail(f"{name}: {f} has the wrong run bit")
    return top, version


def copy_kinds(interpreter, program):
    """For each kind of copy: launch data whose interpreter is the recorder,
    and texts that the recorder's record of a run with the argument
    "two words" holds (program: the copy's path without .exe)."""
    common = ["workspace_name=ws", "symlink_runfiles_enabled=0"]
    return {
        "Python": (python_records(interpreter),
                   [f"arg={program}", "arg=two words"]),
        "Bash": (["binary_type=Bash"] + common
                 + [f"bash_bin_path={interpreter}"],
                 ["arg=-c", "'two words'"]),
        "Java": (["binary_type=Java"] + common
                 + [f"java_bin_path={interpreter}",
                    "java_start_class=example.Main",
                    f"classpath={program}.jar", "jvm_flags=-Xmx64m"],
                 ["arg=-Xmx64m", "arg=example.Main", "arg=two words"]),
    }


def check(dist, arch, recorder):
    """Checks the release in dist as a user would use it: the checksums;
    the arch's zip and the host tar.gz unpacked into empty folders outside
    the build tree hold exactly the shipped files; both make_launcher tools
    give the archive's version; each launcher of the zip gets a copy of each
    kind from each tool (the Windows one under Wine, the host one natively),
    the two copies are the same bytes, --show gives the records and the
    archive's version, and the copy runs the recorder as its interpreter."""
    wine = [os.path.join(REPO, "scripts", "wine", f"run-{arch}.sh")]
    check_checksums(dist)
    work = tempfile.mkdtemp(prefix=f"kelvo-release-check-{arch}.")
    if os.path.commonpath([work, REPO]) == REPO:
        fail(f"{work} lies inside the source tree {REPO}")
    try:
        windows, version = unpack(dist, arch, os.path.join(work, "windows"))
        host, host_version = unpack(dist, "host", os.path.join(work, "host"))
        if host_version != version:
            fail(f"the host archive's version {host_version} is not {version}")
        tools = {
            "windows": (wine + [os.path.join(windows, "bin/make_launcher.exe")],
                        winpath),
            "host": ([os.path.join(host, "bin/make_launcher")], os.path.abspath),
        }
        for tool, (command, _) in tools.items():
            if tool_version(command, f"the {tool} make_launcher") != version:
                fail(f"the {tool} make_launcher's --version is not {version}")
        launchers = [f for f in ARCHIVES[arch][1]
                     if re.fullmatch(r"bin/launcher\w*\.exe", f)]
        names = {tool: os.path.join(work, "copies", tool, "prog.exe")
                 for tool in tools}
        for name in names.values():
            os.makedirs(os.path.dirname(name))
        kinds = copy_kinds(winpath(recorder), winpath(names["windows"][:-4]))
        for launcher in launchers:
            for kind, (records, wanted) in kinds.items():
                what = f"a {kind} copy of {launcher}"
                made = {}
                for tool, (command, path_form) in tools.items():
                    run(command + [path_form(os.path.join(windows, launcher)),
                                   path_form(names[tool])] + records,
                        f"{tool} make_launcher: {what}")
                    shown = split_show(run(
                        command + ["--show", path_form(names[tool])],
                        f"{tool} make_launcher --show of {what}"))
                    if shown != (version, records):
                        fail(f"{tool} make_launcher --show of {what} gave "
                             f"{shown}, not {(version, records)}")
                    with open(names[tool], "rb") as f:
                        made[tool] = f.read()
                if made["windows"] != made["host"]:
                    fail(f"the two make_launcher tools made different bytes "
                         f"of {what}")
                run_copy(wine, names["windows"],
                         os.path.join(work, "record.txt"), what, wanted)
        print(f"{arch}: checksums, {find_archive(dist, arch)[0]} and "
              f"{find_archive(dist, 'host')[0]} unpacked in {work}; "
              f"{len(launchers)} launcher(s) x {len(kinds)} kinds copied by "
              "both tools, shown and run: passed")
    finally:
        shutil.rmtree(work, ignore_errors=True)


def run(command, what):
    result = subprocess.run(command, capture_output=True)
    if result.returncode != 0:
        fail(f"{what} failed with exit code {result.returncode}: "
             f"{result.stderr.decode('utf-8', 'replace')}")
    return result.stdout.decode("utf-8", "replace")


def run_copy(wine, copy, record, what, wanted):
    """Runs a copy under Wine with the argument "two words"; the recorder,
    its interpreter, exits with 3 and writes a record holding each wanted
    text (compared without letter case: Wine gives paths in its own)."""
    if os.path.exists(record):
        os.remove(record)
    environment = dict(os.environ, KELVO_RECORDER_OUT=winpath(record),
                       KELVO_RECORDER_EXIT_CODE="3")
    result = subprocess.run(wine + [copy, "two words"], env=environment,
                            capture_output=True)
    if result.returncode != 3:
        fail(f"{what} exited with {result.returncode}, not 3: "
             f"{result.stderr.decode('utf-8', 'replace')}")
    # The recorder writes a backslash in a value as two.
    with open(record, encoding="utf-8", errors="replace") as f:
        lines = f.read().replace("\\\\", "\\").lower().splitlines()
    for text in wanted:
        if not any(text.lower() in line for line in lines):
            fail(f"the interpreter of {what} got no {text!r}: {lines}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    commands = parser.add_subparsers(dest="command", required=True)
    packing = commands.add_parser("pack", help="write the release archives")
    for kind in ARCHIVES:
        packing.add_argument(f"--{kind}", required=True, metavar="TREE",
                             help=f"the build tree of the {kind} archive")
    packing.add_argument("out", metavar="OUT_DIR")
    checking = commands.add_parser("check", help="check a release's archives")
    checking.add_argument("dist", metavar="DIST_DIR")
    checking.add_argument("--arch", required=True, choices=["x64", "arm64"])
    checking.add_argument("--recorder", required=True, metavar="RECORDER_EXE",
                          help="the recording fixture of that arch's test build")
    args = parser.parse_args()
    try:
        if args.command == "pack":
            pack({kind: getattr(args, kind) for kind in ARCHIVES}, args.out)
        else:
            check(args.dist, args.arch, os.path.abspath(args.recorder))
    except ReleaseError as error:
        print(f"release.py: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
