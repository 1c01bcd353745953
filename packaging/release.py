#!/usr/bin/env python3
"""Makes the signed contents of a Lanternhall install folder and packs a release of it.

  release.py manifest --folder F --identifier I --version V --build B [--destdir D] [FILE...]
      writes F/share/lanternhall/release.json listing FILE... (the installed files, as
      `cmake --install` names them), or every file and link in F when none are given.
  release.py public-key KEY.pem
      prints the base64 public key of an Ed25519 private key, the value of LNH_UPDATE_KEY.
  release.py sign --key KEY.pem --folder F
      signs F's release.json with KEY.pem into release.sig.
  release.py pack --key KEY.pem --folder F --output OUT.tar.xz [--preset N]
      signs F and packs it as OUT.tar.xz, compressed with xz preset N (0 fastest, 9 smallest;
      6 when not given). Every folder is packed as 0755, whatever its mode in F.

A file whose mode lets the group or others write it, or carries a setuid, setgid or sticky bit, is
refused: its mode is signed, and the app installs no release that lists one. Folder modes are not
signed: the app refuses an archive with a folder that others could change and gives every folder
of an update 0755, so pack writes each folder as 0755.

Signing uses the openssl command; a key is made with `openssl genpkey -algorithm ed25519`.
"""

import argparse
import hashlib
import json
import os
import stat
import subprocess
import sys
import tarfile

MANIFEST = "share/lanternhall/release.json"
SIGNATURE = "share/lanternhall/release.sig"
UNSAFE_BITS = stat.S_IWGRP | stat.S_IWOTH | stat.S_ISUID | stat.S_ISGID | stat.S_ISVTX
FOLDER_MODE = 0o755


class Refused(Exception):
    pass


def entry(folder, relative):
    path = os.path.join(folder, relative)
    status = os.lstat(path)
    if stat.S_ISLNK(status.st_mode):
        digest = hashlib.sha256(os.fsencode(os.readlink(path))).hexdigest()
    elif stat.S_ISREG(status.st_mode):
        if status.st_mode & UNSAFE_BITS:
            raise Refused(f"{relative} is mode {stat.filemode(status.st_mode)}: others could change it, or it "
                          "carries a setuid, setgid or sticky bit")
        with open(path, "rb") as handle:
            digest = hashlib.sha256(handle.read()).hexdigest()
    else:
        return None
    return {"path": relative, "mode": status.st_mode, "sha256": digest}


def every_file(folder):
    for directory, names, files in os.walk(folder):
        for name in files + [n for n in names if os.path.islink(os.path.join(directory, n))]:
            yield os.path.relpath(os.path.join(directory, name), folder)


def manifest(arguments):
    folder = os.path.abspath(arguments.folder)
    if arguments.files:
        relatives = []
        for name in arguments.files:
            path = os.path.abspath(name)
            if arguments.destdir and not path.startswith(folder + os.sep):
                path = os.path.abspath(arguments.destdir + path)
            if path.startswith(folder + os.sep):
                relatives.append(os.path.relpath(path, folder))
    else:
        relatives = list(every_file(folder))
    relatives = sorted(set(r for r in relatives if r not in (MANIFEST, SIGNATURE)))
    files = [e for e in (entry(folder, r) for r in relatives) if e is not None]
    document = {"identifier": arguments.identifier, "version": arguments.version,
                "build": arguments.build, "files": files}
    target = os.path.join(folder, MANIFEST)
    os.makedirs(os.path.dirname(target), exist_ok=True)
    with open(target, "w", encoding="utf-8") as handle:
        json.dump(document, handle, sort_keys=True, separators=(",", ":"))
    os.chmod(target, 0o644)
    signature = os.path.join(folder, SIGNATURE)
    if os.path.lexists(signature):
        os.remove(signature)  # no longer matches


def public_key(arguments):
    der = subprocess.run(["openssl", "pkey", "-in", arguments.key, "-pubout", "-outform", "DER"],
                         check=True, capture_output=True).stdout
    import base64
    print(base64.b64encode(der[-32:]).decode())


def sign(arguments):
    folder = os.path.abspath(arguments.folder)
    subprocess.run(["openssl", "pkeyutl", "-sign", "-rawin", "-inkey", arguments.key,
                    "-in", os.path.join(folder, MANIFEST), "-out", os.path.join(folder, SIGNATURE)],
                   check=True)
    os.chmod(os.path.join(folder, SIGNATURE), 0o644)


def as_installed(member):
    """The archive's entry for one member of the folder, as the app installs it."""
    if member.isdir():
        member.mode = FOLDER_MODE
    elif member.isfile() or member.islnk():
        if member.mode & UNSAFE_BITS:
            raise Refused(f"{member.name} is mode {stat.filemode(member.mode | stat.S_IFREG)}: others could "
                          "change it, or it carries a setuid, setgid or sticky bit")
    elif not member.issym():
        raise Refused(f"{member.name} is neither a file, a folder nor a link")
    return member


def pack(arguments):
    sign(arguments)
    folder = os.path.abspath(arguments.folder)
    try:
        with tarfile.open(arguments.output, "w:xz", preset=arguments.preset) as archive:
            archive.add(folder, arcname=os.path.basename(folder), filter=as_installed)
    except Refused:
        os.remove(arguments.output)
        raise


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    made = commands.add_parser("manifest")
    made.add_argument("--folder", required=True)
    made.add_argument("--identifier", required=True)
    made.add_argument("--version", required=True)
    made.add_argument("--build", required=True)
    made.add_argument("--destdir", default="")
    made.add_argument("files", nargs="*")
    key = commands.add_parser("public-key")
    key.add_argument("key")
    signed = commands.add_parser("sign")
    signed.add_argument("--key", required=True)
    signed.add_argument("--folder", required=True)
    packed = commands.add_parser("pack")
    packed.add_argument("--key", required=True)
    packed.add_argument("--folder", required=True)
    packed.add_argument("--output", required=True)
    packed.add_argument("--preset", type=int, choices=range(10), default=6)
    arguments = parser.parse_args()
    try:
        {"manifest": manifest, "public-key": public_key, "sign": sign, "pack": pack}[arguments.command](arguments)
    except Refused as refusal:
        print(f"release.py: {refusal}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
