#!/usr/bin/env python3
"""Every compile command of a build has Debian's hardening flags, and the
engine's exact-math options still win after them.

    check-build-flags.py BUILD_DIR SOURCE_DIR

Reads the build's compile_commands.json. Debian's flags are asked of
dpkg-buildflags itself (hardening=+all, the optimisation and debug levels and
the path map left to the build), so a flag Debian adds is checked too. Every
command, JUCE's modules' included, must carry them, the project's path map
and, on x86-64, control-flow protection, with no later option undoing any of
them. Every engine source must end with -ffp-contract=off and have no
fast-math option anywhere.
"""
import json
import os
import platform
import shlex
import subprocess
import sys

build, source = sys.argv[1], os.path.realpath(sys.argv[2])
commands = json.load(open(os.path.join(build, "compile_commands.json")))


def debian_flags():
    env = dict(os.environ, DEB_BUILD_MAINT_OPTIONS="hardening=+all")
    flags = []
    for variable in ("CPPFLAGS", "CXXFLAGS"):
        out = subprocess.run(["dpkg-buildflags", "--get", variable], env=env,
                             check=True, capture_output=True, text=True).stdout
        flags += [f for f in out.split()
                  if not f.startswith(("-g", "-O", "-ffile-prefix-map="))]
    return flags


required = debian_flags() + ["-fstack-clash-protection", f"-ffile-prefix-map={source}=."]
if platform.machine() in ("x86_64", "AMD64"):
    required.append("-fcf-protection")
# Options that would undo a required one if they came after it.
undoes = {
    "-fstack-protector-strong": ("-fno-stack-protector", "-fstack-protector"),
    "-D_FORTIFY_SOURCE=2": ("-U_FORTIFY_SOURCE", "-D_FORTIFY_SOURCE=0", "-D_FORTIFY_SOURCE=1"),
    "-fcf-protection": ("-fcf-protection=none", "-fcf-protection=branch", "-fcf-protection=return"),
    "-fstack-clash-protection": ("-fno-stack-clash-protection",),
}
fast_math = ("-ffast-math", "-Ofast", "-funsafe-math-optimizations", "-fassociative-math",
             "-freciprocal-math", "-ffinite-math-only", "-fno-signed-zeros", "-fno-trapping-math")

failures = []
engine_files = 0
for entry in commands:
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    name = os.path.relpath(entry["file"], source)
    for flag in required:
        if flag not in args:
            failures.append(f"{name}: no {flag}")
            continue
        last = len(args) - 1 - args[::-1].index(flag)
        for later in args[last + 1:]:
            if later in undoes.get(flag, ()):
                failures.append(f"{name}: {later} after {flag}")
    if name.startswith("src/engine/"):
        engine_files += 1
        contract = [a for a in args if a.startswith("-ffp-contract=")]
        if not contract or contract[-1] != "-ffp-contract=off":
            failures.append(f"{name}: the last -ffp-contract is {contract[-1] if contract else 'missing'}")
        failures += [f"{name}: {a}" for a in args if a in fast_math]

print(f"{len(commands)} compile commands, {engine_files} of the engine's sources; required: {' '.join(required)}")
if engine_files == 0:
    failures.append("no engine source in the build")
for failure in failures[:40]:
    print("FAIL:", failure)
if failures:
    print(f"{len(failures)} failure(s)")
    sys.exit(1)
print("build flags: all checks passed")
